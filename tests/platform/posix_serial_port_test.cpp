// The POSIX serial port against a real pseudo-terminal pair: the port opens the terminal end,
// the test plays the device on the controlling end. Real time is unavoidable here; every wait
// ends as soon as its condition holds and gives up after two seconds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/sentence_codec.h"
#include "platform/poll_event_loop.h"
#include "platform/serial_port.h"

namespace quarnel {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The device end of a pseudo-terminal.
class PtyDevice {
 public:
  PtyDevice() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return;
    path_ = ptsname(fd_);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~PtyDevice() { Hangup(); }
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` bytes arrived or two seconds passed.
  std::string Receive(size_t count) {
    std::string got;
    const auto end = SteadyClock::now() + Ms(2000);
    while (got.size() < count && SteadyClock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void Hangup() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// Pumps as a waiting program does until pred() holds or the limit passes. Returns the number
// of passes.
int PumpUntil(PollEventLoop& loop, const std::function<bool()>& pred, Ms limit = Ms(2000)) {
  const auto end = SteadyClock::now() + limit;
  int passes = 0;
  for (auto now = SteadyClock::now(); !pred() && now < end; now = SteadyClock::now()) {
    loop.ProcessPendingEvents();
    if (pred()) break;
    loop.WaitForEvents(static_cast<int>(std::chrono::ceil<Ms>(end - now).count()));
    ++passes;
  }
  return passes;
}

class PosixSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.Ok()) << "no pseudo-terminal available";
    std::string error;
    ASSERT_TRUE(port->Open(device.Path(), 115200, error)) << error;
    EXPECT_TRUE(error.empty());
  }

  PtyDevice device;
  PollEventLoop loop;
  std::unique_ptr<SerialPort> port = MakePosixSerialPort(loop);
};

TEST_F(PosixSerialPortTest, CommandGoesOutAndASplitSentenceComesInWhole) {
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->Baud(), 115200);
  port->SetDtr(true);  // no modem lines on a pseudo-terminal: accepted and ignored
  port->SetRts(true);

  const std::string command = FrameSentence("$PMTK182,2,7");
  port->Write(command);
  EXPECT_EQ(device.Receive(command.size()), command);
  PumpUntil(loop, [&] { return port->PendingTransmit() == 0; });
  EXPECT_EQ(port->PendingTransmit(), 0);

  std::string received;
  std::vector<int> counts;
  port->SetReceiveHandler([&](int count) {
    counts.push_back(count);
    received += port->Read(count);
  });
  const std::string sentence =
      FrameSentence("$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
  const size_t half = sentence.size() / 2;
  device.Send(sentence.substr(0, half));
  std::this_thread::sleep_for(Ms(5));
  device.Send(sentence.substr(half));

  PumpUntil(loop, [&] { return received.size() >= sentence.size(); });
  EXPECT_EQ(received, sentence);
  for (int c : counts) {
    EXPECT_GT(c, 0);
    EXPECT_LE(c, SerialPort::kReceiveBufferLength);
  }
}

TEST_F(PosixSerialPortTest, NotifiesAgainOnlyAfterReadOrPurge) {
  int notified = 0;
  int lastCount = 0;
  port->SetReceiveHandler([&](int count) {
    ++notified;
    lastCount = count;
  });

  device.Send("abcdef");
  PumpUntil(loop, [&] { return notified > 0; });
  // The bytes stay unread; no further notification for them.
  PumpUntil(
      loop, [] { return false; }, Ms(50));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(port->PendingReceive(), 6);

  port->PurgeReceive();
  EXPECT_EQ(port->PendingReceive(), 0);
  device.Send("xyz");
  PumpUntil(loop, [&] { return notified > 1; });
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(lastCount, 3);
  EXPECT_EQ(port->Read(100), "xyz");
}

TEST_F(PosixSerialPortTest, LargeWriteIsQueuedAndArrivesInOrder) {
  std::string data;
  for (int i = 0; data.size() < 256 * 1024; ++i)
    data += FrameSentence("$PMTK,LINE," + std::to_string(i));
  port->Write(data);  // returns at once; the transmit thread does the writing
  EXPECT_GT(port->PendingTransmit(), 0);
  EXPECT_EQ(device.Receive(data.size()), data);
  PumpUntil(loop, [&] { return port->PendingTransmit() == 0; });
  EXPECT_EQ(port->PendingTransmit(), 0);
}

TEST_F(PosixSerialPortTest, CloseFromTheReceiveHandlerAndReopen) {
  int notified = 0;
  port->SetReceiveHandler([&](int) {
    ++notified;
    port->Close();
  });
  port->Write(FrameSentence("$PMTK000"));  // a queued write must not hold up the close
  device.Send("$GPRMC");
  PumpUntil(loop, [&] { return notified > 0; });
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->PendingReceive(), 0);
  EXPECT_EQ(port->Read(10), "");
  port->Close();  // closing twice does nothing

  // The same terminal opens again (the exclusive hold ended with the close).
  std::string error;
  ASSERT_TRUE(port->Open(device.Path(), 9600, error)) << error;
  port->SetReceiveHandler([&](int count) { notified += count; });
  device.Send("12");
  PumpUntil(loop, [&] { return notified > 1; });
  EXPECT_EQ(notified, 3);
}

TEST_F(PosixSerialPortTest, HangupOfTheOtherEndDoesNotSpinTheLoop) {
  int notified = 0;
  port->SetReceiveHandler([&](int count) {
    ++notified;
    port->Read(count);
  });
  device.Hangup();
  const int passes = PumpUntil(
      loop, [] { return false; }, Ms(100));
  EXPECT_EQ(notified, 0);
  EXPECT_LT(passes, 10) << "the wait kept waking for the hung-up terminal";
  port->Write("after hangup");  // dropped, not stuck
  port->Close();
}

TEST(PosixSerialPortOpenTest, FailuresSayWhy) {
  PollEventLoop loop;
  auto port = MakePosixSerialPort(loop);
  std::string error;

  EXPECT_FALSE(port->Open("/dev/quarnel-no-such-port", 4800, error));
  EXPECT_EQ(error.rfind("Port could not be opened: /dev/quarnel-no-such-port: no such device.", 0),
            0u)
      << error;

  const std::string file = ::testing::TempDir() + "quarnel-not-a-port";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(port->Open(file, 4800, error));
  EXPECT_EQ(error, "Port could not be opened: " + file + ": not a serial port.");
  unlink(file.c_str());

  PtyDevice device;
  ASSERT_TRUE(device.Ok());
  EXPECT_FALSE(port->Open(device.Path(), 14400, error));
  EXPECT_NE(error.find("baud rate 14400 is not supported"), std::string::npos) << error;
  EXPECT_FALSE(port->IsOpen());

  ASSERT_TRUE(port->Open(device.Path(), 460800, error)) << error;
  EXPECT_FALSE(port->Open(device.Path(), 4800, error));
  EXPECT_EQ(error, "Port has been opened already.");
  EXPECT_EQ(port->Baud(), 460800);
}

TEST(PosixSerialPortOpenTest, SupportedBaudRates) {
  for (int baud :
       {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}) {
    EXPECT_TRUE(IsSupportedBaud(baud)) << baud;
  }
  for (int baud : {0, -9600, 110, 14400, 28800, 1000000})
    EXPECT_FALSE(IsSupportedBaud(baud)) << baud;
}

}  // namespace
}  // namespace quarnel
