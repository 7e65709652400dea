// RecordStore keeps its records packed: what is read back is exactly what was appended, bit for
// bit (single precision only where it holds the value exactly), by index and by iteration,
// however many records and however many different shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "export/log_record.h"

namespace quarnel {
namespace {

template <class T>
bool Same(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every member compared bit for bit; the first that differs is named.
std::string Difference(const LogRecord& a, const LogRecord& b) {
#define QUARNEL_SAME(m) \
  if (!Same(a.m, b.m)) return #m
  QUARNEL_SAME(Kind);
  QUARNEL_SAME(SatCount);
  QUARNEL_SAME(Valid);
  QUARNEL_SAME(Rcr);
  QUARNEL_SAME(Dsta);
  QUARNEL_SAME(Time);
  QUARNEL_SAME(Latitude);
  QUARNEL_SAME(Longitude);
  QUARNEL_SAME(Height);
  QUARNEL_SAME(Speed);
  QUARNEL_SAME(Heading);
  QUARNEL_SAME(Dage);
  QUARNEL_SAME(Distance);
  QUARNEL_SAME(Pdop);
  QUARNEL_SAME(Hdop);
  QUARNEL_SAME(Vdop);
  QUARNEL_SAME(SatsInView);
  QUARNEL_SAME(SatsUsed);
  QUARNEL_SAME(SessionStart);
  QUARNEL_SAME(Format);
  QUARNEL_SAME(Sid);
  QUARNEL_SAME(Elevation);
  QUARNEL_SAME(Azimuth);
  QUARNEL_SAME(Snr);
  QUARNEL_SAME(TrackNumber);
  for (int i = 0; i < 4; ++i)
    if (!Same(a.Aux[i], b.Aux[i])) return "Aux[" + std::to_string(i) + "]";
#undef QUARNEL_SAME
  return "";
}

std::vector<LogRecord> Cases() {
  std::vector<LogRecord> cases;
  cases.emplace_back();  // nothing logged
  LogRecord fix;         // a typical fix: double position, single-precision height and speed
  fix.Valid = 2;
  fix.Time = 46000.123456789;
  fix.Latitude = 35.681236123456;
  fix.Longitude = 139.767125987654;
  fix.Height = 40.25f;
  fix.Speed = 12.5f * 0.036;  // a converted speed: not exact in single precision
  fix.Format = 0x3F;
  cases.push_back(fix);
  LogRecord all = fix;  // every field, odd values included
  all.Kind = kKindFixWithSats;
  all.SatCount = 2;
  all.Rcr = 0x0008;
  all.Dsta = 0;
  all.Heading = 359.99f;
  all.Dage = 0;
  all.Distance = -0.0;
  all.Pdop = 0;
  all.Hdop = 65535;
  all.Vdop = 1;
  all.SatsInView = 12;
  all.SatsUsed = -3;
  all.SessionStart = true;
  all.Sid = 0x117;
  all.Elevation = 0;
  all.Azimuth = -1;
  all.Snr = 45;
  all.TrackNumber = 7;
  all.Aux[0] = std::numeric_limits<double>::infinity();
  all.Aux[1] = 1e300;  // beyond single precision
  all.Aux[2] = -std::numeric_limits<double>::quiet_NaN();
  all.Aux[3] = 258;
  all.Height = std::numeric_limits<double>::denorm_min();
  cases.push_back(all);
  LogRecord sat = fix;  // a satellite entry: the fix with its slots
  sat.Kind = kKindLastSatellite;
  sat.Sid = 3;
  sat.Snr = 30;
  cases.push_back(sat);
  return cases;
}

TEST(RecordStore, ReadsBackExactlyWhatWasAppended) {
  const std::vector<LogRecord> cases = Cases();
  RecordStore store;
  store.Reserve(10);
  // Well past a few index blocks, the shapes interleaved.
  constexpr size_t kRecords = 1000;
  std::vector<LogRecord> appended;
  for (size_t i = 0; i < kRecords; ++i) {
    LogRecord r = cases[i % cases.size()];
    if (r.Time != 0) r.Time += static_cast<double>(i) / 86400.0;
    store.Append(r);
    appended.push_back(r);
  }
  ASSERT_EQ(store.Count(), kRecords);
  for (size_t i : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{999}})
    EXPECT_EQ(Difference(store.At(i), appended[i]), "") << "record " << i;
  size_t i = 0;
  for (const LogRecord& r : store.Records()) {
    ASSERT_EQ(Difference(r, appended[i]), "") << "record " << i;
    ++i;
  }
  EXPECT_EQ(i, kRecords);
  EXPECT_EQ(Difference(store.Records().back(), appended.back()), "");

  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_TRUE(store.Records().empty());
  store.Append(cases[1]);
  EXPECT_EQ(Difference(store.At(0), cases[1]), "");
}

// More shapes than the shape table holds (a format mask per record, as damaged flash could
// give): the rest carry their shape inline and still read back exactly.
TEST(RecordStore, MoreShapesThanTheTableHolds) {
  RecordStore store;
  constexpr uint32_t kRecords = 70000;
  LogRecord r = Cases()[1];
  for (uint32_t i = 0; i < kRecords; ++i) {
    r.Format = i + 1;
    store.Append(r);
  }
  uint32_t i = 0;
  for (const LogRecord& got : store.Records()) {
    r.Format = ++i;
    ASSERT_EQ(Difference(got, r), "") << "record " << i - 1;
  }
  EXPECT_EQ(i, kRecords);
  r.Format = kRecords;
  EXPECT_EQ(Difference(store.At(kRecords - 1), r), "");
}

}  // namespace
}  // namespace quarnel
