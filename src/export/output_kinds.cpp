/*
 * Binds each kind of output file to the function that makes its bytes, through one six-row table
 * whose order follows the OutputKind values so that OutputKindOf can index it directly. The
 * geoid-using writers load the grid only when the options name a geoid model, and hold it only for
 * that call. Each writer reads one OutputInput and reports back through it: outOfRange collects
 * the points outside the grid, counted once over the files of a save, and failure carries the
 * reason a KMZ archive could not be made.
 */
#include "export/output_kinds.h"

#include "export/gpx_writer.h"
#include "export/kml_writer.h"
#include "export/log_record.h"
#include "platform/clock.h"
#include "platform/form.h"

namespace quarnel {

namespace {

// A missing loader reads as no grid, the same as a loader that returns an empty look-up.
GeoidLookup LoadGrid(OutputInput& in) {
  return in.loadGeoid ? in.loadGeoid() : GeoidLookup{};
}

bool CsvBytes(OutputInput& in, TextSink& out) {
  int32_t mask = in.mask;
  // In binary mode the TrackNum option alone decides the track-number column: the bit is forced on
  // or off whatever the decoded mask held. Other loggers keep their mask as it is.
  if (in.binaryMode)
    mask = in.options.TrackNum ? (mask | kCsvTrackNumberBit) : (mask & ~kCsvTrackNumberBit);
  WriteCsv(in.store, in.options, in.model, mask, out);
  return true;
}

bool NmeaBytes(OutputInput& in, TextSink& out) {
  const ExportOptions& o = in.options;
  NmeaOptions n;
  n.latLonDecimals = o.NmeaLatLonDecimal;
  n.altitudeDecimals = o.NmeaAltitudeDecimal;
  n.speedDecimals = o.NmeaSpeedDecimal;
  n.useGrid = o.GeoidModel != 0;
  n.fixedGeoidText = o.FixedGeoid;
  n.wplPrefix = o.WplPrefix;
  n.heightsAboveMsl = in.heightsAboveMsl;
  // The grid is held only while the text is made.
  const GeoidLookup geoid = n.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  WriteNmea(in.store, n, in.mask, geoid, outOfRange, out);
  // The NMEA file always adds its count, since CountOutOfRange leaves the others out whenever NMEA
  // is written.
  in.outOfRange += outOfRange;
  out.Text() += "\r\n";
  return true;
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
  // For example, with only KML and KMZ chosen, the KML call adds its count and the KMZ call
  // returns on the WriteKml check; with GPX chosen too, only GPX adds.
  const ExportOptions& o = in.options;
  if (o.WriteNmea) return;
  if (kind != OutputKind::Gpx && o.WriteGpx) return;
  if (kind == OutputKind::Kmz && o.WriteKml) return;
  in.outOfRange += outOfRange;
}

bool GpxBytes(OutputInput& in, TextSink& out) {
  const GpxOptions g = MapOptions(in);
  const GeoidLookup geoid = g.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  WriteGpx(in.store, g, in.mask, geoid, outOfRange, out);
  CountOutOfRange(in, OutputKind::Gpx, outOfRange);
  return true;
}

std::string KmlText(OutputInput& in, OutputKind kind) {
  // KML takes the same option mapping as GPX, and its text is made as one string rather than
  // poured chunk by chunk.
  const KmlOptions k = MapOptions(in);
  const GeoidLookup geoid = k.useGrid ? LoadGrid(in) : GeoidLookup{};
  int outOfRange = 0;
  std::string text = WriteKml(in.store, k, in.mask, geoid, outOfRange);
  CountOutOfRange(in, kind, outOfRange);
  return text;
}

bool KmlBytes(OutputInput& in, TextSink& out) {
  out.Write(KmlText(in, OutputKind::Kml));
  return true;
}

bool KmzBytes(OutputInput& in, TextSink& out) {
  // Dated by the log's first record, so that the same log gives the same archive.
  const double first = CsvFirstRecordTime(in.store);
  // Days since kUnixEpochDays times 86400 give Unix seconds, so kUnixEpochDays + 1.5 gives 129600.
  // A log with no positive first time gets 0.
  const int64_t unixSeconds =
      first > 0 ? static_cast<int64_t>((first - kUnixEpochDays) * 86400.0) : 0;
  // The archive is made whole: its directory needs every member's size and checksum.
  const std::string bytes = ZipKmz(KmlText(in, OutputKind::Kmz), unixSeconds, in.failure);
  // The failure text, not the returned bytes, decides the outcome: on failure nothing reaches the
  // sink.
  if (!in.failure.empty()) return false;
  out.Write(bytes);
  return true;
}

// Only an MTK log download has a flash image.
bool HasRawImage(const OutputInput& in) {
  return !in.binaryMode && !in.rawImage.empty();
}

bool RawBytes(OutputInput& in, TextSink& out) {
  out.Write(in.rawImage);
  return true;
}

// Rows must stay in OutputKind order, because OutputKindOf indexes by the enum value. Raw is the
// only row outside the record outputs, and the only one with a present test.
const std::array<OutputKindRow, 6> kKinds{{
    {OutputKind::Csv, ".csv", &Settings::ToCSV, "CheckBoxCSVO", &ExportOptions::WriteCsv, true,
     CsvBytes, nullptr},
    {OutputKind::Nmea, ".nmea", &Settings::ToNMEA, "CheckBoxNMEAO", &ExportOptions::WriteNmea, true,
     NmeaBytes, nullptr},
    {OutputKind::Gpx, ".gpx", &Settings::ToGPX, "CheckBoxGPXO", &ExportOptions::WriteGpx, true,
     GpxBytes, nullptr},
    {OutputKind::Kml, ".kml", &Settings::ToKML, "CheckBoxKMLO", &ExportOptions::WriteKml, true,
     KmlBytes, nullptr},
    {OutputKind::Kmz, ".kmz", &Settings::ToKMZ, "CheckBoxKMZO", &ExportOptions::WriteKmz, true,
     KmzBytes, nullptr},
    {OutputKind::Raw, ".bin", &Settings::SaveRawLog, "CheckBoxRawLog", &ExportOptions::WriteRaw,
     false, RawBytes, HasRawImage},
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
    // Only record outputs count, so a checked raw-log box does not satisfy the rule. A box the
    // form lacks counts as unchecked.
    if (!row.recordOutput) continue;
    const Control* box = main.Find(row.checkBox);
    if (box != nullptr && box->Checked()) return;
  }
  // A click on CSV brings back NMEA; a click on any other kind brings back CSV.
  const OutputKind other = clicked == OutputKind::Csv ? OutputKind::Nmea : OutputKind::Csv;
  if (Control* box = main.Find(OutputKindOf(other).checkBox)) box->SetChecked(true);
}

}  // namespace quarnel
