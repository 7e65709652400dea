// Fast download: the logger is switched to a faster rate for the transfer ("$PMTK251"), the
// switch is confirmed, any doubt returns to the old rate, and the logger is always put back: at
// the end, on cancel, after losing the rate mid-download and, after a lost link, by the next
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/link_rate.h"
#include "download/download_rig.h"
#include "support/engine_rig.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

// About four sectors of records: long enough to lose the rate in the middle.
constexpr int kRecords = 10000;

struct FastRig {
  explicit FastRig(const sim::LoggerOptions& o, bool fast = true) : rig(o) {
    EXPECT_TRUE(rig.Connect());
    rig.C("ButtonDL").UserClick();  // the log panel, where Download is
    rig.C("CheckBoxFast").SetChecked(fast);
    rig.dialogs.fileAnswers.assign(4, "");  // nothing is saved
  }
  // The rate commands the logger received.
  std::vector<std::string> RateCommands() {
    std::vector<std::string> out;
    for (const std::string& c : rig.Logger().Commands())
      if (c.rfind("$PMTK251,", 0) == 0) out.push_back(c.substr(0, c.find('*')));
    return out;
  }
  bool MonitorHas(const std::string& text) {
    for (const std::string& line : rig.C("Memo1").Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Presses Download; the virtual time the download took.
  int64_t Download() {
    const int64_t start = rig.loop.NowMs();
    EXPECT_TRUE(rig.Download());
    return rig.loop.NowMs() - start;
  }
  // Both ends back at 115200, nothing left to restore.
  void ExpectRestored() {
    EXPECT_EQ(rig.Logger().Baud(), 115200);
    EXPECT_EQ(rig.port.Baud(), 115200);
    EXPECT_EQ(rig.engine.state.FastBaud, 0);
    EXPECT_EQ(rig.engine.state.FastRestoreBaud, 0);
  }
  EngineRig rig;
};

TEST(FastDownload, SwitchesReadsExactAndPutsTheLoggerBack) {
  const sim::LoggerOptions o = StoredLog(kRecords);
  FastRig plain(o, false);
  const int64_t slow = plain.Download();
  EXPECT_TRUE(plain.RateCommands().empty());

  FastRig r(o);
  const int64_t fast = r.Download();
  EXPECT_TRUE(
      MatchesGroundTruth(FixesOf(r.rig.engine.DecodedLog()), r.rig.Logger().Flash().Logged()));
  EXPECT_EQ(r.RateCommands(), (std::vector<std::string>{"$PMTK251,921600", "$PMTK251,115200"}));
  EXPECT_TRUE(r.MonitorHas("Fast download: the logger runs at 921600 baud"));
  EXPECT_TRUE(r.MonitorHas("The logger is back at 115200 baud."));
  r.ExpectRestored();
  // The line's time dominates: eight times the rate is well over four times faster.
  EXPECT_LT(fast * 4, slow) << fast << " ms fast, " << slow << " ms at 115200";
}

// A logger that does not take the rate the program asks for: the log is read at the old rate (or
// the next rate the logger takes) and exact, with no more than a few seconds lost.
TEST(FastDownload, ALoggerThatDoesNotTakeTheRateIsReadAsBefore) {
  struct Case {
    const char* name;
    void (*set)(sim::LoggerOptions&);
    std::vector<std::string> commands;
    const char* monitor;
    int64_t mostLostMs;  // beyond the download at 115200
  };
  const Case cases[] = {
      // (The command to return, sent at 921600, reaches the logger as noise.)
      {"ignores the command",
       [](sim::LoggerOptions& o) { o.ignoreBaudChange = true; },
       {"$PMTK251,921600"},
       "no sure answer at 921600 baud",
       4000},
      {"refuses 921600",
       [](sim::LoggerOptions& o) { o.maxBaud = 460800; },
       {"$PMTK251,921600", "$PMTK251,460800", "$PMTK251,115200"},
       "runs at 460800 baud for the download",
       0},
      // A Holux M-241 of the first form cannot change its rate: never asked to.
      {"model that cannot",
       [](sim::LoggerOptions& o) { o.formatCode = 1; },
       {},
       "this model is not switched",
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::LoggerOptions o = StoredLog(kRecords);
    c.set(o);
    FastRig plain(o, false);
    const int64_t slow = plain.Download();
    FastRig r(o);
    const int64_t took = r.Download();
    EXPECT_TRUE(
        MatchesGroundTruth(FixesOf(r.rig.engine.DecodedLog()), r.rig.Logger().Flash().Logged()));
    EXPECT_EQ(r.RateCommands(), c.commands);
    EXPECT_TRUE(r.MonitorHas(c.monitor));
    r.ExpectRestored();
    if (c.mostLostMs > 0) {
      EXPECT_LT(took - slow, c.mostLostMs);
    }
  }
}

// The logger falls back to its own rate in the middle of the log: the download notices the
// silence, returns to 115200 and goes on from what it has, exact.
TEST(FastDownload, RateLostMidDownloadResumesAtTheOldRate) {
  sim::LoggerOptions o = StoredLog(kRecords);
  o.baudLossAfterMs = 3000;
  FastRig r(o);
  r.Download();
  EXPECT_TRUE(r.MonitorHas("stopped answering at 921600 baud"));
  EXPECT_TRUE(
      MatchesGroundTruth(FixesOf(r.rig.engine.DecodedLog()), r.rig.Logger().Flash().Logged()));
  EXPECT_TRUE(r.rig.engine.download.engine.MissingRanges().empty());
  r.ExpectRestored();
}

// Cancel after the switch: the logger is put back before the download ends.
TEST(FastDownload, CancelAfterTheSwitchPutsTheLoggerBack) {
  FastRig r(StoredLog(kRecords));
  EngineRig& e = r.rig;
  e.C("ButtonDownload").SetEnabled(true);
  e.C("ButtonDownload").UserClick();
  ASSERT_TRUE(e.RunUntil([&] { return e.engine.state.DownloadCounter > 40; }, 600'000));
  EXPECT_EQ(e.port.Baud(), 921600);
  e.C("ButtonCancel").UserClick();
  ASSERT_TRUE(e.RunUntil([&] { return e.DownloadIdle(); }, 600'000));
  EXPECT_EQ(e.C("LabelStatus").Text(), "Canceled.");
  r.ExpectRestored();
}

// The link goes down after the switch (the adapter unplugged, the logger running on): the
// logger stays at the fast rate; the next connection looks for it there and puts it back.
TEST(FastDownload, ALostLinkIsRestoredByTheNextConnection) {
  FastRig r(StoredLog(kRecords));
  EngineRig& e = r.rig;
  e.dialogs.answers.push_back(MessageResult::No);  // the incomplete result is not saved
  e.C("ButtonDownload").SetEnabled(true);
  e.C("ButtonDownload").UserClick();
  ASSERT_TRUE(e.RunUntil([&] { return e.engine.state.DownloadCounter > 40; }, 600'000));
  e.port.SimulateHangUp();
  ASSERT_TRUE(e.RunUntil([&] { return e.DownloadIdle(); }, 600'000));
  EXPECT_FALSE(e.port.IsOpen());
  EXPECT_EQ(e.Logger().Baud(), 921600);
  EXPECT_EQ(e.engine.state.FastBaud, 921600);
  EXPECT_EQ(e.engine.state.FastRestoreBaud, 115200);

  e.C("ButtonConect").UserClick();  // the serial-port panel, where Open is
  ASSERT_TRUE(e.Connect());
  EXPECT_TRUE(e.engine.state.LoggerDetected);
  EXPECT_EQ(e.C("ComboBoxBaud").Text(), "115200");
  r.ExpectRestored();
}

TEST(FastRates, FastestFirstWithinThePortAndTheModel) {
  struct Case {
    const char* device;
    int model, current;
    std::vector<int> rates;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", 921600, 115200, {921600, 460800, 230400}},
      {"/dev/serial/by-id/usb-x-if00-port0", 460800, 115200, {460800, 230400}},
      {"/dev/ttyUSB0", 921600, 460800, {921600}},
      {"/dev/ttyUSB0", 0, 115200, {}},       // marked in the catalogue
      {"/dev/rfcomm0", 921600, 115200, {}},  // Bluetooth: never
      {"/dev/ttyUSB0", 921600, 921600, {}},  // already there
  };
  for (const Case& c : cases)
    EXPECT_EQ(FastRates(c.device, c.model, c.current), c.rates) << c.device << " " << c.model;
}

}  // namespace
}  // namespace quarnel::test
