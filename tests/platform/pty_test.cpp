// The device end of a pseudo-terminal and the link made to it. A client opens the terminal
// device with plain POSIX calls, as a download program does. Real time is unavoidable here;
// every wait ends as soon as its condition holds and gives up after two seconds.

#include "platform/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A client of the terminal device: raw reads and writes on the slave.
class Client {
 public:
  explicit Client(const std::string& path) { fd_ = open(path.c_str(), O_RDWR | O_NOCTTY); }
  ~Client() { Close(); }
  bool Ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` bytes arrived, the line ended or the wait ran out.
  std::string Receive(size_t count, int waitMs = 2000) {
    std::string got;
    const auto end = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    while (got.size() < count && SteadyClock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        ended_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  bool Ended() const { return ended_; }

 private:
  int fd_ = -1;
  bool ended_ = false;
};

// What the master side has received within the wait.
std::string ReadMaster(PtyDevice& pty, size_t count) {
  std::string got;
  const auto end = SteadyClock::now() + std::chrono::milliseconds(2000);
  while (got.size() < count && SteadyClock::now() < end) {
    bool error = false;
    const std::string part = pty.Read(error);
    EXPECT_FALSE(error);
    if (error) break;
    got += part;
    if (part.empty()) {
      pollfd p{pty.MasterFd(), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }
  return got;
}

// Every byte value passes unchanged both ways: no echo, no CR/LF translation, no flow control
// or signal characters. A client closing the device does not break the master side, and the
// next client is served the same way.
TEST(PtyDevice, RawBytesBothWaysAcrossClientReopen) {
  PtyDevice pty;
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(pty.SlavePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Client client(pty.SlavePath());
    ASSERT_TRUE(client.Ok());
    client.Send(all);
    EXPECT_EQ(ReadMaster(pty, all.size()), all);
    bool werror = false;
    EXPECT_EQ(pty.Write(all, werror), all.size());
    EXPECT_FALSE(werror);
    EXPECT_EQ(client.Receive(all.size()), all);
    // Nothing of the client's own bytes comes back to it.
    EXPECT_EQ(client.Receive(1, 100), "");
    client.Close();
    bool rerror = false;
    EXPECT_EQ(pty.Read(rerror), "");
    EXPECT_FALSE(rerror) << "the master side hung up when the client closed";
  }
}

// Nobody reading: writes stop being taken (0, not an error) instead of blocking; dropping the
// unread bytes makes room again. Closing hangs the client up.
TEST(PtyDevice, FullQueueTakesNothingAndCloseEndsTheClient) {
  PtyDevice pty;
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  Client client(pty.SlavePath());
  ASSERT_TRUE(client.Ok());
  const std::string block(4096, 'x');
  bool werror = false;
  size_t total = 0;
  for (int i = 0; i < 1024; ++i) {
    const size_t n = pty.Write(block, werror);
    ASSERT_FALSE(werror);
    total += n;
    if (n < block.size()) break;
  }
  EXPECT_LT(total, 1024u * block.size()) << "the terminal never filled up";
  // The line discipline moves bytes on to the client side in the background, so a little room
  // may still appear after a short write; a full terminal soon takes nothing at all.
  bool tookNothing = false;
  for (int i = 0; i < 1000 && !tookNothing; ++i) tookNothing = pty.Write(block, werror) == 0;
  EXPECT_TRUE(tookNothing);
  EXPECT_FALSE(werror);
  pty.DropUnread();
  EXPECT_GT(pty.Write("$", werror), 0u);

  pty.Close();
  EXPECT_FALSE(pty.IsOpen());
  client.Receive(1 << 20);
  EXPECT_TRUE(client.Ended());
}

class SymlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("quarnel-pty-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SymlinkTest, MakesOrReplacesLinksButNeverOtherFiles) {
  const std::string link = (dir_ / "gps").string();
  std::string error;
  // Nothing there yet, then a stale link of an earlier run: both end up pointing at the target.
  ASSERT_TRUE(MakeSymlink(link, "/dev/pts/98", error)) << error;
  EXPECT_EQ(fs::read_symlink(link), "/dev/pts/98");
  ASSERT_TRUE(MakeSymlink(link, "/dev/pts/99", error)) << error;
  EXPECT_EQ(fs::read_symlink(link), "/dev/pts/99");

  // Removing only takes away a link to the given target.
  RemoveSymlink(link, "/dev/pts/98");
  EXPECT_TRUE(fs::is_symlink(link));
  RemoveSymlink(link, "/dev/pts/99");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

  // A regular file or a folder at the path is refused and left as it was.
  const std::string file = (dir_ / "notes.txt").string();
  std::ofstream(file) << "keep";
  error.clear();
  EXPECT_FALSE(MakeSymlink(file, "/dev/pts/99", error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(file), 4u);
  RemoveSymlink(file, "/dev/pts/99");
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(MakeSymlink(dir_.string(), "/dev/pts/99", error));
  EXPECT_TRUE(fs::is_directory(dir_));
}

}  // namespace
}  // namespace quarnel
