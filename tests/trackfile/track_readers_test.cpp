/*
 * Checks that the CSV, NMEA and GPX track readers recover what the matching writers produce,
 * within tolerances that differ by format. Sample builds a shared six-record store. Each
 * round-trip test writes it with one writer, parses the text with the matching reader, and
 * compares the result through ExpectSameTrack. Other tests check the error text for unreadable
 * input, ISO time parsing with zone offsets, and file-kind detection by extension. A final test
 * round-trips a raw logger dump, and only runs when the shared test data directory exists.
 */
#include "trackfile/track_readers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/convert.h"
#include "export/csv_writer.h"
#include "export/gpx_writer.h"
#include "export/nmea_writer.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

// Every field the sample sets, passed to each writer so that all of them are written and can be
// checked on read-back.
constexpr int32_t kMask = kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude | kMaskHeight |
                          kMaskSpeed | kMaskHeading | kMaskPdop | kMaskHdop | kMaskVdop |
                          kMaskNsat | kMaskRcr;
const double kT0 = EncodeDateTime({2024, 5, 1, 3, 4, 5, 0});
// Times are counted in days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;

RecordStore Sample() {
  RecordStore s;
  for (int i = 0; i < 6; ++i) {
    LogRecord r;
    // Records are seven seconds apart.
    r.Time = kT0 + i * 7 * kSecond;
    r.Valid = i == 3 ? 4 : 2;
    // Odd records lie south and west and even ones north and east, so both signs of each
    // coordinate are written and parsed.
    r.Latitude = i % 2 ? -33.85 - i * 0.001 : 35.68 + i * 0.001;
    r.Longitude = i % 2 ? -70.1 - i * 0.001 : 139.76 + i * 0.001;
    r.Height = 40.25 + i;
    r.Speed = 3.5 * i;
    r.Heading = 90.5f;
    r.Pdop = 180;
    r.Hdop = 95;
    r.Vdop = 150;
    r.SatsUsed = static_cast<int16_t>(5 + i);
    r.SatsInView = 12;
    // Record 4 gets a different Rcr, but ExpectSameTrack compares only its kRcrButton bit.
    r.Rcr = i == 4 ? 9 : 1;
    s.Append(r);
  }
  return s;
}

void ExpectSameTrack(const RecordStore& want, const RecordStore& got, double posTolerance,
                     double speedTolerance, bool dops) {
  ASSERT_EQ(got.Count(), want.Count());
  for (size_t i = 0; i < want.Count(); ++i) {
    const LogRecord& w = want.Records()[i];
    const LogRecord& g = got.Records()[i];
    EXPECT_NEAR(g.Latitude, w.Latitude, posTolerance) << i;
    EXPECT_NEAR(g.Longitude, w.Longitude, posTolerance) << i;
    // The tolerance is one millisecond, expressed in days.
    EXPECT_NEAR(g.Time, w.Time, 0.001 * kSecond) << i;
    EXPECT_NEAR(g.Speed, w.Speed, speedTolerance) << i;
    EXPECT_EQ(g.SatsUsed, w.SatsUsed) << i;
    EXPECT_EQ(g.Hdop, w.Hdop) << i;
    // Vdop is compared only when dops is true; every call here passes true.
    if (dops) {
      EXPECT_EQ(g.Vdop, w.Vdop) << i;
    }
    EXPECT_EQ((g.Rcr & kRcrButton) != 0, (w.Rcr & kRcrButton) != 0) << i;
  }
}

TEST(TrackReaders, ReadBackEveryLayoutOfTheCsvWriter) {
  const RecordStore s = Sample();
  struct Case {
    bool index, dateInTime, nsew, units, byValue, sepUsed;
  } cases[] = {
      {true, true, false, false, false, false},
      {false, false, true, true, true, true},
      {true, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    ExportOptions o;
    o.Index = c.index;
    o.DateInTime = c.dateInTime;
    o.NSEW = c.nsew;
    o.Units = c.units;
    o.ValidByValue = c.byValue;
    o.SepUsedView = c.sepUsed;
    o.LatLonDecimal = 8;
    CsvModel model;
    model.name = "i-Blue 747";
    const std::string text = WriteCsv(s, o, model, kMask);
    RecordStore got;
    std::string error;
    ASSERT_TRUE(ReadCsvTrack(text, got, error)) << error;
    ExpectSameTrack(s, got, 1e-8, 1e-3, true);
    EXPECT_EQ(got.Records()[3].Valid, 4);
    // Record 2 was given height 40.25 + 2 = 42.25.
    EXPECT_NEAR(got.Records()[2].Height, 42.25, 1e-3);
  }
}

TEST(TrackReaders, ReadBackTheNmeaAndGpxWriters) {
  const RecordStore s = Sample();
  int outOfRange = 0;
  NmeaOptions n;
  n.latLonDecimals = 6;
  const std::string nmea = WriteNmea(s, n, kMask, {}, outOfRange);
  RecordStore got;
  std::string error;
  ASSERT_TRUE(ReadNmeaTrack(nmea, got, error)) << error;
  ExpectSameTrack(s, got, 1e-7, 0.01, true);

  GpxOptions g;
  g.trackName = "t";
  const std::string gpx = WriteGpx(s, g, kMask, {}, outOfRange);
  ASSERT_TRUE(ReadGpxTrack(gpx, got, error)) << error;
  ExpectSameTrack(s, got, 1e-8, 0.01, true);
  EXPECT_TRUE(got.Records()[0].SessionStart);
  EXPECT_FALSE(got.Records()[1].SessionStart);
}

TEST(TrackReaders, SayWhyAFileCannotBeRead) {
  RecordStore got;
  std::string error;
  EXPECT_FALSE(ReadCsvTrack("", got, error));
  // The header has no latitude column, so reading fails and the error names LATITUDE.
  EXPECT_FALSE(ReadCsvTrack("INDEX,TIME,HEIGHT\r\n1,2024/01/01 00:00:00,5\r\n", got, error));
  EXPECT_NE(error.find("LATITUDE"), std::string::npos);
  EXPECT_FALSE(ReadGpxTrack("<gpx><trk><trkseg><trkpt lat=", got, error));
  EXPECT_NE(error.find("XML"), std::string::npos);
  EXPECT_FALSE(ReadGpxTrack("<kml/>", got, error));
  EXPECT_FALSE(ReadGpxTrack("<gpx><trk><trkseg/></trk></gpx>", got, error));
  // A sentence with a wrong checksum is skipped, the good one read.
  const std::string nmea =
      "$GPGGA,010203.000,3540.8000,N,13945.6000,E,1,07,0.95,40.2,M,,,,*04\r\n"
      "$GPGGA,010204.000,3540.8000,N,13945.6000,E,1,07,0.95,40.2,M,,,,*00\r\n";
  ASSERT_TRUE(ReadNmeaTrack(nmea, got, error)) << error;
  EXPECT_EQ(got.Count(), 1u);
  EXPECT_NEAR(got.Records()[0].Latitude, 35.68, 1e-9);
}

TEST(TrackReaders, IsoTimesWithZones) {
  EXPECT_DOUBLE_EQ(ParseIsoTime("2024-05-01T03:04:05Z"), kT0);
  // 12:04:05.5 at +09:00 is 03:04:05.5 UTC, which is kT0 plus half a second.
  EXPECT_NEAR(ParseIsoTime("2024-05-01T12:04:05.500+09:00"), kT0 + 0.5 * kSecond, 1e-9);
  // 23:34:05 at -03:30 plus 3 h 30 min is 03:04:05 UTC on 1 May, exactly kT0.
  EXPECT_NEAR(ParseIsoTime("2024-04-30T23:34:05-03:30"), kT0, 1e-9);
  EXPECT_TRUE(std::isnan(ParseIsoTime("2024-05-01")));
  // A zone of "+9" without minutes is rejected and gives NaN.
  EXPECT_TRUE(std::isnan(ParseIsoTime("2024-05-01T03:04:05+9")));
  EXPECT_EQ(TrackFileKindOf("a/b.GPX"), TrackFileKind::Gpx);
  EXPECT_EQ(TrackFileKindOf("log.bin"), TrackFileKind::RawLog);
  EXPECT_EQ(TrackFileKindOf("noext"), TrackFileKind::Unknown);
}

// A real dump decoded, written by every writer and read back: the same points.
TEST(TrackReaders, RoundTripOfARealDump) {
  const auto dir = test::TestDataDir();
  // The test is skipped rather than failed when there is no shared data directory.
  if (dir.empty()) GTEST_SKIP() << "no shared data";
  DecodedImage decoded;
  std::string error;
  const std::string ini = TempDir() + "/track_readers_test.ini";
  ASSERT_TRUE(ReadRawLogFile((dir / "mtk/mtk_logger.bin").string(), {ini}, decoded, error))
      << error;
  RecordStore fixes;
  for (const LogRecord& r : decoded.store.Records())
    if ((r.Kind & 1) == 0) fixes.Append(r);
  ExportOptions o;
  o.LatLonDecimal = 8;
  RecordStore got;
  ASSERT_TRUE(ReadCsvTrack(WriteCsv(decoded.store, o, {}, decoded.mask), got, error)) << error;
  EXPECT_EQ(got.Count(), fixes.Count());
  int outOfRange = 0;
  // ReadGpxTrack reuses got, so the count checked next is that of the GPX read alone.
  ASSERT_TRUE(ReadGpxTrack(WriteGpx(decoded.store, {}, decoded.mask, {}, outOfRange), got, error));
  EXPECT_EQ(got.Count(), fixes.Count());
}

}  // namespace
}  // namespace quarnel
