#include "export/output_kinds.h"

#include "export/gpx_writer.h"
#include "export/log_record.h"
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

std::string GpxBytes(OutputInput& in, bool&) {
  const ExportOptions& o = in.options;
  GpxOptions g;
  g.altitudeDecimals = o.NmeaAltitudeDecimal;
  g.useGrid = o.GeoidModel != 0;
  g.fixedGeoidText = o.FixedGeoid;
  g.heightsAboveMsl = in.heightsAboveMsl;
  g.trackName = in.trackName;
  g.waypointPrefix = o.WplPrefix;
  const GeoidLookup geoid = g.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  std::string text = WriteGpx(in.store, g, in.mask, geoid, outOfRange);
  // The NMEA file already counted the points outside the grid.
  if (!o.WriteNmea) in.outOfRange += outOfRange;
  return text;
}

std::string RawBytes(OutputInput& in, bool& skip) {
  // Only an MTK log download has a flash image.
  skip = in.binaryMode || in.rawImage.empty();
  return skip ? std::string() : std::string(in.rawImage);
}

const std::array<OutputKindRow, 4> kKinds{{
    {OutputKind::Csv, ".csv", &Settings::ToCSV, "CheckBoxCSVO", &ExportOptions::WriteCsv, true,
     CsvBytes},
    {OutputKind::Nmea, ".nmea", &Settings::ToNMEA, "CheckBoxNMEAO", &ExportOptions::WriteNmea, true,
     NmeaBytes},
    {OutputKind::Gpx, ".gpx", &Settings::ToGPX, "CheckBoxGPXO", &ExportOptions::WriteGpx, true,
     GpxBytes},
    {OutputKind::Raw, ".bin", &Settings::SaveRawLog, "CheckBoxRawLog", &ExportOptions::WriteRaw,
     false, RawBytes},
}};

}  // namespace

const std::array<OutputKindRow, 4>& OutputKinds() {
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
