// The filter-and-split stage and the KML/KMZ writers through --convert, on the real logger dumps:
// what each filter keeps against a count made over the plain CSV, tracks cut at a time gap, files
// cut at midnight of the output zone, and KML/KMZ read back by programs nobody here wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/track_files.h"
#include "export/csv_writer.h"
#include "export/save_plan.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/test_data.h"
#include "trackview/track_model.h"

#ifdef QUARNEL_WITH_LIBKML
#include <kml/dom.h>
#include <kml/engine.h>
#endif

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Fixed install paths: tests that need gpsbabel skip when it is absent, and the schema check is
// left out when xmllint is absent.
const std::string kGpsbabel = "/usr/bin/gpsbabel";
const std::string kXmllint = "/usr/bin/xmllint";
const std::string kGpxSchema = std::string(QUARNEL_SOURCE_DIR) + "/tests/data/gpx/gpx.xsd.gz";

// The whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline keeps empty cells between commas but drops a trailing empty one: "a,,b," gives {"a", "",
// "b"}. A missing cell then reads as absent from the row map.
std::vector<std::string> Split(const std::string& line, char at) {
  std::vector<std::string> cells;
  std::stringstream ss(line);
  for (std::string cell; std::getline(ss, cell, at);) cells.push_back(cell);
  return cells;
}

// A CSV file as rows of column name -> cell, and each row's text without its INDEX cell.
struct Csv {
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> lines;
};

// The first non-empty line is the header; every later line becomes a row keyed by those names.
Csv ReadCsv(const fs::path& p) {
  Csv csv;
  std::istringstream in(ReadAll(p));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    // A trailing CR is removed so Windows line ends do not stick to the last cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> cells = Split(line, ',');
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < names.size(); ++i) row[names[i]] = cells[i];
    csv.rows.push_back(row);
    // The text after the first comma drops INDEX, so a row of a filtered file compares equal to
    // the same row of the full file even when its INDEX differs.
    csv.lines.push_back(line.substr(line.find(',') + 1));
  }
  return csv;
}

// Seconds since 2000 of a CSV time cell "yyyy/mm/dd hh:nn:ss[.zzz]" (a plain calendar count).
double CsvSeconds(const std::string& cell) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  // Anything not giving all six fields, such as an empty TIME cell, returns -1.
  if (std::sscanf(cell.c_str(), "%d/%d/%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  // Gregorian day number: January and February count as months 10 and 11 of the year before, so a
  // leap day falls at the year's end. For 2000/01/01: a=1, yy=6799, mm=10, and jdn comes out at
  // 2451545, so that day gives 0 seconds.
  const int a = (14 - mo) / 12, yy = y + 4800 - a, mm = mo + 12 * a - 3;
  const long jdn = d + (153 * mm + 2) / 5 + 365L * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  // No zone is applied: the seconds follow the cell's own clock, whatever zone the file was
  // written in.
  return (jdn - 2451545) * 86400.0 + h * 3600 + mi * 60 + s;
}

fs::path DumpDir() {
  return test::TestDataDir() / "mtk";
}

class ExportStageTest : public ::testing::Test {
 protected:
  // One folder per test, emptied first so files left by an earlier run are not taken for output.
  ExportStageTest() {
    dir_ = fs::path(TempDir()) /
           ("quarnel_stage_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ExportStageTest() override { fs::remove_all(dir_); }

  // Converts a dump into a folder of its own; the files it wrote, sorted by name.
  std::vector<fs::path> Convert(const std::string& dump, const std::string& folder,
                                std::vector<std::string> extra, const std::string& ext) {
    const fs::path out = dir_ / folder;
    fs::create_directories(out);
    // The settings file named here is never created by this fixture, so every conversion runs with
    // default settings.
    std::vector<std::string> args{(DumpDir() / dump).string(), "--out", out.string(),
                                  (dir_ / "convert.ini").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunConvert(args);
    const std::string said = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Nothing kept is a failure of its own, with nothing written.
    EXPECT_EQ(status, said.find("No record passed") != std::string::npos ? 1 : 0) << said << err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ext) files.push_back(e.path());
    // Sorted by name; per-day file names start with their first record's time, so these come in
    // date order.
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path dir_;
};

// A missing or empty cell gives -1, which fails every filter predicate below: HDOP and PDOP must
// be at least 0, and speed at least 2.
double Cell(const std::map<std::string, std::string>& row, const std::string& name) {
  const auto it = row.find(name);
  return it == row.end() || it->second.empty() ? -1 : std::stod(it->second);
}

TEST_F(ExportStageTest, EachFilterKeepsWhatACountOverTheCsvKeeps) {
  if (!fs::exists(DumpDir() / "mtk_logger_m241.bin")) GTEST_SKIP() << "no logger dumps";
  using Row = std::map<std::string, std::string>;
  for (const char* dump : {"mtk_logger_m241.bin", "iBlue747_allfields.bin", "raw.bin"}) {
    SCOPED_TRACE(dump);
    const std::vector<fs::path> all = Convert(dump, std::string(dump) + "-all", {"--csv"}, ".csv");
    ASSERT_EQ(all.size(), 1u);
    const Csv full = ReadCsv(all[0]);
    ASSERT_GT(full.rows.size(), 10u);
    // The records one third and two thirds into the CSV bound the time filter; cutting the cells
    // to 19 characters drops the milliseconds the ISO arguments cannot carry.
    const double first = CsvSeconds(full.rows[full.rows.size() / 3].at("TIME"));
    const double last = CsvSeconds(full.rows[2 * full.rows.size() / 3].at("TIME"));
    const std::string from = full.rows[full.rows.size() / 3].at("TIME").substr(0, 19);
    const std::string to = full.rows[2 * full.rows.size() / 3].at("TIME").substr(0, 19);
    // "2008/01/27 13:03:23" becomes "2008-01-27T13:03:23".
    const auto toIso = [](std::string t) {
      t[4] = t[7] = '-';
      t[10] = 'T';
      return t;
    };
    // std::stoi reads only the leading number of the cell; a missing or empty cell gives -1, which
    // is "unknown".
    const auto used = [](const Row& r) {
      const auto it = r.find("NSAT (USED/VIEW)");
      return it == r.end() || it->second.empty() ? -1 : std::stoi(it->second);
    };
    struct Case {
      std::vector<std::string> args;
      std::function<bool(const Row&)> keeps;
    };
    const std::vector<Case> cases = {
        {{"--max-hdop", "1.2"},
         [](const Row& r) { return Cell(r, "HDOP") >= 0 && Cell(r, "HDOP") <= 1.2; }},
        {{"--max-pdop", "2"},
         [](const Row& r) { return Cell(r, "PDOP") >= 0 && Cell(r, "PDOP") <= 2; }},
        {{"--min-sats", "7"}, [&](const Row& r) { return used(r) >= 7; }},
        {{"--fix", "3d"},
         [&](const Row& r) {
           // A 3D fix here is an SPS row whose used count is unknown or at least four; a count of
           // 0 or of one to three does not pass.
           return r.count("VALID") && r.at("VALID") == "SPS" && used(r) != 0 &&
                  (used(r) < 0 || used(r) >= 4);
         }},
        {{"--min-speed", "2", "--max-speed", "30"},
         [](const Row& r) { return Cell(r, "SPEED") >= 2 && Cell(r, "SPEED") <= 30; }},
        {{"--from", toIso(from), "--to", toIso(to)},
         [&](const Row& r) {
           // The start is inclusive and the end exclusive, both floored to whole seconds: with
           // last at 47003.250, a record at 47003.250 is left out because it is not below 47003.
           const double t = CsvSeconds(r.at("TIME"));
           return t >= std::floor(first) && t < std::floor(last);
         }},
    };
    // Numbers each case's folder, so every conversion writes into a fresh one.
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0]);
      std::vector<std::string> args = c.args;
      args.push_back("--csv");
      const std::vector<fs::path> got =
          Convert(dump, std::string(dump) + std::to_string(++n), args, ".csv");
      std::vector<std::string> expected;
      for (size_t i = 0; i < full.rows.size(); ++i)
        if (c.keeps(full.rows[i])) expected.push_back(full.lines[i]);
      // No row passes: the conversion must have written no file at all.
      if (expected.empty()) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      ASSERT_EQ(got.size(), 1u);
      // The same rows in the same order, compared without their INDEX cells.
      EXPECT_EQ(ReadCsv(got[0]).lines, expected);
    }
  }
}

TEST_F(ExportStageTest, ATimeGapGivesOneValidGpxTrackPerGap) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  for (const char* gap : {"5m", "60s"}) {
    SCOPED_TRACE(gap);
    const std::string folder = std::string("gap") + gap;
    // --csv alongside --gpx gives a CSV with the same stem, so the expected track count is made
    // from the same conversion's own rows.
    const auto gpx =
        Convert("mtk_logger.bin", folder, {"--gpx", "--csv", "--split-gap", gap}, ".gpx");
    ASSERT_EQ(gpx.size(), 1u);
    const Csv csv = ReadCsv(fs::path(gpx[0]).replace_extension(".csv"));
    const double limit = std::string(gap) == "5m" ? 300 : 60;
    int expected = 0;
    double previous = -1;
    for (const auto& row : csv.rows) {
      // Rows without a position are skipped: they neither start a track nor move the previous
      // time.
      if (row.at("LATITUDE").empty()) continue;
      const double t = CsvSeconds(row.at("TIME"));
      // A track starts at the first positioned row, after a gap above the limit, or when the time
      // goes back. With 60s and times 0, 30 and 100, the step of 70 starts a second track; a step
      // of exactly 60 does not.
      if (previous < 0 || t - previous > limit || t < previous) ++expected;
      previous = t;
    }
    const std::string text = ReadAll(gpx[0]);
    int tracks = 0;
    for (size_t p = text.find("<trk>"); p != std::string::npos; p = text.find("<trk>", p + 1))
      ++tracks;
    EXPECT_EQ(tracks, expected);
    // The dump must hold at least one such gap, or the count would not test splitting.
    EXPECT_GT(tracks, 1);
    if (FileExists(kXmllint)) {
      const int pid = StartProgram(kXmllint, {"--noout", "--schema", kGpxSchema, gpx[0].string()});
      ASSERT_GT(pid, 0);
      EXPECT_EQ(WaitProgram(pid), 0) << "not valid GPX 1.1";
    }
  }
}

TEST_F(ExportStageTest, PerDayFilesSplitAtMidnightOfTheChosenZone) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  const auto utc = Convert("mtk_logger.bin", "utc", {"--csv"}, ".csv");
  ASSERT_EQ(utc.size(), 1u);
  const Csv full = ReadCsv(utc[0]);
  // The day of each record at +09:00, counted from the UTC file.
  std::map<std::string, size_t> perDay;
  for (const auto& row : full.rows) {
    // Rows whose time plus nine hours stays on the UTC date are keyed by that date, the rest by
    // "next:" and the date. Since "2008/..." sorts before "next:...", begin() is the first day at
    // +09:00 and rbegin() the second. For example, 13:03:23 UTC is 22:03:23 the same day, but
    // 15:30 UTC is already 00:30 the next.
    const double t = CsvSeconds(row.at("TIME")) + 9 * 3600;
    const long day = static_cast<long>(std::floor(t / 86400));
    const bool sameDay = day == static_cast<long>(std::floor(CsvSeconds(row.at("TIME")) / 86400));
    perDay[sameDay ? row.at("TIME").substr(0, 10) : "next:" + row.at("TIME").substr(0, 10)]++;
  }
  ASSERT_EQ(perDay.size(), 2u) << "the log should span midnight at +09:00";

  const auto days =
      Convert("mtk_logger.bin", "jst", {"--csv", "--per-day", "--tz", "+09:00"}, ".csv");
  ASSERT_EQ(days.size(), 2u);
  EXPECT_NE(days[0].filename().string().find("_2008-01-27.csv"), std::string::npos) << days[0];
  EXPECT_NE(days[1].filename().string().find("_2008-01-28.csv"), std::string::npos) << days[1];
  // The files are named by the first record's time at +09:00 (13:03:23 UTC is 22:03:23 there).
  EXPECT_EQ(days[0].filename().string().substr(0, 19), "2008-01-27_22-03-23");
  size_t total = 0;
  for (size_t i = 0; i < days.size(); ++i) {
    const Csv part = ReadCsv(days[i]);
    const std::string day = i == 0 ? "2008/01/27" : "2008/01/28";
    // Per-day files write their times at +09:00, so each file's TIME cells all carry its own date.
    for (const auto& row : part.rows) EXPECT_EQ(row.at("TIME").substr(0, 10), day);
    EXPECT_EQ(part.rows.size(), i == 0 ? perDay.begin()->second : perDay.rbegin()->second);
    total += part.rows.size();
  }
  // No row is lost or written twice across the two files.
  EXPECT_EQ(total, full.rows.size());
}

// The track view's selection through the stage: a dragged time range, ticked tracks and ticked
// days keep exactly the rows of the plain CSV (--convert) whose times a count over it finds in
// the range, the track's span, or the days left ticked (at +09:00).
TEST_F(ExportStageTest, TheTrackViewsSelectionKeepsWhatACountOverTheCsvKeeps) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  for (const char* dump : {"mtk_logger.bin", "mtk_logger_m241_multiple_tracks.bin"}) {
    SCOPED_TRACE(dump);
    const auto all = Convert(dump, std::string(dump) + "-all", {"--csv"}, ".csv");
    ASSERT_EQ(all.size(), 1u);
    const Csv full = ReadCsv(all[0]);
    RecordStore store;
    std::string error;
    // The track view reads the dump itself, apart from the conversion, and builds its model from
    // that store.
    ASSERT_TRUE(ReadTrackFile((DumpDir() / dump).string(), {}, store, error)) << error;
    // The zone as a fraction of a day: 9/24 = 0.375 days is +09:00.
    const double zone = 9.0 / 24;
    const TrackModel model = BuildTrackModel(store, {zone});
    ASSERT_GT(model.points.size(), 10u);
    // CSV seconds (since 2000-01-01) of a time in days since 1899-12-30.
    const double epoch = EncodeDateTime({2000, 1, 1, 0, 0, 0, 0});
    const auto seconds = [&](double days) {
      // Days are turned into seconds since 2000 and rounded to whole milliseconds, so 0.5 days
      // after the epoch gives exactly 43200.000 despite floating-point noise.
      return std::round((days - epoch) * 86400 * 1000) / 1000;
    };
    // A row's identity without INDEX; the set also lets the check at the end find duplicate rows.
    const auto key = [](const std::map<std::string, std::string>& r) {
      return r.at("TIME") + "," + r.at("LATITUDE") + "," + r.at("LONGITUDE");
    };

    struct Case {
      std::string what;
      TrackSelection sel;
      std::function<bool(double csvSeconds)> keeps;
    };
    std::vector<Case> cases;
    TrackSelection range;
    range.fromUtc = model.points[model.points.size() / 3].time;
    range.toUtc = model.points[2 * model.points.size() / 3].time;
    // Both ends of the dragged range are inclusive, unlike the --from/--to filter above.
    cases.push_back({"range", range, [=](double t) {
                       return t >= seconds(range.fromUtc) && t <= seconds(range.toUtc);
                     }});
    // The track and day cases are added only when the model has more than one of each; at least
    // two cases are then required.
    if (model.tracks.size() > 1) {
      TrackSelection last;
      last.tracks.assign(model.tracks.size(), false);
      last.tracks.back() = true;
      const TrackPart t = model.tracks.back();
      cases.push_back({"last track", last, [=](double s) {
                         return s >= seconds(t.startUtc) && s <= seconds(t.endUtc);
                       }});
    }
    if (model.days.size() > 1) {
      TrackSelection firstDay;
      firstDay.days.assign(model.days.size(), false);
      firstDay.days.front() = true;
      const double day = model.days.front().dayNumber;
      cases.push_back({"first day at +09:00", firstDay, [=](double s) {
                         // day minus epoch is the day count since 2000, the same scale as floor((s
                         // + 9 h) / 86400) for a record's day at +09:00.
                         return std::floor((s + 9 * 3600) / 86400) == day - epoch;
                       }});
    }
    EXPECT_GE(cases.size(), 2u) << "the dump should have several tracks or days";

    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::set<std::string> expected;
      for (const auto& row : full.rows)
        if (c.keeps(CsvSeconds(row.at("TIME")))) expected.insert(key(row));
      ASSERT_FALSE(expected.empty());
      // Each selection must keep some rows but not all, so it really filters.
      ASSERT_LT(expected.size(), full.rows.size());
      ExportOptions options;
      options.Split.chosen = ChosenRecords(model, c.sel, store);
      // The chosen records go through the save stage's split, which must give back a single part.
      const std::vector<ExportPart> parts = SplitForSave(store, options, false);
      ASSERT_EQ(parts.size(), 1u);
      const fs::path saved = dir_ / (std::string(dump) + "-" + c.what + ".csv");
      // The part is written as CSV with a default model and the dump's last log mask, giving the
      // same columns and row text as the plain conversion.
      std::ofstream(saved, std::ios::binary) << WriteCsv(parts[0].Records(), options, CsvModel{},
                                                         LatestLogMask(ReadAll(DumpDir() / dump)));
      std::set<std::string> got;
      const Csv kept = ReadCsv(saved);
      for (const auto& row : kept.rows) got.insert(key(row));
      // No two kept rows share time and position.
      EXPECT_EQ(kept.rows.size(), got.size());
      EXPECT_EQ(got, expected);
    }
  }
}

struct Point {
  double lat, lon;
  std::string time;  // "yyyy/mm/dd hh:nn:ss", UTC
};

// gpsbabel's points of a KML file's tracks.
std::vector<Point> BabelKmlPoints(const fs::path& kml, const fs::path& out) {
  const int pid = StartProgram(
      kGpsbabel, {"-t", "-i", "kml", "-f", kml.string(), "-o", "unicsv", "-F", out.string()});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(WaitProgram(pid), 0) << kml;
  std::vector<Point> points;
  std::istringstream lines(ReadAll(out));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // A trailing CR is removed before the cells are split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> cells = Split(line, ',');
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < names.size(); ++i) row[names[i]] = cells[i];
    // Time is cut to eight characters, dropping fractional seconds, to match the 19-character CSV
    // time it is compared with.
    points.push_back({std::stod(row["Latitude"]), std::stod(row["Longitude"]),
                      row["Date"] + " " + row["Time"].substr(0, 8)});
  }
  return points;
}

TEST_F(ExportStageTest, KmlAndKmzReadBackAsTheCsvsPointsAndTimes) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  if (!FileExists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  for (const char* dump : {"mtk_logger.bin", "mtk_logger_m241.bin", "iBlue747_allfields.bin",
                           "mtk_logger_gp245.bin", "mtk_logger_m241_multiple_tracks.bin"}) {
    for (const char* tz : {"UTC", "+09:00"}) {
      SCOPED_TRACE(std::string(dump) + " " + tz);
      // Separate folders per zone, so the two runs never share file names.
      const std::string folder = std::string(dump) + (tz[0] == '+' ? "-jst" : "-utc");
      // --per-track may write several KML files; they come back sorted by name.
      const auto kml = Convert(dump, folder, {"--kml", "--kmz", "--tz", tz, "--per-track"}, ".kml");
      // The plain UTC CSV of the same dump is the reference for every point and time.
      const auto utcCsv = Convert(dump, folder + "-csv", {"--csv"}, ".csv");
      ASSERT_FALSE(kml.empty());
      ASSERT_EQ(utcCsv.size(), 1u);
      // The CSV's positioned fixes, with times in UTC as gpsbabel gives them (no milliseconds).
      std::vector<Point> expected;
      for (const auto& row : ReadCsv(utcCsv[0]).rows) {
        // Only positioned rows, since gpsbabel yields only points with coordinates.
        if (row.at("LATITUDE").empty()) continue;
        expected.push_back({std::stod(row.at("LATITUDE")), std::stod(row.at("LONGITUDE")),
                            row.at("TIME").substr(0, 19)});
      }
      std::vector<Point> got;
      // The files' points joined in name order must match the CSV row by row, so file names must
      // order the tracks by time.
      for (const fs::path& file : kml) {
        const auto points = BabelKmlPoints(file, fs::path(file).replace_extension(".babel.csv"));
        got.insert(got.end(), points.begin(), points.end());
        const std::string text = ReadAll(file);
        if (tz[0] == '+') {
          // At +09:00 no time stamp may carry a Z suffix; gpsbabel still reports UTC, so the equal
          // times checked below show the offset was written correctly.
          EXPECT_EQ(text.find("Z</when>"), std::string::npos);
        }
#ifdef QUARNEL_WITH_LIBKML
        std::string errors;
        EXPECT_TRUE(kmldom::Parse(text, &errors)) << errors;
        EXPECT_EQ(errors, "");
        // The KMZ beside it holds the same document.
        kmlengine::KmzFilePtr kmz =
            kmlengine::KmzFile::OpenFromString(ReadAll(fs::path(file).replace_extension(".kmz")));
        ASSERT_TRUE(kmz);
        std::string inside;
        ASSERT_TRUE(kmz->ReadKml(&inside));
        // The KMZ's document must be byte for byte the KML written beside it.
        EXPECT_TRUE(inside == text);
#endif
      }
      // unicsv prints 6 decimals, the CSV 7: one step apart at most.
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // One step of the six decimals unicsv prints, with a small margin for rounding.
        EXPECT_NEAR(got[i].lat, expected[i].lat, 1.01e-6);
        EXPECT_NEAR(got[i].lon, expected[i].lon, 1.01e-6);
        EXPECT_EQ(got[i].time, expected[i].time);
      }
    }
  }
}

}  // namespace
}  // namespace quarnel
