// Track entries and point records decoded with a layout, the 1024-week move, the track count
// text of the log panel and the texts of the track selection rows.
#include "holux/track_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "holux/record_layout.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

// The layout of the default binary-mode row.
const char kDefaultLayout[] =
    "|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|86400,,,,10,|36526,,,,,|17,21,29,33|U4,U4,U4,U4|"
    "86400,,,|36526,,,|64,32,32,64,253952";

void PutU32(std::string& s, int position, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[static_cast<size_t>(position - 1 + i)] = static_cast<char>(v >> (8 * i));
}
void PutU16(std::string& s, int position, uint16_t v) {
  s[static_cast<size_t>(position - 1)] = static_cast<char>(v & 0xFF);
  s[static_cast<size_t>(position)] = static_cast<char>(v >> 8);
}
void PutF32(std::string& s, int position, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(s, position, bits);
}

// 2024-05-01 15:00:00 UTC: 767890800 s after 2000-01-01, day count 45413.625.
constexpr uint32_t kSeconds = 767890800;
constexpr double kDateTime = 45413.625;
constexpr double kReference = kDateTime + 30;  // "now", a month later
constexpr uint32_t kWeekSeconds = 7168u * 86400u;

TEST(MoveWeekRollover, MovesBy1024WeeksWhileTheReferenceIsFarAhead) {
  struct Case {
    double dateTime, reference;
    bool eowFix;
    double expected;
    bool moved;
  } cases[] = {
      {kDateTime - 7168, kReference, true, kDateTime, true},
      {kDateTime - 2 * 7168, kReference, true, kDateTime, true},  // moved twice
      {kDateTime - 7168, kReference, false, kDateTime - 7168, false},
      {kDateTime, kReference, true, kDateTime, false},
      {kReference - 7168, kReference, true, kReference - 7168, false},  // not more than 7168
      {25568, 25568 + 7200, true, 25568, false},                        // before 1970 stays
      {25569, 25569 + 7200, true, 25569 + 7168, true},
      {0, kReference, true, 0, false},
  };
  for (const Case& c : cases) {
    bool moved = false;
    EXPECT_DOUBLE_EQ(MoveWeekRollover(c.dateTime, c.reference, c.eowFix, moved), c.expected)
        << c.dateTime;
    EXPECT_EQ(moved, c.moved) << c.dateTime;
  }
  bool moved = true;  // an earlier move stays recorded
  MoveWeekRollover(kDateTime, kReference, true, moved);
  EXPECT_TRUE(moved);
}

TEST(DecodeTrackEntry, DefaultLayoutWithWeekMove) {
  const RecordLayout layout = ReadLayout(kDefaultLayout);
  std::string entry(64, '\0');
  PutU32(entry, 17, kSeconds - kWeekSeconds);  // a logger clock 1024 weeks behind
  PutU32(entry, 21, 3661);
  PutU32(entry, 29, 0x12345);
  PutU32(entry, 33, 300);
  bool moved = false;
  TrackEntry t = DecodeTrackEntry(entry, layout, kReference, true, moved);
  EXPECT_NEAR(t.start, kDateTime, 1e-9);
  EXPECT_TRUE(moved);
  EXPECT_EQ(t.duration, 3661);
  EXPECT_EQ(t.reference, 0x12345);
  EXPECT_EQ(t.points, 300);

  moved = false;
  t = DecodeTrackEntry(entry, layout, kReference, false, moved);
  EXPECT_NEAR(t.start, kDateTime - 7168, 1e-9);
  EXPECT_FALSE(moved);
}

TEST(DecodeTrackEntry, FieldsThatDoNotDecodeAreZeroAndValuesAreRounded) {
  RecordLayout layout = ReadLayout(kDefaultLayout);
  layout.entry[kEntryDuration].divisor = 4;  // 10 / 4 = 2.5 rounds to even
  layout.entry[kEntryPoints].divisor = 4;    // 14 / 4 = 3.5 rounds to even
  layout.entry[kEntryStart].type = kTypeUnknown;
  std::string entry(32, '\0');  // the points lie outside
  PutU32(entry, 21, 10);
  PutU32(entry, 29, 7);
  bool moved = false;
  TrackEntry t = DecodeTrackEntry(entry, layout, kReference, true, moved);
  EXPECT_EQ(t.start, 0);
  EXPECT_EQ(t.duration, 2);
  EXPECT_EQ(t.reference, 7);
  EXPECT_EQ(t.points, 0);

  entry.resize(64);
  PutU32(entry, 33, 14);
  EXPECT_EQ(DecodeTrackEntry(entry, layout, kReference, true, moved).points, 4);
}

class PointRecordTest : public ::testing::Test {
 protected:
  PointRecordTest() : layout(ReadLayout(kDefaultLayout)), record(32, '\0') {
    PutU32(record, 1, kSeconds);
    PutF32(record, 5, 35.5f);
    PutF32(record, 9, 139.75f);
    PutU16(record, 13, static_cast<uint16_t>(-12));
    PutU16(record, 15, 456);
    record[17] = 0x04;  // status at byte 18
  }
  LogRecord Decode(int32_t statusMask = 0x04) {
    bool moved = false;
    return DecodePointRecord(record, layout, statusMask, 3, kReference, true, moved);
  }
  RecordLayout layout;
  std::string record;
};

TEST_F(PointRecordTest, DefaultLayoutFillsTheBinaryModeForm) {
  const LogRecord r = Decode();
  EXPECT_EQ(r.Kind, kKindFix);
  EXPECT_EQ(r.Valid, 0);
  EXPECT_NEAR(r.Time, kDateTime, 1e-9);
  EXPECT_DOUBLE_EQ(r.Latitude, 35.5);
  EXPECT_DOUBLE_EQ(r.Longitude, 139.75);
  EXPECT_DOUBLE_EQ(r.Height, -12);
  EXPECT_DOUBLE_EQ(r.Speed, 45.6);
  EXPECT_EQ(r.Rcr, 8);
  EXPECT_EQ(r.TrackNumber, 3);
  for (const double aux : r.Aux) EXPECT_TRUE(std::isnan(aux));
  EXPECT_TRUE(PointStorable(r));
}

TEST_F(PointRecordTest, StatusMaskSelectsTheReasonBit) {
  EXPECT_EQ(Decode(0x04).Rcr, 8);
  EXPECT_EQ(Decode(0x03).Rcr, 0);
  layout.record[kFieldStatus].type = kTypeS1;  // other types are not tested
  EXPECT_EQ(Decode(0x04).Rcr, 0);
}

TEST_F(PointRecordTest, AuxiliaryValuesAndTimeWeekMove) {
  layout =
      ReadLayout(std::string("|1,5,9,13,15,18,20,21.1:T,,25|U4,F4,F4,S2,U2,U1,U1,S2,,U4|"
                             "86400,,,,10,,,10|36526,,,,,,,,,1|||||"));
  record[19] = 7;
  PutU16(record, 21, static_cast<uint16_t>(-55));
  PutU32(record, 25, 1000);
  PutU32(record, 1, kSeconds - kWeekSeconds);
  bool moved = false;
  const LogRecord r = DecodePointRecord(record, layout, 0x04, 1, kReference, true, moved);
  EXPECT_TRUE(moved);
  EXPECT_NEAR(r.Time, kDateTime, 1e-9);
  EXPECT_DOUBLE_EQ(r.Aux[0], 7);
  EXPECT_DOUBLE_EQ(r.Aux[1], -5.5);
  EXPECT_TRUE(std::isnan(r.Aux[2]));  // absent
  EXPECT_DOUBLE_EQ(r.Aux[3], 1001);
}

// A field that fails to decode ends the record with the values decoded before it: a bad time
// leaves no position, so the record is not stored (no point dated 1899-12-30).
TEST_F(PointRecordTest, AFieldThatFailsEndsTheRecord) {
  layout.record[kFieldHeight].type = kTypeUnknown;  // decodes as not a number
  LogRecord r = Decode();
  EXPECT_DOUBLE_EQ(r.Latitude, 35.5);
  EXPECT_DOUBLE_EQ(r.Longitude, 139.75);
  EXPECT_TRUE(std::isnan(r.Height));
  EXPECT_TRUE(std::isnan(r.Speed));
  EXPECT_EQ(r.Rcr, 0);
  layout.record[kFieldHeight].type = layout.record[kFieldSpeed].type;
  layout.record[kFieldTime].type = kTypeUnknown;
  r = Decode();
  EXPECT_TRUE(std::isnan(r.Latitude));
  EXPECT_FALSE(PointStorable(r));
}

TEST_F(PointRecordTest, ImpossibleOrMissingPositionsAreNotStorable) {
  struct Case {
    float latitude, longitude;
    bool storable;
  } cases[] = {
      {90, 180, true}, {-90, -180, true}, {91, 0, false}, {0, -180.5f, false}, {0, 0, true}};
  for (const Case& c : cases) {
    PutF32(record, 5, c.latitude);
    PutF32(record, 9, c.longitude);
    EXPECT_EQ(PointStorable(Decode()), c.storable) << c.latitude << "," << c.longitude;
  }
  // A record too short for the position, and a layout without one.
  record.resize(6);
  LogRecord r = Decode();
  EXPECT_TRUE(std::isnan(r.Latitude));
  EXPECT_TRUE(std::isnan(r.Speed));
  EXPECT_FALSE(PointStorable(r));
  layout.record[kFieldTime].position = 0;
  EXPECT_EQ(Decode().Time, 0);
}

TEST(TrackCountText, PointsAndAllocatedShare) {
  const TrackList tracks = {{0, 0, 0, 1}, {0, 0, 0, 300}, {0, 0, 0, 0}};
  EXPECT_EQ(TrackPoints(tracks), 301);
  // 256 + 512 = 768 allocated points.
  EXPECT_EQ(TrackCountText(tracks, 10000, false), "301 (7.7%)");
  EXPECT_EQ(TrackCountText(tracks, 253952, false), "301 (0.3%)");
  EXPECT_EQ(TrackCountText(tracks, 10000, true), "Over 301 (7.7%)");
  EXPECT_EQ(TrackCountText({{0, 0, 0, 256}, {0, 0, 0, 257}}, 10240, false), "513 (7.5%)");
  EXPECT_EQ(TrackCountText({}, 253952, false), "0 (0.0%)");
  EXPECT_EQ(TrackCountText({{0, 0, 0, 200000}, {0, 0, 0, 100000}}, 253952, false),
            "300000 (118.2%)");
}

TEST(TrackRowTexts, DurationAndStart) {
  struct Case {
    int32_t seconds;
    const char* text;
  } durations[] = {{90061, "1 01:01:01"}, {3599, "00:59:59"},    {0, "00:00:00"},
                   {86399, "23:59:59"},   {86400, "1 00:00:00"}, {183845, "2 03:04:05"}};
  for (const Case& c : durations) EXPECT_EQ(TrackDurationText(c.seconds), c.text) << c.seconds;

  const double start = EncodeDate(2024, 5, 1) + 15.0 / 24;
  EXPECT_EQ(TrackStartText(start, false, 9.0 / 24), "2024/05/02 00:00:00");
  EXPECT_EQ(TrackStartText(start, true, 9.0 / 24), "2024/05/01 15:00:00");
  EXPECT_EQ(TrackStartText(start, false, -5.5 / 24), "2024/05/01 09:30:00");
}

}  // namespace
}  // namespace quarnel
