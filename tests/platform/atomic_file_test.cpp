// AtomicFile: a file written piece by piece appears under its name only when committed whole;
// anything else leaves the old file as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/files.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(TempDir()) / "quarnel_atomic_file";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "log.csv").string();
    std::ofstream(path_) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(AtomicFileTest, PiecesReplaceTheFileOnlyWhenCommitted) {
  AtomicFile file;
  ASSERT_TRUE(file.Open(path_, 0644, true));
  EXPECT_TRUE(file.Write("first,"));
  EXPECT_TRUE(file.Write(std::string(100000, 'x')));
  EXPECT_EQ(test::ReadAll(path_), "old");  // nothing under the name before the commit
  std::string error;
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(test::ReadAll(path_), "first," + std::string(100000, 'x'));
  EXPECT_EQ(Names(), std::vector<std::string>{"log.csv"});
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(AtomicFileTest, AFileGivenUpOrRefusedLeavesTheOldOneAndNoTemporaryFile) {
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path_, 0644, true));
    EXPECT_TRUE(file.Write("half"));
  }  // destroyed without a commit
  EXPECT_EQ(test::ReadAll(path_), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"log.csv"});

  AtomicFile file;
  ASSERT_TRUE(file.Open(path_, 0644, false));
  EXPECT_TRUE(file.Write("new"));
  std::string error;
  EXPECT_FALSE(file.Commit(&error));
  EXPECT_EQ(error, "File exists");
  EXPECT_EQ(test::ReadAll(path_), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"log.csv"});

  EXPECT_FALSE(file.Open((dir_ / "missing" / "log.csv").string(), 0644, true, &error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace quarnel
