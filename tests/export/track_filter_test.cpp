// The filter-and-split stage, its option texts, and the KML/KMZ writers on small fixtures.
#include "export/track_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/kml_writer.h"
#include "export/log_decoder.h"
#include "platform/locale.h"

#ifdef QUARNEL_WITH_LIBKML
#include <kml/dom.h>
#include <kml/engine.h>
#endif

namespace quarnel {
namespace {

// Times here count in days, as EncodeDateTime gives them, so one minute is 1/1440 of a day and one
// hour 1/24; for example, kT0 + 20 * kMinute is 14:50 UTC.
constexpr double kMinute = 1.0 / 1440;
constexpr double kHour = 1.0 / 24;
const double kT0 = EncodeDateTime({2024, 5, 1, 14, 30, 0, 0});  // 23:30 at +09:00

// Fix builds a valid record that passes every bound used below; tests override single fields to
// trip one bound at a time. Hdop reads as hundredths here: 95 passes maxHdop 3, while 301 does
// not.
LogRecord Fix(double time, double lat, uint16_t rcr = 1) {
  LogRecord r;
  r.Time = time;
  r.Valid = 2;
  r.Latitude = lat;
  r.Longitude = 139.25;
  r.Height = 40.5;
  r.Speed = 36;
  r.Hdop = 95;
  r.SatsUsed = 7;
  r.Rcr = rcr;
  return r;
}

// Times flattens a store into its record times in iteration order, so a whole part can be checked
// with one EXPECT_EQ.
std::vector<double> Times(const RecordStore& s) {
  std::vector<double> t;
  for (const LogRecord& r : s.Records()) t.push_back(r.Time);
  return t;
}

// Each parser returns an empty optional on bad text. Bare numbers are seconds or metres, "sps"
// means 2D or 3D, and an empty zone callback reads a date-time as UTC.
TEST(TrackFilterTexts, ReadWhatTheCommandLineGives) {
  EXPECT_EQ(ParseDurationSeconds("30m"), 1800.0);
  EXPECT_EQ(ParseDurationSeconds("90"), 90.0);
  EXPECT_EQ(ParseDurationSeconds("2h"), 7200.0);
  EXPECT_EQ(ParseDistanceMetres("2km"), 2000.0);
  EXPECT_EQ(ParseDistanceMetres("500"), 500.0);
  EXPECT_EQ(ParseFixKinds("3d,DGPS"), kFixKind3d | kFixKindDgps);
  EXPECT_EQ(ParseFixKinds("sps"), kFixKind2d | kFixKind3d);
  EXPECT_NEAR(*ParseFixedOffset("+09:00"), 9 * kHour, 1e-12);
  EXPECT_NEAR(*ParseFixedOffset("-0530"), -5.5 * kHour, 1e-12);
  EXPECT_EQ(ParseFixedOffset("Z"), 0.0);
  EXPECT_NEAR(*ParseDateTime("2024-05-01T23:30", [](double) { return 9 * kHour; }), kT0, 1e-9);
  EXPECT_NEAR(*ParseDateTime("2024-05-01", {}), EncodeDateTime({2024, 5, 1, 0, 0, 0, 0}), 1e-9);
  // Zero, a negative value, an unknown unit and a unit with no number are all refused by both the
  // duration and the distance parser.
  for (const char* bad : {"", "0", "-5m", "30x", "m"}) {
    EXPECT_FALSE(ParseDurationSeconds(bad)) << bad;
    EXPECT_FALSE(ParseDistanceMetres(bad)) << bad;
  }
  for (const char* bad : {"3d,", "4d", ""}) EXPECT_FALSE(ParseFixKinds(bad)) << bad;
  // An offset needs its sign, and hours past 14 or minute 60 are refused.
  for (const char* bad : {"09:00", "+15:00", "+9:60", "local"})
    EXPECT_FALSE(ParseFixedOffset(bad)) << bad;
  for (const char* bad : {"2024-13-01", "2024-05-01T25:00", "2024/05/01", "2024-05-01T10"})
    EXPECT_FALSE(ParseDateTime(bad, {})) << bad;
}

// With default options the single part wraps the store itself (same address, so no copy is made).
// It carries no track starts and no name suffix, even though a newest mark is set.
TEST(TrackFilter, NothingChosenPassesTheStoreThrough) {
  RecordStore s;
  s.Append(Fix(kT0, 35));
  s.Append(Fix(kT0 + kMinute, 35.1));
  s.SetNewestMark(1, kT0);
  const auto parts = FilterAndSplit(s, false, {});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(&parts[0].Records(), &s);
  EXPECT_TRUE(parts[0].trackStarts.empty());
  EXPECT_EQ(parts[0].nameSuffix, "");
}

// Each bound, a record that holds no value for it, and waypoints judged on their own bound.
TEST(TrackFilter, BoundsKeepOnlyWhatPassesAndWaypointsHaveTheirOwn) {
  // low passes every bound. high fails HDOP, satellites and speed but is the only 2D fix. unknown
  // holds the absent markers, and button (RCR 0x0008) is the waypoint.
  LogRecord low = Fix(kT0, 35), high = Fix(kT0 + kMinute, 35.1),
            unknown = Fix(kT0 + 2 * kMinute, 35.2);
  high.Hdop = 301;
  high.SatsUsed = 3;  // an SPS fix from three satellites is 2D
  high.Speed = 80;
  unknown.Hdop = kAbsent16;
  unknown.SatsUsed = static_cast<int16_t>(kAbsent16);
  unknown.Speed = kNaN;
  LogRecord button = Fix(kT0 + 3 * kMinute, 35.3, 0x0008);
  button.Hdop = 500;
  RecordStore s;
  for (const LogRecord& r : {low, high, unknown, button}) s.Append(r);

  struct Case {
    const char* name;
    RecordFilter f;
    std::vector<double> kept;
  };
  RecordFilter hdop, sats, fix, speed, range;
  hdop.maxHdop = 3;
  sats.minSatsUsed = 4;
  fix.fixKinds = kFixKind2d;
  speed.minSpeedKmh = 10;
  speed.maxSpeedKmh = 50;
  range.fromUtc = kT0 + kMinute;
  range.toUtc = kT0 + 2 * kMinute;
  // A record with no value for a bound is dropped by it, as unknown shows. range keeps kT0 +
  // kMinute but not unknown, which sits exactly at toUtc, so the end bound is exclusive.
  const Case cases[] = {
      {"hdop", hdop, {kT0}},
      {"sats", sats, {kT0}},
      {"fix", fix, {kT0 + kMinute}},
      {"speed", speed, {kT0}},
      {"range", range, {kT0 + kMinute}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSplitOptions o;
    o.trackPoints = c.f;  // waypoints: no bound, so the button record stays
    const auto parts = FilterAndSplit(s, false, o);
    ASSERT_EQ(parts.size(), 1u);
    std::vector<double> expected = c.kept;
    expected.push_back(button.Time);
    EXPECT_EQ(Times(parts[0].Records()), expected);
  }
  // With only a waypoint bound, every track point stays and the button, HDOP 5, goes.
  TrackSplitOptions o;
  o.waypoints.maxHdop = 3;
  EXPECT_EQ(Times(FilterAndSplit(s, false, o)[0].Records()),
            (std::vector<double>{kT0, kT0 + kMinute, kT0 + 2 * kMinute}));
  // When nothing passes either bound, the result has no parts rather than one empty part.
  o.trackPoints.maxHdop = 0.5;
  EXPECT_TRUE(FilterAndSplit(s, false, o).empty());
}

// Only b, with HDOP 9, fails maxHdop 2; a stays and its satellite entry stays right after it,
// leaving two records.
TEST(TrackFilter, SatelliteEntriesGoWithTheirFix) {
  RecordStore s;
  LogRecord a = Fix(kT0, 35), b = Fix(kT0 + kMinute, 35.1);
  a.Kind = kKindFixWithSats;
  b.Hdop = 900;
  LogRecord entry = a;
  entry.Kind = kKindLastSatellite;
  for (const LogRecord& r : {a, entry, b}) s.Append(r);
  TrackSplitOptions o;
  o.trackPoints.maxHdop = 2;
  const auto parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 1u);
  ASSERT_EQ(parts[0].Records().Count(), 2u);
  EXPECT_EQ(parts[0].Records().Records()[1].Kind, kKindLastSatellite);
}

// The track view's choice: flags by store index, in ring order, satellite entries following
// their fix, on top of the bounds; a flag list of another length chooses nothing.
TEST(TrackFilter, ChosenRecordsAreKeptByStoreIndex) {
  RecordStore s;
  LogRecord a = Fix(kT0, 35.0), b = Fix(kT0 + kMinute, 35.1), c = Fix(kT0 + 2 * kMinute, 35.2);
  b.Kind = kKindFixWithSats;
  LogRecord entry = b;
  entry.Kind = kKindLastSatellite;
  c.Hdop = 900;
  // Stored c, a, b, entry with the newest mark at 1: output order a, b, entry, c.
  for (const LogRecord& r : {c, a, b, entry}) s.Append(r);
  // The mark at index 1 starts iteration at a and wraps to index 0 last, so c, appended first,
  // comes out last.
  s.SetNewestMark(1, a.Time);
  TrackSplitOptions o;
  o.chosen = {true, false, true, false};  // c and b chosen; the entry's own flag does not count
  auto parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 1u);
  // A real selection builds a new store, so source is null; a pass-through part points source at
  // the input store.
  ASSERT_EQ(parts[0].source, nullptr);
  EXPECT_EQ(Times(parts[0].Records()),
            (std::vector<double>{b.Time, b.Time, c.Time}));  // b, its entry, c
  o.trackPoints.maxHdop = 2;                                 // and the bounds still hold: c goes
  parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Records().Count(), 2u);
  o.chosen = {false, false, false, false};
  EXPECT_TRUE(FilterAndSplit(s, false, o).empty());
  // Resetting o clears the bounds, so an all-true list or one of the wrong length leaves the store
  // passed through whole.
  o = {};
  for (const std::vector<bool>& none : {std::vector<bool>(4, true), std::vector<bool>(3, false)}) {
    o.chosen = none;
    parts = FilterAndSplit(s, false, o);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].source, &s) << "every record chosen, or a list of another log";
  }
}

// Ring order from the newest-record mark, a time gap, a distance gap and binary-mode track
// numbers each start a track; per track gives one part each.
TEST(TrackFilter, TracksBeginAtGapsAndTrackNumbers) {
  RecordStore s;
  s.Append(Fix(kT0 + 60 * kMinute, 35.0));  // newest, after the ring's wrap
  s.Append(Fix(kT0, 35.0));
  s.Append(Fix(kT0 + 1 * kMinute, 35.001));
  s.Append(Fix(kT0 + 2 * kMinute, 35.5));  // ~55 km away
  s.Append(Fix(kT0 + 40 * kMinute, 35.501));
  s.SetNewestMark(1, kT0 + 60 * kMinute);

  TrackSplitOptions o;
  o.gapSeconds = 600;
  auto parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 1u);
  // In output order the fixes sit at kT0, +1, +2, +40 and +60 minutes. The 38- and 20-minute jumps
  // exceed 600 s and start tracks, and the flags are indexed by output position.
  EXPECT_EQ(parts[0].trackStarts, (std::vector<bool>{true, false, false, true, true}));
  o.gapMetres = 2000;
  parts = FilterAndSplit(s, false, o);
  // The 2 km distance gap also starts a track at +2 minutes, 0.5 degrees of latitude from the fix
  // before; the 0.001-degree steps, about 111 m, do not.
  EXPECT_EQ(parts[0].trackStarts, (std::vector<bool>{true, false, true, true, true}));

  o = {};
  o.output = SplitOutput::PerTrack;
  RecordStore binary;
  for (int i = 0; i < 5; ++i) {
    LogRecord r = Fix(kT0 + i * kMinute, 35);
    r.TrackNumber = static_cast<uint16_t>(i < 2 ? 1 : 2);
    binary.Append(r);
  }
  // In binary mode the track numbers 1, 1, 2, 2, 2 give two parts. The second is suffixed with its
  // number in three digits, and its track flags start again at true.
  parts = FilterAndSplit(binary, true, o);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Records().Count(), 2u);
  EXPECT_EQ(parts[1].nameSuffix, "_002");
  EXPECT_EQ(parts[1].trackStarts, (std::vector<bool>{true, false, false}));
}

TEST(TrackFilter, PerDayCutsAtMidnightOfTheOutputZone) {
  RecordStore s;
  // In 20-minute steps the fixes fall at 23:30, 23:50, 00:10 and 00:30 at +09:00.
  for (int i = 0; i < 4; ++i) s.Append(Fix(kT0 + i * 20 * kMinute, 35));  // 23:30 .. 00:30 JST
  TrackSplitOptions o;
  o.output = SplitOutput::PerDay;
  auto parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 1u);  // all on 2024-05-01 in UTC
  EXPECT_EQ(parts[0].nameSuffix, "_2024-05-01");
  // The zone callback returns an offset in days. At +9 h, midnight falls between the second and
  // third fix, so two parts are named by their local dates.
  o.zone = [](double) { return 9 * kHour; };
  parts = FilterAndSplit(s, false, o);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].nameSuffix, "_2024-05-01");
  EXPECT_EQ(parts[0].Records().Count(), 2u);  // 23:30, 23:50
  EXPECT_EQ(parts[1].nameSuffix, "_2024-05-02");
  EXPECT_TRUE(parts[1].trackStarts.empty());  // each day keeps the writers' own track rule
}

// Shared KML options with a +09:00 zone, so every written time carries that offset rather than Z.
KmlOptions ZoneOptions() {
  KmlOptions k;
  k.trackName = "trip";
  k.zone = [](double) { return 9 * kHour; };
  return k;
}

TEST(KmlWriter, TracksAreGxTracksWithZonedTimesAndWaypointsArePlacemarks) {
  RecordStore s;
  s.Append(Fix(kT0, 35));
  s.Append(Fix(kT0 + kMinute, 35.001, 0x0009));
  s.Append(Fix(kT0 + 2 * kMinute, 35.002));
  KmlOptions k = ZoneOptions();
  // Starts at 0 and 2 split three fixes into two gx:Tracks, the second named "trip (2)". The
  // middle fix, RCR 0x0009, stays in its track and also becomes the only Point placemark, stamped
  // 23:31 local.
  k.trackStarts = {true, false, true};
  int out = 0;
  const std::string kml = WriteKml(
      s, k, kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude | kMaskHeight | kMaskRcr, {},
      out);
  // count restarts each search one past the last hit, so each occurrence is counted once.
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t p = kml.find(what); p != std::string::npos; p = kml.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<gx:Track>"), 2);
  EXPECT_EQ(count("<gx:coord>"), 3);
  EXPECT_EQ(count("<LineString>"), 0);  // no second geometry beside the track
  EXPECT_EQ(count("<Style id=\"track"), 2);
  EXPECT_EQ(count("<Point>"), 1);
  EXPECT_NE(kml.find("<TimeStamp><when>2024-05-01T23:31:00+09:00</when>"), std::string::npos);
  EXPECT_NE(kml.find("<when>2024-05-01T23:30:00+09:00</when>"), std::string::npos);
  EXPECT_EQ(count("Z</when>"), 0);
  // Coordinates are longitude first, with nine decimals for degrees and three for height.
  EXPECT_NE(kml.find("<gx:coord>139.250000000 35.000000000 40.500</gx:coord>"), std::string::npos);
  EXPECT_NE(kml.find("<name>trip (2)</name>"), std::string::npos);
#ifdef QUARNEL_WITH_LIBKML
  std::string errors;
  EXPECT_TRUE(kmldom::Parse(kml, &errors)) << errors;
  EXPECT_EQ(errors, "");
#endif
}

TEST(KmlWriter, KmzIsAZipHoldingDocKml) {
  const std::string kml =
      "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
      "<Document><name>x</name></Document></kml>\n";
  std::string error;
  // The fixed timestamp makes a repeat call comparable byte for byte.
  const std::string kmz = ZipKmz(kml, 1714500000, error);
  ASSERT_EQ(error, "");
  ASSERT_GT(kmz.size(), 30u);
  // The explicit length 4 keeps the literal's bytes exact; a zip begins with its local file header
  // signature.
  EXPECT_EQ(kmz.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(kmz.find("doc.kml"), std::string::npos);
  EXPECT_EQ(ZipKmz(kml, 1714500000, error), kmz);  // the same log gives the same bytes
#ifdef QUARNEL_WITH_LIBKML
  // libkml opens the archive and must read back the KML unchanged.
  kmlengine::KmzFilePtr file = kmlengine::KmzFile::OpenFromString(kmz);
  ASSERT_TRUE(file);
  std::string inside;
  ASSERT_TRUE(file->ReadKml(&inside));
  EXPECT_EQ(inside, kml);
#endif
}

TEST(GpxWriter, ZonedTimesCarryTheirOffset) {
  // The boolean adds milliseconds. An empty zone or a zero offset gives Z, and -5.5 h gives local
  // 09:00 with -05:30.
  EXPECT_EQ(GpxTime(kT0, false, {}), "2024-05-01T14:30:00Z");
  EXPECT_EQ(GpxTime(kT0, true, [](double) { return 9 * kHour; }), "2024-05-01T23:30:00.000+09:00");
  EXPECT_EQ(GpxTime(kT0, false, [](double) { return -5.5 * kHour; }), "2024-05-01T09:00:00-05:30");
  EXPECT_EQ(GpxTime(kT0, false, [](double) { return 0.0; }), "2024-05-01T14:30:00Z");
}

}  // namespace
}  // namespace quarnel
