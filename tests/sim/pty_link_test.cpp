// The virtual logger on a pseudo-terminal, with the program's own serial port as the client on
// the same event loop. Real time is unavoidable here; every wait ends as soon as its condition
// holds and gives up after two seconds.

#include "lib/pty_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/sim_nmea.h"
#include "platform/serial_port.h"

namespace quarnel::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

class PtyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty_.Open(error)) << error;
    link_ = std::make_unique<PtyLink>(loop_, pty_);
    port_->SetReceiveHandler([this](int count) { received_ += port_->Read(count); });
    port_->SetHangUpHandler([this] { clientHungUp_ = true; });
  }
  void TearDown() override { port_->Close(); }

  void StartLogger(const LoggerOptions& options) {
    logger_ = std::make_unique<VirtualLogger>(*link_, options);
    link_->Attach(logger_.get());
    logger_->Start();
  }
  bool OpenClient() {
    std::string error;
    const bool ok = port_->Open(pty_.SlavePath(), 115200, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Runs the loop and the link as quarnel-sim does until `done` holds or two seconds passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = SteadyClock::now() + std::chrono::milliseconds(2000);
    while (!done() && SteadyClock::now() < end) {
      loop_.ProcessPendingEvents();
      const int wait = link_->RunDue();
      loop_.WaitForEvents(wait < 0 || wait > 20 ? 20 : wait);
    }
    return done();
  }
  bool Received(const std::string& text) {
    return PumpUntil([&] { return received_.find(text) != std::string::npos; });
  }

  PollEventLoop loop_;
  PtyDevice pty_;
  std::unique_ptr<PtyLink> link_;
  std::unique_ptr<VirtualLogger> logger_;
  std::unique_ptr<SerialPort> port_ = MakePosixSerialPort(loop_);
  std::string received_;
  bool clientHungUp_ = false;
};

// A client asks and is answered; it closes the device and a second client is served the same.
TEST_F(PtyLinkTest, AnswersClientsOneAfterAnother) {
  LoggerOptions options;
  options.prefillRecords = 12;
  options.logging = false;
  StartLogger(options);
  ASSERT_TRUE(OpenClient());
  port_->Write(Sentence("$PMTK182,2,10"));
  EXPECT_TRUE(Received("$PMTK182,3,10,0000000C*")) << received_;
  EXPECT_TRUE(Received("$PMTK001,182,2,3*"));

  port_->Close();
  received_.clear();
  ASSERT_TRUE(OpenClient());
  port_->PurgeReceive();
  port_->Write(Sentence("$PMTK605"));
  EXPECT_TRUE(Received("$PMTK705,")) << received_;
  EXPECT_FALSE(link_->HungUp());
  EXPECT_EQ(link_->Baud(), 115200);
}

// Callbacks due at the same time run in the order they were scheduled, later ones only when
// due; the wait the link asks for points at the next one.
TEST_F(PtyLinkTest, ScheduleKeepsOrder) {
  std::vector<int> ran;
  link_->Schedule(30, [&] { ran.push_back(3); });
  link_->Schedule(0, [&] { ran.push_back(1); });
  link_->Schedule(0, [&] {
    ran.push_back(2);
    link_->Schedule(0, [&] { ran.push_back(20); });
  });
  const int64_t start = link_->NowMs();
  const int wait = link_->RunDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 20}));
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 30);
  EXPECT_TRUE(PumpUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran.back(), 3);
  EXPECT_GE(link_->NowMs() - start, 30);
}

// A client that reads nothing: once the terminal has taken nothing for the stale time, the
// old output is dropped, and what the client reads next is the current output only.
TEST_F(PtyLinkTest, OutputNobodyReadsIsDropped) {
  link_ = std::make_unique<PtyLink>(loop_, pty_, 50);
  ASSERT_TRUE(OpenClient());
  port_->SetReceiveHandler([](int) {});  // bytes stay unread
  link_->Send(std::string(1 << 20, 'x'));
  EXPECT_GT(link_->PendingBytes(), 0u);
  EXPECT_TRUE(PumpUntil([&] { return link_->PendingBytes() == 0; }));
  EXPECT_GT(link_->LostBytes(), 0u);
  port_->SetReceiveHandler([this](int count) { received_ += port_->Read(count); });
  received_ += port_->Read(SerialPort::kReceiveBufferLength);  // what is left; rearms the port
  link_->Send("$NOW\r\n");
  EXPECT_TRUE(Received("$NOW\r\n"));
  EXPECT_EQ(received_.find('x'), std::string::npos) << "old output reached the client";
}

// The hang-up fault closes the device under the client, which sees the line go away after
// exactly the bytes allowed.
TEST_F(PtyLinkTest, HangUpFaultEndsTheClientsLine) {
  ASSERT_TRUE(OpenClient());
  LoggerOptions options;
  options.hangUpAfterBytes = 10;
  StartLogger(options);
  EXPECT_TRUE(PumpUntil([&] { return clientHungUp_; }));
  EXPECT_TRUE(link_->HungUp());
  EXPECT_FALSE(pty_.IsOpen());
  EXPECT_EQ(received_, Sentence("$PMTK011,MTKGPS").substr(0, 10));
}

}  // namespace
}  // namespace quarnel::sim
