#include "trackview/track_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/locale.h"
#include "trackview/track_colours.h"

namespace quarnel {
namespace {

constexpr double kSecond = 1.0 / 86400;
const double kT0 = EncodeDateTime({2024, 5, 1, 22, 0, 0, 0});

LogRecord Fix(double time, double lat, double lon, double speed = 10) {
  LogRecord r;
  r.Time = time;
  r.Latitude = lat;
  r.Longitude = lon;
  r.Speed = speed;
  r.Height = 100 + lat;
  r.Valid = 2;
  r.Hdop = 120;
  r.SatsUsed = 7;
  r.Rcr = 1;
  return r;
}

TEST(TrackModel, SplitsAtSessionsBackwardTimesAndLongGaps) {
  RecordStore s;
  for (int i = 0; i < 5; ++i) s.Append(Fix(kT0 + i * kSecond, 35 + i * 1e-4, 139));
  LogRecord session = Fix(kT0 + 6 * kSecond, 35.1, 139);
  session.SessionStart = true;
  s.Append(session);
  s.Append(Fix(kT0 + 7 * kSecond, 35.1001, 139));
  s.Append(Fix(kT0 + 3 * kSecond, 35.2, 139));     // time goes backwards
  s.Append(Fix(kT0 + 4 * kSecond, 35.2001, 139));  // 1 s on: same track
  s.Append(Fix(kT0 + 3600 * kSecond, 35.3, 139));  // an hour later: a gap
  LogRecord sat = s.Records().back();
  sat.Kind = kKindLastSatellite;
  s.Append(sat);  // a satellite entry is no point
  LogRecord noPosition = Fix(kT0 + 3601 * kSecond, kNaN, 139);
  s.Append(noPosition);

  const TrackModel m = BuildTrackModel(s, {0.25});  // days begin at 18:00 UTC
  ASSERT_EQ(m.points.size(), 10u);
  ASSERT_EQ(m.tracks.size(), 4u);
  EXPECT_EQ(m.tracks[0].count, 5u);
  EXPECT_EQ(m.tracks[1].first, 5u);
  EXPECT_EQ(m.tracks[2].count, 2u);
  EXPECT_EQ(m.tracks[3].count, 1u);
  EXPECT_EQ(m.points[9].track, 3);
  // 22:00 UTC + 6 h is the next local day; the last point (23:00 UTC) too.
  ASSERT_EQ(m.days.size(), 1u);
  EXPECT_EQ(m.days[0].dayNumber, static_cast<int32_t>(std::floor(kT0)) + 1);
  EXPECT_FLOAT_EQ(m.points[0].hdop, 1.2f);
  EXPECT_EQ(m.points[0].record, 0u);
}

TEST(TrackModel, FollowsRingOrderTrackNumbersAndWaypoints) {
  RecordStore s;
  for (int i = 0; i < 4; ++i) {
    LogRecord r = Fix(kT0 + i * kSecond, 35 + i * 0.01, 139);
    r.TrackNumber = static_cast<uint16_t>(i < 2 ? 1 : 2);
    r.Rcr = i == 2 ? 0x8008 : 1;
    s.Append(r);
  }
  s.SetNewestMark(2, kT0);  // records 2 and 3 are the oldest
  const TrackModel m = BuildTrackModel(s);
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[0].record, 2u);
  EXPECT_TRUE(m.binaryTracks);
  ASSERT_EQ(m.tracks.size(), 2u);  // by track number, not by the backward time
  ASSERT_EQ(m.waypoints.size(), 1u);
  EXPECT_EQ(m.points[m.waypoints[0]].record, 2u);
}

TEST(TrackLevels, ThinEachZoomToHalfAPixelAndKeepTrackEnds) {
  RecordStore s;
  // 20,000 points along a wiggly line of about 2 km, 1 s apart.
  for (int i = 0; i < 20000; ++i)
    s.Append(Fix(kT0 + i * kSecond, 35 + i * 1e-6, 139 + 1e-5 * std::sin(i / 50.0)));
  const TrackModel m = BuildTrackModel(s);
  const TrackLevels levels(m);
  EXPECT_EQ(levels.Level(TrackLevels::kLevels - 1).size(), m.points.size());
  size_t previous = 0;
  for (int level = 0; level < TrackLevels::kLevels; ++level) {
    const std::vector<uint32_t>& l = levels.Level(level);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), 0u);
    EXPECT_EQ(l.back(), m.points.size() - 1);
    EXPECT_GE(l.size(), previous);
    previous = l.size();
    if (level == TrackLevels::kLevels - 1) break;
    const double halfPixel = 0.5 / (kTilePixels * std::exp2(level));
    for (size_t k = 1; k + 1 < l.size(); ++k) {
      const WorldPoint a = m.points[l[k - 1]].world, b = m.points[l[k]].world;
      EXPECT_GE(std::hypot(b.x - a.x, b.y - a.y), halfPixel * (1 - 1e-9)) << level;
    }
  }
  EXPECT_LE(levels.Level(8).size(), 50u);  // 2 km is a few pixels at zoom 8
  EXPECT_EQ(&levels.ForZoom(8.2), &levels.Level(9));
  EXPECT_EQ(&levels.ForZoom(99), &levels.Level(TrackLevels::kLevels - 1));
}

TEST(TrackModel, HoverSelectionAndProfiles) {
  RecordStore s;
  for (int i = 0; i < 100; ++i) s.Append(Fix(kT0 + i * kSecond, 35 + i * 1e-4, 139, i));
  LogRecord later = Fix(kT0 + 5000 * kSecond, 36, 139, 5);
  s.Append(later);  // over an hour later: a second track
  const TrackModel m = BuildTrackModel(s);
  const TrackLevels levels(m);
  Viewport v;
  v.width = 400;
  v.height = 400;
  WorldBounds first;  // the first track: its points about 4 pixels apart
  for (size_t i = 0; i < 100; ++i) first.Add(m.points[i].world);
  v.Fit(first, 10);
  const TrackPoint& p42 = m.points[42];
  EXPECT_EQ(NearestPoint(m, levels, v, v.ScreenX(p42.world.x) + 1, v.ScreenY(p42.world.y), 5), 42);
  EXPECT_EQ(NearestPoint(m, levels, v, -100, -100, 5), -1);

  TrackSelection sel;
  EXPECT_FALSE(sel.Any());
  EXPECT_EQ(SelectedRecords(m, sel).size(), 101u);
  sel.fromUtc = kT0 + 10 * kSecond;
  sel.toUtc = kT0 + 19.5 * kSecond;
  EXPECT_TRUE(sel.Any());
  const std::vector<uint32_t> range = SelectedRecords(m, sel);
  ASSERT_EQ(range.size(), 10u);
  EXPECT_EQ(range.front(), 10u);
  sel = {};
  sel.tracks = {false, true};
  EXPECT_EQ(SelectedRecords(m, sel), std::vector<uint32_t>{100});

  double from = 0, to = 0;
  ASSERT_TRUE(TimeSpan(m, from, to));
  EXPECT_EQ(PointAtTime(m, kT0 + 41.7 * kSecond), 42);
  const ProfileColumns speed =
      BuildProfile(m, ProfileValue::Speed, 10, kT0 - 0.5 * kSecond, kT0 + 99.5 * kSecond);
  ASSERT_EQ(speed.low.size(), 10u);
  EXPECT_FLOAT_EQ(speed.low[0], 0);
  EXPECT_FLOAT_EQ(speed.high[0], 9);
  EXPECT_FLOAT_EQ(speed.high[9], 99);
  EXPECT_FLOAT_EQ(speed.maxValue, 99);
  const ProfileColumns none = BuildProfile(m, ProfileValue::Height, 4, kT0 + 1, kT0 + 2);
  EXPECT_TRUE(std::isnan(none.low[0]));
}

// The view's selection as the export's per-record flags: points by Selects, a fix without a
// position by its own time on the track of the point before it, an untimed one and satellite
// entries as the fix before them; days counted in the view's zone.
TEST(TrackSelection, ChosenRecordsCoverFixesTheModelLeftOut) {
  RecordStore s;
  s.Append(Fix(kT0, 35, 139));  // 0: track 0, day 1 May (+9 h: 2 May)
  LogRecord noPos = Fix(kT0 + 10 * kSecond, 0, 0);
  noPos.Latitude = noPos.Longitude = kNaN;  // 1: left out of the model
  s.Append(noPos);
  LogRecord withSats = Fix(kT0 + 20 * kSecond, 35.001, 139);
  withSats.Kind = kKindFixWithSats;
  s.Append(withSats);  // 2
  LogRecord entry = withSats;
  entry.Kind = kKindLastSatellite;
  s.Append(entry);  // 3
  LogRecord untimed = noPos;
  untimed.Time = 0;
  s.Append(untimed);  // 4
  LogRecord later = Fix(kT0 + 3.0 / 24, 35.01, 139);
  later.SessionStart = true;
  s.Append(later);  // 5: a new track, 1:00 on 2 May UTC
  const TrackModel m = BuildTrackModel(s, {9.0 / 24});
  ASSERT_EQ(m.points.size(), 3u);
  ASSERT_EQ(m.tracks.size(), 2u);
  ASSERT_EQ(m.days.size(), 1u);  // every point on 2 May at +9 h

  struct Case {
    const char* what;
    TrackSelection sel;
    std::vector<bool> chosen;
  };
  TrackSelection range;
  range.fromUtc = kT0 + 5 * kSecond;
  range.toUtc = kT0 + 20 * kSecond;
  TrackSelection firstTrack;
  firstTrack.tracks = {true, false};
  TrackSelection secondTrack;
  secondTrack.tracks = {false, true};
  TrackSelection noDay;
  noDay.days = {false};
  const std::vector<Case> cases = {
      {"nothing excluded", {}, {}},
      {"range", range, {false, true, true, true, true, false}},
      {"first track", firstTrack, {true, true, true, true, true, false}},
      {"second track", secondTrack, {false, false, false, false, false, true}},
      {"no day", noDay, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChosenRecords(m, c.sel, s), c.chosen) << c.what;
  RecordStore grown = s;  // another log than the model's: nothing chosen, never wrong records
  grown.Append(Fix(kT0 + 4.0 / 24, 35.02, 139));
  EXPECT_TRUE(ChosenRecords(m, range, grown).empty());

  // A dragged range narrows to the points inside it; none inside leaves it as it was.
  double from = kT0 + 5 * kSecond, to = kT0 + 3.5 / 24;
  ASSERT_TRUE(NarrowToPoints(m, from, to));
  EXPECT_EQ(from, withSats.Time);
  EXPECT_EQ(to, kT0 + 3.0 / 24);
  from = kT0 + 21 * kSecond;
  to = kT0 + 22 * kSecond;
  EXPECT_FALSE(NarrowToPoints(m, from, to));
  EXPECT_EQ(from, kT0 + 21 * kSecond);
}

TEST(TrackColours, EverySpeedColourIsSaturatedFromBlueToRed) {
  EXPECT_EQ(SpeedColour(0, 100), (Rgb{0, 0, 230}));
  EXPECT_EQ(SpeedColour(100, 100), (Rgb{230, 0, 0}));
  EXPECT_EQ(SpeedColour(500, 100), SpeedColour(100, 100));
  EXPECT_EQ(SpeedColour(kNaN, 100), SpeedColour(0, 100));
  for (double v = 0; v <= 100; v += 0.5) EXPECT_GE(Saturation(SpeedColour(v, 100)), 0.99) << v;
  for (int i = 0; i < 8; ++i) EXPECT_GE(Saturation(PaletteColour(i)), 0.99);
  for (uint16_t valid : {0x8000, 1, 2, 4, 0x40, 0x100})
    EXPECT_GE(Saturation(FixColour(valid)), 0.99);
  EXPECT_NE(FixColour(1), FixColour(2));
}

}  // namespace
}  // namespace quarnel
