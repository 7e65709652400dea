/*
 * Checks CSV export: the header line and each record's cells follow the ExportOptions, a field
 * mask and a CsvModel. Fix and Entry build one fix and its satellite entries, and Body runs
 * CsvBody from the store's newest index. Further cases cover the SAT INFO cell, ring order from
 * the newest-record mark, the first record time, a model's track number and auxiliary columns, and
 * the fallback for decimals settings.
 */
#include "export/csv_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export/export_options.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

// One bit per logged field. The default test's 0x8002003F sets bits 0 to 5, RCR (0x20000) and the
// top bit.
constexpr int32_t kUtc = 0x1, kValid = 0x2, kLat = 0x4, kLon = 0x8, kHeight = 0x10, kSpeed = 0x20,
                  kHeading = 0x40, kDsta = 0x80, kDage = 0x100, kPdop = 0x200, kHdop = 0x400,
                  kVdop = 0x800, kNsat = 0x1000, kSid = 0x2000, kEle = 0x4000, kAzi = 0x8000,
                  kSnr = 0x10000, kRcr = 0x20000, kMs = 0x40000, kDistance = 0x80000;

// A time on a fixed day, with optional milliseconds.
double At(int h, int n, int s, int ms = 0) {
  return EncodeDateTime({2024, 5, 1, h, n, s, ms});
}

// Valid 0x0002 prints as "SPS" and Rcr 0x0001 as "T" in the default test.
LogRecord Fix(double time = At(12, 34, 56)) {
  LogRecord r;
  r.Time = time;
  r.Valid = 0x0002;
  r.Latitude = 35.1234567;
  r.Longitude = 139.1234567;
  r.Height = 45.678;
  r.Speed = 12.345;
  r.Rcr = 0x0001;
  return r;
}

// Copies the fix and narrows the satellite fields to int16, the width the record stores.
LogRecord Entry(const LogRecord& fix, uint8_t kind, int sid, int ele, int azi, int snr) {
  LogRecord e = fix;
  e.Kind = kind;
  e.Sid = static_cast<int16_t>(sid);
  e.Elevation = static_cast<int16_t>(ele);
  e.Azimuth = static_cast<int16_t>(azi);
  e.Snr = static_cast<int16_t>(snr);
  return e;
}

// Options that leave only the cells under test: no INDEX, no model name.
ExportOptions Bare() {
  ExportOptions o;
  o.Index = false;
  o.WithGPSname = false;
  return o;
}

// Every record line CsvBody writes begins with "\r\n", so the output starts with it.
std::string Body(const RecordStore& store, const ExportOptions& o, int32_t mask,
                 const CsvModel& model = {}) {
  std::string out;
  CsvBody(store, o, model, mask, store.NewestIndex(), false, out);
  return out;
}

TEST(CsvWriter, DefaultOptionsOnAStandardLogger) {
  RecordStore store;
  store.Append(Fix());
  CsvModel model;
  model.name = "i-Blue 747";
  // The model name gets its own column, whose cell stays empty.
  EXPECT_EQ(WriteCsv(store, ExportOptions{}, model, static_cast<int32_t>(0x8002003F)),
            "INDEX,RCR,TIME,VALID,LATITUDE,LONGITUDE,HEIGHT,SPEED,i-Blue 747\r\n"
            "1,T,2024/05/01 12:34:56,SPS,35.1234567,139.1234567,45.678,12.345,\r\n");
}

// One record, one option set, one mask: the header and the single line expected.
struct CellCase {
  const char* name;
  int32_t mask;
  std::function<void(ExportOptions&, LogRecord&)> change;
  const char* header;
  const char* line;
};

TEST(CsvWriter, HeaderAndCellsFollowOptionsAndMask) {
  const std::vector<CellCase> cases = {
      {"NSEW south west", kLat | kLon,
       [](ExportOptions& o, LogRecord& r) {
         // NSEW prints unsigned numbers and moves the sign into a letter: -33.5 becomes
         // "33.5000000,S".
         o.NSEW = true;
         r.Latitude = -33.5;
         r.Longitude = -70.25;
       },
       "TIME,LATITUDE,N/S,LONGITUDE,E/W,", "33.5000000,S,70.2500000,W,"},
      {"NSEW north east", kLat | kLon, [](ExportOptions& o, LogRecord&) { o.NSEW = true; },
       "TIME,LATITUDE,N/S,LONGITUDE,E/W,", "35.1234567,N,139.1234567,E,"},
      {"signed without NSEW", kLat | kLon, [](ExportOptions&, LogRecord& r) { r.Latitude = -33.5; },
       "TIME,LATITUDE,LONGITUDE,", "-33.5000000,139.1234567,"},
      {"four decimals", kLat, [](ExportOptions& o, LogRecord&) { o.LatLonDecimal = 4; },
       "TIME,LATITUDE,", "35.1235,"},
      {"lat/lon decimals out of range", kLat,
       [](ExportOptions& o, LogRecord&) { o.LatLonDecimal = 9; }, "TIME,LATITUDE,", "35.123457,"},
      {"date and time split", kUtc, [](ExportOptions& o, LogRecord&) { o.DateInTime = false; },
       "DATE,TIME,", "2024/05/01,12:34:56,"},
      {"milliseconds", kUtc | kMs, [](ExportOptions&, LogRecord& r) { r.Time = At(1, 2, 3, 250); },
       "TIME,", "2024/05/01 01:02:03.250,"},
      {"no time", kUtc, [](ExportOptions&, LogRecord& r) { r.Time = kNaN; }, "TIME,", " ,"},
      {"no time, split", kUtc,
       [](ExportOptions& o, LogRecord& r) {
         // Without a time, split date and time give two empty cells. The joined TIME cell holds a
         // single space instead, as the case before shows.
         o.DateInTime = false;
         r.Time = kNaN;
       },
       "DATE,TIME,", ",,"},
      {"units", kHeight | kSpeed | kDistance,
       [](ExportOptions& o, LogRecord& r) {
         // Units adds "M" and "km/h", and the distance gets two decimals: 1234.5 becomes "1234.50
         // M".
         o.Units = true;
         r.Distance = 1234.5;
       },
       "TIME,HEIGHT,SPEED,DISTANCE,", "45.678 M,12.345 km/h,1234.50 M,"},
      {"absent height, speed, distance, heading", kHeight | kSpeed | kDistance | kHeading,
       [](ExportOptions& o, LogRecord& r) {
         // NaN height and speed give empty cells even with Units. The distance and heading, left
         // as Fix sets them, are empty too.
         o.Units = true;
         r.Height = kNaN;
         r.Speed = kNaN;
       },
       "TIME,HEIGHT,SPEED,DISTANCE,HEADING,", ",,,,"},
      {"altitude decimals fallback", kHeight,
       [](ExportOptions& o, LogRecord&) { o.AltitudeDecimal = 12; }, "TIME,HEIGHT,", "45.6780,"},
      {"speed decimals", kSpeed, [](ExportOptions& o, LogRecord&) { o.SpeedDecimal = 1; },
       "TIME,SPEED,", "12.3,"},
      {"valid by name, lowest bit", kValid, [](ExportOptions&, LogRecord& r) { r.Valid = 0x0044; },
       "TIME,VALID,", "DGPS,"},
      {"valid by value", kValid,
       [](ExportOptions& o, LogRecord& r) {
         // By value the bit position is printed: 0x0004 is bit 2, so "2". By name the same bit
         // reads "DGPS", and in 0x0044 the lower set bit wins.
         o.ValidByValue = true;
         r.Valid = 0x0004;
       },
       "TIME,VALID,", "2,"},
      {"valid dead reckoning", kValid, [](ExportOptions&, LogRecord& r) { r.Valid = 0x0040; },
       "TIME,VALID,", "Estimated (dead reckoning),"},
      {"valid absent", kValid, [](ExportOptions&, LogRecord& r) { r.Valid = kAbsent16; },
       "TIME,VALID,", ","},
      {"valid without a fix bit", kValid, [](ExportOptions&, LogRecord& r) { r.Valid = 0x0200; },
       "TIME,VALID,", ","},
      {"rcr letters", kRcr, [](ExportOptions&, LogRecord& r) { r.Rcr = 0x000F; }, "RCR,TIME,",
       "TSDB,"},
      {"rcr absent", kRcr, [](ExportOptions&, LogRecord& r) { r.Rcr = kAbsent16; }, "RCR,TIME,",
       "T,"},
      {"rcr absent button", kRcr, [](ExportOptions&, LogRecord& r) { r.Rcr = 0x8008; }, "RCR,TIME,",
       "B,"},
      {"heading, dsta, dage, dops", kHeading | kDsta | kDage | kPdop | kHdop | kVdop,
       [](ExportOptions&, LogRecord& r) {
         // Heading gets two decimals and DAGE one. The DOPs are hundredths: 123 prints "1.23" and
         // 5 prints "0.05". The absent VDOP leaves its cell empty.
         r.Heading = 5.5f;
         r.Dsta = 12;
         r.Dage = 2.0f;
         r.Pdop = 123;
         r.Hdop = 5;
         r.Vdop = kAbsent16;
       },
       "TIME,HEADING,DSTA,DAGE,PDOP,HDOP,VDOP,", "5.50,12,2.0,1.23,0.05,,"},
      {"nsat", kNsat,
       [](ExportOptions&, LogRecord& r) {
         // One cell reads used(in view): "7(10)".
         r.SatsUsed = 7;
         r.SatsInView = 10;
       },
       "TIME,NSAT (USED/VIEW),", "7(10),"},
      {"nsat split", kNsat,
       [](ExportOptions& o, LogRecord& r) {
         // SepUsedView gives used and in-view their own columns.
         o.SepUsedView = true;
         r.SatsUsed = 7;
         r.SatsInView = 10;
       },
       "TIME,USED SAT,VIEW SAT,", "7,10,"},
      {"nsat none in view", kNsat,
       [](ExportOptions&, LogRecord& r) {
         // With none in view the NSAT cell is empty.
         r.SatsUsed = 0;
         r.SatsInView = 0;
       },
       "TIME,NSAT (USED/VIEW),", ","},
      {"nsat none in view, split", kNsat,
       [](ExportOptions& o, LogRecord& r) {
         // Both split cells are empty when none are in view.
         o.SepUsedView = true;
         r.SatsInView = 0;
       },
       "TIME,USED SAT,VIEW SAT,", ",,"},
      {"separator column stays empty", kLat,
       [](ExportOptions& o, LogRecord&) { o.Separator = true; }, "TIME,LATITUDE,SEPARATOR,",
       "35.1234567,"},
      {"index", kLat, [](ExportOptions& o, LogRecord&) { o.Index = true; }, "INDEX,TIME,LATITUDE,",
       "1,35.1234567,"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the bare options and a fresh fix, so changes from one case do not
    // carry into the next.
    ExportOptions o = Bare();
    LogRecord r = Fix();
    c.change(o, r);
    RecordStore store;
    store.Append(r);
    EXPECT_EQ(CsvHeaderLine(o, {}, c.mask), c.header);
    // The header always has the time columns: without UTC in the mask their cells are empty,
    // after the INDEX and RCR cells, so every other cell stays under its title.
    std::string line = c.line;
    if ((c.mask & kUtc) == 0) {
      size_t at = 0;
      // lead counts the INDEX and RCR cells, and each find steps past one comma.
      for (int lead = (o.Index ? 1 : 0) + ((c.mask & kRcr) != 0 ? 1 : 0); lead > 0; --lead)
        at = line.find(',', at) + 1;
      // In the "index" case, "1,35.1234567," becomes "1, ,35.1234567,".
      line.insert(at, o.DateInTime ? " ," : ",,");
    }
    EXPECT_EQ(Body(store, o, c.mask), "\r\n" + line);
  }
}

TEST(CsvWriter, HoluxRecordsAlwaysHaveTheRcrColumn) {
  RecordStore store;
  LogRecord r = Fix();
  r.Rcr = 0x0008;
  store.Append(r);
  CsvModel holux;
  holux.formatCode = 2;
  // A Holux model (formatCode 2) gets the RCR column even though the mask lacks kRcr. Rcr 0x0008
  // prints "B", the fourth letter of "TSDB".
  EXPECT_EQ(CsvHeaderLine(Bare(), holux, kLat), "RCR,TIME,LATITUDE,");
  EXPECT_EQ(Body(store, Bare(), kLat, holux), "\r\nB, ,35.1234567,");  // TIME empty without UTC
}

// A fix with its satellite entries, and the SAT INFO cell expected.
struct SatCase {
  const char* name;
  int32_t mask;
  int satsUsed;
  std::vector<std::vector<int>> sats;  // sid, elevation, azimuth, snr
  const char* cell;
};

// In the expected cells, a SID with 0x100 set prints with a leading '#': 0x105 becomes "#05". A
// field outside the mask, or an absent one, prints as a space. Entries are separated by ';'. When
// SatsUsed is 0, each entry reads 00-00-00-00 and the entries are separated by commas. A negative
// elevation keeps its sign after the dash: "07--03-09-00".
TEST(CsvWriter, SatelliteInfoCell) {
  const int32_t all = kSid | kEle | kAzi | kSnr;
  // Narrowed to int16 so it equals the Elevation field that Entry stores.
  const int absent = static_cast<int16_t>(kAbsent16);
  const std::vector<SatCase> cases = {
      {"three, first used",
       all,
       1,
       {{0x105, 45, 123, 38}, {12, 10, 200, 20}, {17, 5, 300, 41}},
       "#05-45-123-38;12-10-200-20;17-05-300-41,"},
      {"without SNR",
       kSid | kEle | kAzi,
       2,
       {{0x105, 45, 123, 38}, {0x10C, 10, 200, 20}},
       "#05-45-123- ;#12-10-200- ,"},
      {"only SID", kSid, 1, {{0x103, 0, 0, 0}}, "#03- - - ,"},
      {"absent elevation value", all, 1, {{5, absent, 123, 38}}, "05- -123-38,"},
      {"none used", all, 0, {{5, 45, 123, 38}, {12, 10, 200, 20}}, "00-00-00-00,00-00-00-00,"},
      {"negative elevation", all, 1, {{7, -3, 9, 0}}, "07--03-09-00,"},
  };
  for (const SatCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore store;
    LogRecord fix = Fix();
    fix.Kind = kKindFixWithSats;
    fix.SatsUsed = static_cast<int16_t>(c.satsUsed);
    // SatCount tells the writer how many entries follow the fix.
    fix.SatCount = static_cast<uint8_t>(c.sats.size());
    store.Append(fix);
    for (size_t i = 0; i < c.sats.size(); ++i) {
      const auto& s = c.sats[i];
      // The last entry of the group gets kKindLastSatellite.
      store.Append(Entry(fix, i + 1 == c.sats.size() ? kKindLastSatellite : kKindSatellite, s[0],
                         s[1], s[2], s[3]));
    }
    // The TIME cell is empty: the masks leave out UTC.
    EXPECT_EQ(Body(store, Bare(), c.mask), std::string("\r\n ,") + c.cell);
  }
}

TEST(CsvWriter, SatelliteEntriesAreReadWithTheirFixEvenWithoutTheColumn) {
  RecordStore store;
  LogRecord fix = Fix(At(1, 0, 0));
  fix.Kind = kKindFixWithSats;
  fix.SatsUsed = 1;
  store.Append(fix);
  store.Append(Entry(fix, kKindSatellite, 0x101, 1, 2, 3));
  store.Append(Entry(fix, kKindLastSatellite, 2, 1, 2, 3));
  store.Append(Fix(At(1, 0, 1)));  // Kind 0 writes no SAT INFO cell at all
  ExportOptions o = Bare();
  o.Index = true;
  // Satellite entries add no lines and take no INDEX numbers: the two fixes are numbered 1 and 2.
  EXPECT_EQ(Body(store, o, kUtc), "\r\n1,2024/05/01 01:00:00,\r\n2,2024/05/01 01:00:01,");
  EXPECT_EQ(Body(store, o, kUtc | kSid | kEle | kAzi | kSnr),
            "\r\n1,2024/05/01 01:00:00,#01-01-02-03;02-01-02-03,\r\n2,2024/05/01 01:00:01,");
}

// An overwrite-mode log: the newest record sits in the middle of the store; output starts after
// it, wraps at the end and ends with it.
TEST(CsvWriter, RingOrderFromTheNewestRecordMark) {
  RecordStore store;
  store.Append(Fix(At(10, 0, 3)));
  LogRecord newest = Fix(At(10, 0, 4));
  newest.Kind = kKindFixWithSats;
  store.Append(newest);
  store.Append(Entry(newest, kKindLastSatellite, 0x109, 1, 2, 3));
  store.Append(Fix(At(10, 0, 1)));
  store.Append(Fix(At(10, 0, 2)));
  // The mark is the index of the first record written, here the 10:00:01 record at index 3. Output
  // then wraps to index 0 and ends with the 10:00:04 fix and its entry.
  store.SetNewestMark(3, At(10, 0, 4));
  ExportOptions o = Bare();
  o.Index = true;
  std::string out;
  const double last =
      CsvBody(store, o, {}, kUtc | kSid | kEle | kAzi | kSnr, store.NewestIndex(), false, out);
  EXPECT_EQ(out,
            "\r\n1,2024/05/01 10:00:01,"
            "\r\n2,2024/05/01 10:00:02,"
            "\r\n3,2024/05/01 10:00:03,"
            "\r\n4,2024/05/01 10:00:04,#09-01-02-03,");
  // CsvBody returns the time of the last record written.
  EXPECT_DOUBLE_EQ(last, At(10, 0, 4));

  // Plain order when the mark is 0.
  store.SetNewestMark(0, 0);
  out.clear();
  // A start index of 0 writes the records in store order.
  CsvBody(store, o, {}, kUtc, 0, false, out);
  EXPECT_EQ(out.substr(0, 26), "\r\n1,2024/05/01 10:00:03,\r\n");
}

TEST(CsvWriter, FirstRecordTimeSkipsRecordsWithoutTime) {
  RecordStore store;
  EXPECT_EQ(CsvFirstRecordTime(store), 0);
  store.Append(Fix(At(9, 0, 0)));
  store.Append(Fix(kNaN));
  store.Append(Fix(0));
  store.Append(Fix(At(8, 0, 0)));
  // Scanning from index 1 meets NaN, then 0, then 08:00, so 08:00 is the first real time.
  store.SetNewestMark(1, At(9, 0, 0));
  EXPECT_DOUBLE_EQ(CsvFirstRecordTime(store), At(8, 0, 0));
  store.SetNewestMark(0, 0);
  // From index 0, the 09:00 record comes first.
  EXPECT_DOUBLE_EQ(CsvFirstRecordTime(store), At(9, 0, 0));

  RecordStore timeless;
  timeless.Append(Fix(0));
  timeless.Append(Fix(kNaN));
  EXPECT_EQ(CsvFirstRecordTime(timeless), 0);
  std::string out;
  EXPECT_EQ(CsvBody(timeless, Bare(), {}, kUtc, 0, false, out), 0);  // last Time NaN gives 0
}

TEST(CsvWriter, BinaryModeLoggerTrackNumberAndAuxiliaryColumns) {
  CsvModel model;
  model.formatCode = 7;
  model.aux[0] = {"Temp", "%5.2F"};
  model.aux[1] = {"Raw", "2X"};
  model.aux[2] = {"Aux3", "4x"};
  const int32_t mask = kCsvTrackNumberBit | kUtc | kLat | kCsvAuxBit1 | (kCsvAuxBit1 << 1) |
                       (kCsvAuxBit1 << 2) | kDistance | kHeading;
  RecordStore store;
  LogRecord r = Fix();
  r.TrackNumber = 3;
  r.Aux[0] = 21.5;
  r.Aux[1] = 258;
  r.Aux[2] = kNaN;
  store.Append(r);
  // The second record has an absent Valid, and its TRACK NUMBER cell comes out empty.
  r.Valid = kAbsent16;
  store.Append(r);
  ExportOptions o = Bare();
  EXPECT_EQ(CsvHeaderLine(o, model, mask), "TRACK NUMBER,TIME,LATITUDE,Temp,Raw,Aux3,");
  // "%5.2F" prints 21.5 as "21.50", "2X" prints 258 as bytes "01 02", and the NaN Aux3 leaves its
  // cell empty.
  EXPECT_EQ(Body(store, o, mask, model),
            "\r\n3,2024/05/01 12:34:56,35.1234567,21.50,01 02,,"
            "\r\n,2024/05/01 12:34:56,35.1234567,21.50,01 02,,");
}

TEST(CsvWriter, ShowAsBytes) {
  // 258 is 0x0102. "X" prints the high byte first, "x" the low byte first.
  EXPECT_EQ(CsvShowAsBytes(258, "2X"), "01 02");
  EXPECT_EQ(CsvShowAsBytes(258, "2x"), "02 01");
  // A value is rounded half to even before it is split into bytes: 2.5 gives 02 and 3.5 gives 04.
  EXPECT_EQ(CsvShowAsBytes(2.5, "1x"), "02");  // halves to even
  EXPECT_EQ(CsvShowAsBytes(3.5, "1x"), "04");
  // -1 gives all bits set in every byte.
  EXPECT_EQ(CsvShowAsBytes(-1, "4X"), "FF FF FF FF");
}

TEST(CsvWriter, DecimalsSettingFallsBack) {
  // A value above the maximum of 8 gives the fallback 4. A non-number also falls back, and
  // surrounding spaces are ignored. "3", below the minimum of 4, gives the fallback 6.
  EXPECT_EQ(DecimalsSetting("12", 1, 8, 4), 4);
  EXPECT_EQ(DecimalsSetting("abc", 1, 8, 4), 4);
  EXPECT_EQ(DecimalsSetting(" 5 ", 1, 8, 4), 5);
  EXPECT_EQ(DecimalsSetting("3", 4, 8, 6), 6);
}

}  // namespace
}  // namespace quarnel
