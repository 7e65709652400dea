// Offline conversion of saved log images and MTK flash dumps.
#include "app/convert.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/gps_models.h"
#include "download/download_rig.h"
#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/log_decoder.h"
#include "export/log_saver.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

const std::string kGpsbabel = "/usr/bin/gpsbabel";
const std::string kXmllint = "/usr/bin/xmllint";
const std::string kGpxSchema = std::string(QUARNEL_SOURCE_DIR) + "/tests/data/gpx/gpx.xsd.gz";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh output folder with a settings file of defaults (never created by the conversion).
class ConvertTest : public ::testing::Test {
 protected:
  ConvertTest() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::path(TempDir()) / ("quarnel_convert_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ini_ = (dir_ / "convert.ini").string();
  }
  ~ConvertTest() override { fs::remove_all(dir_); }

  // Runs the conversion into a sub-folder of its own; stderr is kept in err_.
  int Convert(const std::string& image, std::vector<std::string> extra, fs::path& out) {
    out = dir_ / fs::path(image).stem();
    fs::create_directories(out);
    std::vector<std::string> args{image, "--out", out.string(), ini_};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // Runs --convert with `args`, its output kept in out_ and err_.
  int Run(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = RunConvert(args);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }
  static fs::path Only(const fs::path& folder, const std::string& ext) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() != ext) continue;
      EXPECT_TRUE(found.empty()) << "two " << ext << " files";
      found = e.path();
    }
    return found;
  }

  fs::path dir_;
  std::string ini_;
  std::string out_, err_;
};

struct Dump {
  const char* bin;
  const char* key;  // model recognised from the image ("" standard)
  uint32_t mask;    // the mask the logger used last
  const char* babelFormat;
  int waypoints;  // button-marked records: the waypoints of gpsbabel's reference GPX
};
const Dump kDumps[] = {
    {"mtk_logger.bin", "", 0x000E107F, "mtk-bin", 4},
    {"iBlue747_allfields.bin", "", 0x800FFFFF, "mtk-bin", 0},
    {"mtk_logger_m241.bin", "01017-00D", 0x80021EBF, "m241-bin", 7},
    {"raw.bin", "01017-00D", 0x800A147F, "m241-bin", 0},
    {"mtk_logger_m241_multiple_tracks.bin", "GR241", 0x8800003D, "m241-bin", 0},
    {"mtk_logger_gp245.bin", "GR-245", 0x8800003D, "m241-bin", 0},
    // Three waypoint texts, one of them right after a type-4 setting marker.
    {"HoluxGPSport.bin", "GR-245", 0x8800003D, "m241-bin", 3},
};

fs::path DumpDir() {
  return test::TestDataDir() / "mtk";
}

TEST(ConvertImage, RecognisesTheModelAndTheLastMask) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  for (const Dump& d : kDumps) {
    SCOPED_TRACE(d.bin);
    const std::string image = ReadAll(DumpDir() / d.bin);
    EXPECT_TRUE(LooksLikeMtkLog(image));
    EXPECT_EQ(GuessModelKey(image), d.key);
    EXPECT_EQ(static_cast<uint32_t>(LatestLogMask(image)), d.mask);
  }
  EXPECT_FALSE(LooksLikeMtkLog(std::string(0x20000, '\xFF')));
  EXPECT_FALSE(LooksLikeMtkLog("*"));
}

// Decodes a dump as the download hands it over, with the model the conversion chose.
RecordStore DecodeAsDownload(const std::string& bytes, const GpsModel& model, uint32_t mask) {
  RecordStore store;
  LogDecoder dec(store);
  DecoderOptions o;
  o.formatCode = model.formatCode;
  o.holuxDecoding = PropertiesOfFormat(model.formatCode).holuxLayout;
  o.recordCount = 1 << 30;
  o.loggerFormat = mask;
  dec.StartDownload(o, RealClock().NowUtc());
  dec.DecodeImage(AsLogBytes(bytes));
  dec.FinishDownload();
  return store;
}

TEST_F(ConvertTest, CsvEqualsTheDecodersOwnForEveryDump) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  GpsModelCatalogue catalogue;
  for (const Dump& d : kDumps) {
    SCOPED_TRACE(d.bin);
    fs::path out;
    ASSERT_EQ(Convert((DumpDir() / d.bin).string(), {"--csv"}, out), 0) << err_;
    const fs::path csv = Only(out, ".csv");
    ASSERT_FALSE(csv.empty());
    EXPECT_TRUE(Only(out, ".gpx").empty());

    GpsModel model;
    if (*d.key) model = ParseGpsModel(*catalogue.FindRow(d.key));
    const RecordStore store = DecodeAsDownload(ReadAll(DumpDir() / d.bin), model, d.mask);
    ASSERT_GT(store.Count(), 0u);
    CsvModel m;
    m.name = model.name;
    m.formatCode = model.formatCode;
    for (int i = 0; i < 4; ++i)
      m.aux[static_cast<size_t>(i)] = {"Aux" + std::to_string(i + 1), "%1.0F"};
    ExportOptions options;
    options.LatLonDecimal = 7;
    const std::string expected = WriteCsv(store, options, m, static_cast<int32_t>(d.mask));
    const std::string got = ReadAll(csv);
    EXPECT_TRUE(got == expected) << got.substr(0, 300) << "\n---\n" << expected.substr(0, 300);
  }
}

// Runs gpsbabel to unicsv and returns its rows as column name -> value.
std::vector<std::map<std::string, std::string>> Babel(const std::string& format, const fs::path& in,
                                                      const fs::path& out) {
  const int pid = StartProgram(
      kGpsbabel, {"-t", "-i", format, "-f", in.string(), "-o", "unicsv", "-F", out.string()});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(WaitProgram(pid), 0) << format << " " << in;
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(ReadAll(out));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) cells.push_back(cell);
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < names.size(); ++i) row[names[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ConvertTest, GpxIsValidAndReadsBackAsTheSamePointsAsTheDump) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  if (!FileExists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  for (const Dump& d : kDumps) {
    SCOPED_TRACE(d.bin);
    fs::path out;
    ASSERT_EQ(Convert((DumpDir() / d.bin).string(), {"--gpx"}, out), 0) << err_;
    const fs::path gpx = Only(out, ".gpx");
    ASSERT_FALSE(gpx.empty());
    const std::string text = ReadAll(gpx);
    int waypoints = 0;
    for (size_t p = text.find("<wpt "); p != std::string::npos; p = text.find("<wpt ", p + 1))
      ++waypoints;
    EXPECT_EQ(waypoints, d.waypoints);
    if (FileExists(kXmllint)) {
      const int pid = StartProgram(kXmllint, {"--noout", "--schema", kGpxSchema, gpx.string()});
      ASSERT_GT(pid, 0);
      EXPECT_EQ(WaitProgram(pid), 0) << "not valid GPX 1.1";
    }
    const auto mine = Babel("gpx", gpx, out / "mine.csv");
    const auto theirs = Babel(d.babelFormat, DumpDir() / d.bin, out / "theirs.csv");
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(i);
      // Speed and course travel in <extensions>, which gpsbabel does not read back. unicsv
      // rounds positions to 6 decimals and heights to 1: both sides are rounded once more
      // from their own texts, so they may differ by one step there.
      for (const char* column : {"Date", "Time", "FIX", "HDOP", "VDOP", "PDOP", "Satellites"}) {
        const auto t = theirs[i].find(column);
        if (t == theirs[i].end()) continue;
        const auto m = mine[i].find(column);
        ASSERT_NE(m, mine[i].end()) << column;
        std::string expected = t->second;
        // A fix from fewer than four satellites is two-dimensional; gpsbabel says "3d" for
        // every SPS fix.
        if (std::string(column) == "FIX" && expected == "\"3d\"" && theirs[i].count("Satellites") &&
            std::stoi(theirs[i].at("Satellites")) < 4)
          expected = "\"2d\"";
        EXPECT_EQ(m->second, expected) << column;
      }
      const std::pair<const char*, double> rounded[] = {
          {"Latitude", 1e-6}, {"Longitude", 1e-6}, {"Altitude", 0.1}};
      for (const auto& [column, step] : rounded) {
        if (!theirs[i].count(column)) continue;
        ASSERT_TRUE(mine[i].count(column)) << column;
        EXPECT_NEAR(std::stod(mine[i].at(column)), std::stod(theirs[i].at(column)), step * 1.01)
            << column;
      }
    }
  }
}

// A download from the virtual logger saves CSV and the raw image; converting that image
// offline writes the same CSV, byte for byte.
TEST_F(ConvertTest, CsvEqualsWhatADownloadOfTheSameLogSaved) {
  for (const int formatCode : {0, 1}) {
    SCOPED_TRACE(formatCode);
    sim::LoggerOptions o;
    o.formatCode = formatCode;
    o.flashMiB = 2;
    o.logging = false;
    o.prefillRecords = 4000;
    test::DownloadRig r(o);
    // The model the detection named (the conversion recognises it from the log's texts).
    if (formatCode == 1)
      r.rig.state.GpsDisplayName = ParseGpsModel(*GpsModelCatalogue().FindRow("01017-00D")).name;
    const fs::path saved = dir_ / ("saved" + std::to_string(formatCode));
    fs::create_directories(saved);
    r.settings.SaveFolder = saved.string();
    LogSaver saver(r.rig.svc);
    saver.rawImage = [&r] { return std::string_view(r.download.engine.RawImage().Bytes()); };
    ASSERT_TRUE(r.Download());
    r.rig.state.ScanAndDownload = true;
    saver.Save();
    const fs::path bin = Only(saved, ".bin"), csv = Only(saved, ".csv");
    ASSERT_FALSE(bin.empty());
    ASSERT_FALSE(csv.empty());

    fs::path out;
    // Each log into a folder of its own (the two logs may give the same name).
    fs::remove_all(dir_ / bin.stem());
    ASSERT_EQ(Convert(bin.string(), {"--csv"}, out), 0) << err_;
    const fs::path converted = Only(out, ".csv");
    EXPECT_EQ(converted.filename(), csv.filename());
    const std::string want = ReadAll(csv), got = ReadAll(converted);
    EXPECT_TRUE(got == want) << got.substr(0, 400) << "\n---\n" << want.substr(0, 400);
  }
}

TEST_F(ConvertTest, AFileThatIsNoMtkLogIsRefused) {
  const fs::path text = dir_ / "notes.bin";
  std::ofstream(text, std::ios::binary) << std::string(70000, 'x');
  fs::path out;
  EXPECT_EQ(Convert(text.string(), {"--csv"}, out), 1);
  EXPECT_NE(err_.find("not an MTK logger log"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_empty(out));

  EXPECT_EQ(Convert((dir_ / "missing.bin").string(), {}, out), 1);
  EXPECT_NE(err_.find("cannot read"), std::string::npos) << err_;
  EXPECT_EQ(Convert(text.string(), {"--bogus"}, out), 2);
}

TEST_F(ConvertTest, ModelKeyChoosesTheVariantAndUnknownKeysAreRefused) {
  if (!fs::exists(DumpDir() / "mtk_logger_gp245.bin")) GTEST_SKIP() << "no logger dumps";
  fs::path out;
  // Read as a standard logger, the Holux records do not pass the checks.
  EXPECT_EQ(
      Convert((DumpDir() / "mtk_logger_gp245.bin").string(), {"--model", "AXN", "--csv"}, out), 1);
  EXPECT_NE(err_.find("no valid data"), std::string::npos) << err_;
  EXPECT_EQ(Convert((DumpDir() / "mtk_logger_gp245.bin").string(), {"--model", "NoSuch"}, out), 2);
  EXPECT_EQ(
      Convert((DumpDir() / "mtk_logger_gp245.bin").string(), {"--model", "gr-245", "--nmea"}, out),
      0)
      << err_;
  EXPECT_FALSE(Only(out, ".nmea").empty());
  EXPECT_NE(out_.find("GPSport 245"), std::string::npos) << out_;
}

TEST_F(ConvertTest, OutFolderIsCreatedAndFailuresGiveTheSystemsReason) {
  if (!fs::exists(DumpDir() / "mtk_logger_gp245.bin")) GTEST_SKIP() << "no logger dumps";
  const std::string image = (DumpDir() / "mtk_logger_gp245.bin").string();
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), image);
    args.push_back(ini_);
    return Run(args);
  };
  // A missing folder, parents included, is created.
  const fs::path missing = dir_ / "new" / "folder";
  ASSERT_EQ(run({"--csv", "--out", missing.string()}), 0) << err_;
  const fs::path csv = Only(missing, ".csv");
  ASSERT_FALSE(csv.empty());

  EXPECT_EQ(run({"--csv", "--out", ""}), 2);
  EXPECT_NE(err_.find("--out needs a folder name"), std::string::npos) << err_;

  // A folder that cannot be made: a file stands in the way.
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_EQ(run({"--csv", "--out", (dir_ / "plain" / "sub").string()}), 1);
  EXPECT_NE(err_.find("cannot create the folder"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Not a directory"), std::string::npos) << err_;

  // A file that cannot be written: the folder takes no new files.
  EXPECT_EQ(run({"--csv", "--out", "/proc/self"}), 1);
  EXPECT_NE(err_.find("cannot write /proc/self/"), std::string::npos) << err_;
  EXPECT_NE(err_.find(".csv: No such file or directory"), std::string::npos) << err_;
}

// Nothing on disk is replaced: the complete CSV of a log stays when a part of the same log (an
// image with unread ranges) is converted into its folder, and again when the whole image is
// converted a second time; even a folder with the name counts as taken.
TEST_F(ConvertTest, ExistingFilesAreNeverReplaced) {
  if (!fs::exists(DumpDir() / "mtk_logger_m241_multiple_tracks.bin"))
    GTEST_SKIP() << "no logger dumps";
  const fs::path out = dir_ / "out";
  auto run = [&](const fs::path& image) {
    return Run({image.string(), "--csv", "--out", out.string(), ini_});
  };
  ASSERT_EQ(run(DumpDir() / "mtk_logger_m241_multiple_tracks.bin"), 0) << err_;
  const fs::path complete = Only(out, ".csv");
  const std::string name = complete.stem().string();
  const std::string whole = ReadAll(complete);

  // The same log with a range that could not be read, listed beside the image.
  std::string partial = ReadAll(DumpDir() / "mtk_logger_m241_multiple_tracks.bin");
  std::fill(partial.begin() + 0x10400, partial.begin() + 0x20000, '\0');
  const fs::path image = dir_ / "partial.bin";
  std::ofstream(image, std::ios::binary) << partial;
  std::ofstream(image.string() + ".holes") << "0x010400-0x01FFFF\n";
  ASSERT_EQ(run(image), 0) << err_;
  EXPECT_NE(out_.find("could not be read: 0x010400-0x01FFFF"), std::string::npos) << out_;
  EXPECT_TRUE(fs::exists(out / (name + "-incomplete.csv")));
  ASSERT_EQ(run(image), 0) << err_;
  EXPECT_TRUE(fs::exists(out / (name + "-incomplete-2.csv")));

  ASSERT_EQ(run(DumpDir() / "mtk_logger_m241_multiple_tracks.bin"), 0) << err_;
  EXPECT_NE(out_.find("Files named " + name + " exist already; writing " + name + "-2 instead."),
            std::string::npos)
      << out_;
  EXPECT_EQ(ReadAll(out / (name + "-2.csv")), whole);
  fs::create_directory(out / (name + "-3.csv"));
  ASSERT_EQ(run(DumpDir() / "mtk_logger_m241_multiple_tracks.bin"), 0) << err_;
  EXPECT_EQ(ReadAll(out / (name + "-4.csv")), whole);
  EXPECT_EQ(ReadAll(complete), whole);
}

// What is not a regular file of a log's size is refused at once, before it is read, as image and
// as list of unread ranges; a list that is no list is refused and its text shown harmless.
TEST_F(ConvertTest, OddInputFilesAreRefusedAtOnce) {
  if (!fs::exists(DumpDir() / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  const fs::path fifo = dir_ / "fifo.bin", sparse = dir_ / "sparse.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(sparse, std::ios::binary) << "x";
  fs::resize_file(sparse, uint64_t{2} << 30);
  const fs::path image = dir_ / "log.bin";
  fs::copy_file(DumpDir() / "mtk_logger.bin", image);
  struct Case {
    const char* name;
    std::string image;
    std::function<void()> holes;  // makes log.bin.holes
    const char* message;
  };
  const std::string holes = image.string() + ".holes";
  const std::vector<Case> cases = {
      {"fifo image", fifo.string(), {}, ": it is not a regular file"},
      {"device image", "/dev/zero", {}, "cannot read /dev/zero: it is not a regular file"},
      {"sparse image", sparse.string(), {}, ": it is larger than 16842752 bytes (2147483648)"},
      {"fifo holes", image.string(), [&] { ASSERT_EQ(mkfifo(holes.c_str(), 0600), 0); },
       "cannot read the list of unread ranges"},
      {"sparse holes", image.string(),
       [&] {
         std::ofstream(holes) << "0x000000-0x0000FF\n";
         fs::resize_file(holes, uint64_t{2} << 30);
       },
       "larger than 16842752 bytes"},
      {"escapes in holes", image.string(),
       [&] { std::ofstream(holes) << "0x000000-0x0000FF\n\x1B]0;owned\x07\n"; },
       "line 2 (\\x1B]0;owned\\x07) is not a range 0xFIRST-0xLAST"},
      {"holes past the image", image.string(),
       [&] { std::ofstream(holes) << "0x000000-0xFFFFFF\n"; }, "lies outside the image"},
  };
  for (const Case& c : cases) {
    fs::remove(holes);
    if (c.holes) c.holes();
    fs::path out;
    EXPECT_EQ(Convert(c.image, {"--csv"}, out), 1) << c.name;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.name << ": " << err_;
    EXPECT_EQ(err_.find('\x1B'), std::string::npos) << c.name;
    EXPECT_TRUE(fs::is_empty(out)) << c.name;
  }
}

TEST(ConvertText, ControlCharactersAreEscaped) {
  EXPECT_EQ(Printable("plain/\xE6\x97\xA5 name.bin"), "plain/\xE6\x97\xA5 name.bin");
  EXPECT_EQ(Printable("a\x1B[2Jb\r\n\x7F\xC2\x9B"), "a\\x1B[2Jb\\x0D\\x0A\\x7F\\xC2\\x9B");
}

// HoluxGPSport.bin is the first 4,544 bytes of a GPSport 245's flash; the other dumps are whole.
TEST_F(ConvertTest, AnImageThatEndsInsideASectorNamesItsCounts) {
  if (!fs::exists(DumpDir() / "HoluxGPSport.bin")) GTEST_SKIP() << "no logger dumps";
  for (const Dump& d : kDumps) {
    SCOPED_TRACE(d.bin);
    fs::path out;
    ASSERT_EQ(Convert((DumpDir() / d.bin).string(), {"--csv"}, out), 0) << err_;
    const bool excerpt = std::string(d.bin) == "HoluxGPSport.bin";
    EXPECT_EQ(out_.find("The image ends 4,544 bytes into sector 0 (0x000000), whose header "
                        "announces 3,159 records; 181 were decoded.") != std::string::npos,
              excerpt)
        << out_;
    EXPECT_EQ(out_.find("The image ends") != std::string::npos, excerpt) << out_;
  }
}

}  // namespace
}  // namespace quarnel
