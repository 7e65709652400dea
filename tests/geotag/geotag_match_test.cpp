// Capture times, camera zones and clock errors, and the matching of a time to a track.
#include "geotag/geotag_match.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

double Utc(int y, int mo, int d, int h, int mi, double s) {
  return EncodeDate(y, mo, d) + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
}

// Seconds between two day values, for readable failures.
double SecondsBetween(double a, double b) {
  return (a - b) * 86400.0;
}

// Sets TZ for the life of the object and restores it after.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CaptureTime, ReadsTheExifTexts) {
  struct Case {
    const char *dateTime, *subSec, *offset;
    double wall;  // NaN: unreadable
    std::optional<double> offsetHours;
  };
  const Case cases[] = {
      {"2008:01:27 23:59:59", "", "", Utc(2008, 1, 27, 23, 59, 59), std::nullopt},
      {"2008:01:27 23:59:59", "5", "+09:00", Utc(2008, 1, 27, 23, 59, 59.5), 9.0},
      {"2008:01:27 23:59:59", "045", "-05:30", Utc(2008, 1, 27, 23, 59, 59.045), -5.5},
      {"2008-01-27 10:00:00 ", "  ", "   ", Utc(2008, 1, 27, 10, 0, 0), std::nullopt},
      {"2008:01:27 10:00:00", "12a", "+9", Utc(2008, 1, 27, 10, 0, 0), std::nullopt},
      {"    :  :     :  :  ", "", "", kNaN, std::nullopt},
      {"2008:02:30 10:00:00", "", "", kNaN, std::nullopt},
      {"2008:01:27 24:00:00", "", "", kNaN, std::nullopt},
      {"2008:01:27", "", "", kNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dateTime) + " | " + c.subSec + " | " + c.offset);
    const auto t = ParseCaptureTime(c.dateTime, c.subSec, c.offset);
    if (std::isnan(c.wall)) {
      EXPECT_FALSE(t);
      continue;
    }
    ASSERT_TRUE(t);
    EXPECT_NEAR(SecondsBetween(t->wallDays, c.wall), 0, 1e-4);
    ASSERT_EQ(t->offsetDays.has_value(), c.offsetHours.has_value());
    if (c.offsetHours) {
      EXPECT_DOUBLE_EQ(*t->offsetDays * 24, *c.offsetHours);
    }
  }
}

TEST(CaptureTime, ZoneChoiceAndClockError) {
  // The system zone stands at +01:00 here; it must only count where the photo says nothing.
  const LocalToUtc local = [](double wall) { return wall - 1.0 / 24; };
  CaptureTime withOffset{Utc(2008, 1, 28, 0, 30, 0), 9.0 / 24};
  CaptureTime bare{Utc(2008, 1, 28, 0, 30, 0), std::nullopt};
  const CameraZone autoZone;
  const CameraZone tokyo = *ParseCameraZone("+09:00");
  const CameraZone system = *ParseCameraZone("local");
  struct Case {
    const char* name;
    CaptureTime capture;
    CameraZone zone;
    double offsetSeconds;
    double utc;
  };
  const Case cases[] = {
      // The camera's zone puts the wall time past midnight: the UTC date is the day before.
      {"photo's own offset", withOffset, autoZone, 0, Utc(2008, 1, 27, 15, 30, 0)},
      {"no offset: system zone", bare, autoZone, 0, Utc(2008, 1, 27, 23, 30, 0)},
      {"given zone wins", withOffset, *ParseCameraZone("-05:00"), 0, Utc(2008, 1, 28, 5, 30, 0)},
      {"given local wins", withOffset, system, 0, Utc(2008, 1, 27, 23, 30, 0)},
      {"camera 30 s slow", bare, tokyo, 30, Utc(2008, 1, 27, 15, 30, 30)},
      {"camera 90 s fast", bare, tokyo, -90, Utc(2008, 1, 27, 15, 28, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SecondsBetween(CaptureUtc(c.capture, c.zone, c.offsetSeconds, local), c.utc), 0,
                1e-4);
  }
  EXPECT_FALSE(ParseCameraZone("Tokyo"));
  EXPECT_FALSE(ParseCameraZone(""));
}

// The clock error from a photo of a clock: the shown time read in its zone on the day nearest the
// camera's instant.
TEST(ClockPhoto, OffsetFromTheTimeTheClockShows) {
  const ZoneScope zone("Europe/Berlin");
  const RealClock clock;
  const LocalToUtc local = [&](double wall) { return clock.UtcFromLocalDays(wall); };
  const CameraZone tokyo = *ParseCameraZone("+09:00");
  const CameraZone utc = *ParseCameraZone("UTC");
  const CameraZone system = *ParseCameraZone("local");
  const CameraZone fromPhoto{};
  const CaptureTime bare{Utc(2008, 1, 27, 12, 0, 0), std::nullopt};
  struct Case {
    const char* name;
    CaptureTime capture;
    CameraZone zone;
    const char* shown;
    double seconds;
  };
  const Case cases[] = {
      {"same zone, camera 45 s slow", bare, tokyo, "12:00:45", 45},
      {"same zone, camera 90 s fast", bare, tokyo, "11:58:30", -90},
      {"sub-seconds", {Utc(2008, 1, 27, 12, 0, 0.25), std::nullopt}, tokyo, "12:00:01.5", 1.25},
      {"clock past midnight, camera before it",
       {Utc(2008, 1, 27, 23, 59, 30), std::nullopt},
       tokyo,
       "00:00:15",
       45},
      {"camera past midnight, clock before it",
       {Utc(2008, 1, 28, 0, 0, 20), std::nullopt},
       tokyo,
       "23:59:50",
       -30},
      // The logger's clock in UTC, the camera at +09:00: 08:59:00 +09:00 is 23:59:00 UTC the day
      // before.
      {"clock in UTC", {Utc(2008, 1, 28, 8, 59, 0), std::nullopt}, tokyo, "23:59:30 UTC", 30},
      {"clock in UTC, Z", {Utc(2008, 1, 28, 8, 59, 0), std::nullopt}, tokyo, "23:59:30Z", 30},
      {"clock at another fixed zone", bare, utc, "21:00:10+09:00", 10},
      {"the photo's own offset", {Utc(2008, 1, 27, 12, 0, 0), 2.0 / 24}, fromPhoto, "12:00:07", 7},
      // Berlin's clocks go from 02:00 to 03:00 on 2024-03-31: 03:00:10 is 01:00:10 UTC and
      // 01:59:50 is 00:59:50 UTC, 20 s apart, not an hour.
      {"across the spring change",
       {Utc(2024, 3, 31, 3, 0, 10), std::nullopt},
       system,
       "01:59:50",
       -20},
      {"phone in local summer time, camera in UTC",
       {Utc(2024, 7, 15, 10, 0, 0), std::nullopt},
       utc,
       "12:00:05 local",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = ParseClockReading(c.shown);
    ASSERT_TRUE(shown);
    EXPECT_NEAR(ClockPhotoOffsetSeconds(c.capture, c.zone, *shown, local), c.seconds, 1e-3);
  }
  for (const char* bad : {"", "12:00", "24:00:00", "12:60:00", "12:00:00 Tokyo", "1:00:00"})
    EXPECT_FALSE(ParseClockReading(bad)) << bad;
}

TEST(CaptureTime, SystemZoneAcrossSummerTimeChanges) {
  const ZoneScope zone("Europe/Berlin");
  const RealClock clock;
  const CameraZone local = *ParseCameraZone("local");
  const LocalToUtc toUtc = [&](double wall) { return clock.UtcFromLocalDays(wall); };
  struct Case {
    const char* name;
    double wall, utc;
  };
  const Case cases[] = {
      {"winter", Utc(2024, 1, 15, 12, 0, 0), Utc(2024, 1, 15, 11, 0, 0)},
      {"summer", Utc(2024, 7, 15, 12, 0, 0), Utc(2024, 7, 15, 10, 0, 0)},
      // Clocks go from 02:00 to 03:00 on 2024-03-31 (01:00 UTC).
      {"just before the spring change", Utc(2024, 3, 31, 1, 59, 59.5),
       Utc(2024, 3, 31, 0, 59, 59.5)},
      {"just after the spring change", Utc(2024, 3, 31, 3, 0, 0.5), Utc(2024, 3, 31, 1, 0, 0.5)},
      // A wall time that never was: read as a clock not yet put forward shows it.
      {"inside the spring gap", Utc(2024, 3, 31, 2, 30, 0), Utc(2024, 3, 31, 1, 30, 0)},
      // Clocks go from 03:00 back to 02:00 on 2024-10-27 (01:00 UTC): 02:30 occurs twice.
      {"twice: the first", Utc(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 0, 30, 0)},
      {"after the autumn change", Utc(2024, 10, 27, 3, 30, 0), Utc(2024, 10, 27, 2, 30, 0)},
      {"across midnight", Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 26, 22, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(
        SecondsBetween(CaptureUtc(CaptureTime{c.wall, std::nullopt}, local, 0, toUtc), c.utc), 0,
        1e-3);
  }
}

TEST(MatchPosition, InterpolatesBetweenNearPointsOnly) {
  const double t0 = Utc(2008, 1, 27, 12, 0, 0);
  const auto at = [&](double s) { return t0 + s / 86400.0; };
  const std::vector<GeotagPoint> track = {
      {at(0), 10.0, 179.9, 100.0},    {at(10), 10.1, -179.9, 200.0},  // across the antimeridian
      {at(20), 10.2, -179.8, kNaN},                                   // no height logged
      {at(1000), 11.0, -170.0, 50.0},                                 // after a pause of the logger
      {at(1010), 11.1, -170.0, 60.0},
  };
  struct Case {
    const char* name;
    double seconds;
    MatchKind kind;
    double lat, lon, height;
  };
  const Case cases[] = {
      {"on a point", 0, MatchKind::Matched, 10.0, 179.9, 100.0},
      {"a quarter of the way", 2.5, MatchKind::Matched, 10.025, 179.95, 125.0},
      {"past the antimeridian", 7.5, MatchKind::Matched, 10.075, -179.95, 175.0},
      {"one height missing", 15, MatchKind::Matched, 10.15, -179.85, kNaN},
      {"near the start of a pause", 80, MatchKind::Matched, 10.2, -179.8, kNaN},
      {"near the end of a pause", 950, MatchKind::Matched, 11.0, -170.0, 50.0},
      {"inside a pause", 500, MatchKind::BeyondGap, kNaN, kNaN, kNaN},
      {"before the track", -1, MatchKind::BeforeTrack, kNaN, kNaN, kNaN},
      {"after the track", 1010.5, MatchKind::AfterTrack, kNaN, kNaN, kNaN},
      {"last point", 1010, MatchKind::Matched, 11.1, -170.0, 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoMatch m = MatchPosition(track, at(c.seconds), 60);
    EXPECT_EQ(m.kind, c.kind);
    if (c.kind != MatchKind::Matched) {
      EXPECT_FALSE(MatchReason(m, 60).empty());
      continue;
    }
    // Times are day counts: a few 1e-7 s of rounding move the fraction by ~1e-8.
    EXPECT_NEAR(m.latitude, c.lat, 1e-7);
    EXPECT_NEAR(m.longitude, c.lon, 1e-7);
    if (std::isnan(c.height)) {
      EXPECT_TRUE(std::isnan(m.heightM));
    } else {
      EXPECT_NEAR(m.heightM, c.height, 1e-4);
    }
  }
  EXPECT_EQ(MatchReason(MatchPosition(track, at(500), 60), 60),
            "more than 60 s from any track point (nearest 480 s)");
  EXPECT_EQ(MatchPosition({}, at(0), 60).kind, MatchKind::NoTrack);
}

TEST(MatchPosition, TrackPointsSkipRecordsWithoutTimePositionOrFix) {
  RecordStore store;
  const auto add = [&](uint8_t kind, uint16_t valid, double time, double lat) {
    LogRecord r;
    r.Kind = kind;
    r.Valid = valid;
    r.Time = time;
    r.Latitude = lat;
    r.Longitude = 5;
    store.Append(r);
  };
  add(kKindFix, 0x0002, 40000.2, 1);
  add(kKindFixWithSats, 0x0002, 40000.1, 2);
  add(kKindSatellite, 0x0002, 40000.1, 2);  // its satellite entries repeat the fix
  add(kKindLastSatellite, 0x0002, 40000.1, 2);
  add(kKindFix, 0x0001, 40000.3, 3);  // no fix
  add(kKindFix, 0x0002, 0, 4);        // no time
  add(kKindFix, 0x0002, 40000.4, kNaN);
  add(kKindFix, kAbsent16, 40000.5, 6);  // no VALID field logged
  std::vector<GeotagPoint> points;
  AppendTrackPoints(store, points);
  SortTrack(points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].latitude, 2);
  EXPECT_EQ(points[1].latitude, 1);
  EXPECT_EQ(points[2].latitude, 6);
}

}  // namespace
}  // namespace quarnel
