#include "export/output_kinds.h"

#include "export/gpx_writer.h"
#include "export/kml_writer.h"
#include "export/log_record.h"
#include "platform/clock.h"
#include "platform/form.h"

namespace quarnel {

namespace {

GeoidLookup LoadGrid(OutputInput& in) {
  return in.loadGeoid ? in.loadGeoid() : GeoidLookup{};
}

std::string CsvBytes(OutputInput& in, bool&) {
  int32_t mask = in.mask;
  if (in.binaryMode)
    mask = in.options.TrackNum ? (mask | kCsvTrackNumberBit) : (mask & ~kCsvTrackNumberBit);
  return WriteCsv(in.store, in.options, in.model, mask);
}

std::string NmeaBytes(OutputInput& in, bool&) {
  const ExportOptions& o = in.options;
  NmeaOptions n;
  n.latLonDecimals = o.NmeaLatLonDecimal;
  n.altitudeDecimals = o.NmeaAltitudeDecimal;
  n.speedDecimals = o.NmeaSpeedDecimal;
  n.useGrid = o.GeoidModel != 0;
  n.fixedGeoidText = o.FixedGeoid;
  n.wplPrefix = o.WplPrefix;
  n.heightsAboveMsl = in.heightsAboveMsl;
  // The grid is held only while the text is built.
  const GeoidLookup geoid = n.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  std::string text = WriteNmea(in.store, n, in.mask, geoid, outOfRange);
  in.outOfRange += outOfRange;
  return text + "\r\n";
}

GpxOptions MapOptions(const OutputInput& in) {
  const ExportOptions& o = in.options;
  GpxOptions g;
  g.altitudeDecimals = o.NmeaAltitudeDecimal;
  g.useGrid = o.GeoidModel != 0;
  g.fixedGeoidText = o.FixedGeoid;
  g.heightsAboveMsl = in.heightsAboveMsl;
  g.trackName = in.trackName;
  g.waypointPrefix = o.WplPrefix;
  g.trackStarts = in.trackStarts;
  g.zone = o.Split.zone;
  return g;
}

// The points outside the grid are counted once: by the NMEA file, else by the first of GPX, KML
// and KMZ that is written.
void CountOutOfRange(OutputInput& in, OutputKind kind, int outOfRange) {
  const ExportOptions& o = in.options;
  if (o.WriteNmea) return;
  if (kind != OutputKind::Gpx && o.WriteGpx) return;
  if (kind == OutputKind::Kmz && o.WriteKml) return;
  in.outOfRange += outOfRange;
}

std::string GpxBytes(OutputInput& in, bool&) {
  const GpxOptions g = MapOptions(in);
  const GeoidLookup geoid = g.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  std::string text = WriteGpx(in.store, g, in.mask, geoid, outOfRange);
  CountOutOfRange(in, OutputKind::Gpx, outOfRange);
  return text;
}

std::string KmlText(OutputInput& in, OutputKind kind) {
  const KmlOptions k = MapOptions(in);
  const GeoidLookup geoid = k.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  std::string text = WriteKml(in.store, k, in.mask, geoid, outOfRange);
  CountOutOfRange(in, kind, outOfRange);
  return text;
}

std::string KmlBytes(OutputInput& in, bool&) {
  return KmlText(in, OutputKind::Kml);
}

std::string KmzBytes(OutputInput& in, bool& skip) {
  // Dated by the log's first record, so that the same log gives the same archive.
  const double first = CsvFirstRecordTime(in.store);
  const int64_t unixSeconds =
      first > 0 ? static_cast<int64_t>((first - kUnixEpochDays) * 86400.0) : 0;
  std::string bytes = ZipKmz(KmlText(in, OutputKind::Kmz), unixSeconds, in.failure);
  skip = !in.failure.empty();
  return bytes;
}

std::string RawBytes(OutputInput& in, bool& skip) {
  // Only an MTK log download has a flash image.
  skip = in.binaryMode || in.rawImage.empty();
  return skip ? std::string() : std::string(in.rawImage);
}

const std::array<OutputKindRow, 6> kKinds{{
    {OutputKind::Csv, ".csv", &Settings::ToCSV, "CheckBoxCSVO", &ExportOptions::WriteCsv, true,
     CsvBytes},
    {OutputKind::Nmea, ".nmea", &Settings::ToNMEA, "CheckBoxNMEAO", &ExportOptions::WriteNmea, true,
     NmeaBytes},
    {OutputKind::Gpx, ".gpx", &Settings::ToGPX, "CheckBoxGPXO", &ExportOptions::WriteGpx, true,
     GpxBytes},
    {OutputKind::Kml, ".kml", &Settings::ToKML, "CheckBoxKMLO", &ExportOptions::WriteKml, true,
     KmlBytes},
    {OutputKind::Kmz, ".kmz", &Settings::ToKMZ, "CheckBoxKMZO", &ExportOptions::WriteKmz, true,
     KmzBytes},
    {OutputKind::Raw, ".bin", &Settings::SaveRawLog, "CheckBoxRawLog", &ExportOptions::WriteRaw,
     false, RawBytes},
}};

}  // namespace

const std::array<OutputKindRow, 6>& OutputKinds() {
  return kKinds;
}

const OutputKindRow& OutputKindOf(OutputKind kind) {
  return kKinds[static_cast<size_t>(kind)];
}

void KeepOneOutputChecked(Form& main, OutputKind clicked) {
  for (const OutputKindRow& row : kKinds) {
    if (!row.recordOutput) continue;
    const Control* box = main.Find(row.checkBox);
    if (box != nullptr && box->Checked()) return;
  }
  const OutputKind other = clicked == OutputKind::Csv ? OutputKind::Nmea : OutputKind::Csv;
  if (Control* box = main.Find(OutputKindOf(other).checkBox)) box->SetChecked(true);
}

}  // namespace quarnel
