// The raw log image of a download: the flash bytes as read, saved as ".bin" beside the other
// files, byte for byte the logger's flash up to the end of what was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "download/download_rig.h"
#include "download/raw_log_image.h"
#include "export/log_saver.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A download from the virtual logger, then an automatic-mode save into a fresh folder.
struct SavedDownload {
  explicit SavedDownload(const sim::LoggerOptions& o, int blockItem = 6) : r(o) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = fs::path(TempDir()) / ("quarnel_raw_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    r.settings.SaveFolder = dir.string();
    saver.rawImage = [this] { return std::string_view(r.download.engine.RawImage().Bytes()); };
    r.rig.main["ComboBoxBlocks"].SetItemIndex(blockItem);
  }
  ~SavedDownload() { fs::remove_all(dir); }

  bool DownloadAndSave() {
    if (!r.Download()) return false;
    r.rig.state.ScanAndDownload = true;
    saver.Save();
    return !saver.SavedFileName().empty();
  }
  fs::path File(const std::string& ext) const {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ext) return e.path();
    return {};
  }

  DownloadRig r;
  LogSaver saver{r.rig.svc};
  fs::path dir;
};

TEST(RawLogImage, BlocksLandAtTheirAddressesAndUnreadMemoryReadsErased) {
  RawLogImage img;
  img.Place(4, std::string("\x01\x02\xFF\xFF", 4));
  img.Place(0, HexToBytes("zz03"));  // a pair that is not hex reads as zero
  EXPECT_EQ(img.Bytes(), std::string("\x00\x03\xFF\xFF\x01\x02\xFF\xFF", 8));
  img.Clear();
  EXPECT_TRUE(img.Bytes().empty());
}

struct Case {
  const char* name;
  int formatCode;
  int blockItem;
  double checksumErrors, lostLines;
  std::vector<int> failedSectors;
};

class SavedImage : public ::testing::TestWithParam<Case> {};

TEST_P(SavedImage, EqualsTheLoggersFlashUpToTheEndRead) {
  const Case& c = GetParam();
  sim::LoggerOptions o = StoredLog(9000, c.formatCode);
  o.checksumErrorRate = c.checksumErrors;
  o.dropLineRate = c.lostLines;
  o.failedSectors = c.failedSectors;
  o.seed = 11;
  SavedDownload s(o, c.blockItem);
  ASSERT_TRUE(s.DownloadAndSave());
  const fs::path bin = s.File(".bin");
  ASSERT_FALSE(bin.empty());
  EXPECT_EQ(bin.stem(), s.File(".csv").stem());
  EXPECT_NE(s.r.Status().find(bin.filename().string()), std::string::npos);

  const std::string saved = ReadAll(bin);
  const std::string& flash = s.r.Logger().Flash().Image();
  const uint32_t written = s.r.Logger().Flash().RecordPointer();
  ASSERT_GE(saved.size(), written);  // every logged byte was read
  ASSERT_EQ(saved.size() % static_cast<size_t>(1024 << c.blockItem), 0u);
  std::string expected = flash.substr(0, saved.size());
  for (int sector : c.failedSectors)  // never read: erased in the image
    expected.replace(static_cast<size_t>(sector) * 0x10000, 0x10000, 0x10000, '\xFF');
  EXPECT_TRUE(saved == expected);
}

INSTANTIATE_TEST_SUITE_P(Downloads, SavedImage,
                         ::testing::Values(Case{"Standard64k", 0, 6, 0, 0, {}},
                                           Case{"Holux4k", 1, 2, 0, 0, {}},
                                           Case{"FaultyLine", 0, 6, 0.004, 0.003, {}},
                                           Case{"FailedSector", 0, 6, 0, 0, {1}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SavedRawImage, NotWrittenWhenTheSettingIsOff) {
  SavedDownload s(StoredLog(500));
  s.r.rig.main["CheckBoxRawLog"].SetChecked(false);
  ASSERT_TRUE(s.DownloadAndSave());
  EXPECT_TRUE(s.File(".bin").empty());
  EXPECT_FALSE(s.File(".csv").empty());
}

// Another MTK tool reads the saved image: the same number of track points as were logged.
TEST(SavedRawImage, GpsbabelReadsIt) {
  const std::string gpsbabel = "/usr/bin/gpsbabel";
  if (!FileExists(gpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  SavedDownload s(StoredLog(3000));
  ASSERT_TRUE(s.DownloadAndSave());
  const fs::path out = s.dir / "points.csv";
  const int pid = StartProgram(gpsbabel, {"-t", "-i", "mtk-bin", "-f", s.File(".bin").string(),
                                          "-o", "unicsv", "-F", out.string()});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitProgram(pid), 0);
  std::istringstream lines(ReadAll(out));
  size_t points = 0;
  for (std::string line; std::getline(lines, line);) points += line.empty() ? 0 : 1;
  EXPECT_EQ(points - 1, s.r.Logger().Flash().Logged().size());  // less the header line
}

}  // namespace
}  // namespace quarnel::test
