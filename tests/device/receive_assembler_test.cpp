// Receive assembler: a table of byte streams, each fed whole, again split at every byte
// boundary into two notifications, and again one byte per notification. What the streams
// produce (dispatched sentences, data lines handed to the download, monitor echo, flags) is
// written out by hand from the framing rules.
#include "device/receive_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/form_main.h"
#include "device/sentence_codec.h"
#include "device/sentence_dispatcher.h"
#include "platform/dialogs.h"
#include "platform/port_directory.h"
#include "platform/virtual_event_loop.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

// A port whose waiting bytes the test sets; the test raises the receive notifications itself
// so that every piece really arrives as a notification of its own.
class FakePort final : public SerialPort {
 public:
  std::string waiting;
  bool open = true;
  int purges = 0;

  bool Open(const std::string&, int, std::string&) override { return open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  int Baud() const override { return 115200; }
  void Write(std::string_view) override {}
  int PendingTransmit() const override { return 0; }
  int PendingReceive() override { return static_cast<int>(waiting.size()); }
  std::string Read(int maxBytes) override {
    const size_t n = std::min(waiting.size(), static_cast<size_t>(std::max(maxBytes, 0)));
    std::string out = waiting.substr(0, n);
    waiting.erase(0, n);
    return out;
  }
  void PurgeReceive() override {
    ++purges;
    waiting.clear();
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
};

// The receive side with the real dispatcher. Everything observable (monitor lines, data lines
// handed to the download, live sentences) is logged in the order it happens.
struct ReceiveFixture {
  ReceiveFixture() {
    svc.receiver = &receiver;
    svc.dispatcher = &dispatcher;
    main.SetObserver([this](Control* c, Property p, int) {
      if (p == Property::LineAdded && c->Name() == "Memo1") log.push_back(c->Lines().back());
    });
    hooks.ReceiveDataLine = [this](const std::string& line) {
      log.push_back("ReceiveDataLine " + line);
    };
    hooks.LiveSentence = [this](int index, const FieldArray& f) {
      log.push_back("LiveSentence " + std::to_string(index) + " " + f[1] + " " + f[2]);
    };
  }

  // One receive notification for the bytes that have just arrived.
  void Deliver(std::string_view bytes) {
    port.waiting.append(bytes);
    receiver.CommX1Receive(port.PendingReceive());
  }
  // Back to a fresh receive side (the window's controls are not part of what is compared).
  void Reset() {
    state = MainState{};
    log.clear();
    port.waiting.clear();
    port.purges = 0;
  }
  void SetEcho(bool nmea, bool mtk, bool logData) {
    main["CheckBoxNMEA"].SetChecked(nmea);
    main["CheckBoxMTK"].SetChecked(mtk);
    main["CheckBoxLogData"].SetChecked(logData);
  }

  VirtualClock clock;
  VirtualEventLoop loop{clock};
  FakePort port;
  FixedPortDirectory ports{{}};
  ScriptedDialogs dialogs;
  Screen screen;
  Form main{"FormMain", "Quarnel", kMainFormBounds, MainFormTable()};
  MainState state;
  EngineHooks hooks;
  Services svc{state, main, screen, clock, loop, port, ports, dialogs, hooks};
  ReceiveAssembler receiver{svc};
  SentenceDispatcher dispatcher{svc};
  std::vector<std::string> log;
};

// --- Building blocks of the streams ---

std::string Framed(const std::string& body) {
  std::string s = FrameSentence(body);
  return s.substr(0, s.size() - 2);  // without CR LF: the streams choose their line ends
}

const std::string kGga1 = Framed("$GPGGA,000001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kGga2 = Framed("$GPGGA,000002,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kBdgsv = Framed("$BDGSV,1,1,00");
const std::string kAck = Framed("$PMTK001,182,7,3");
// A short read reply of exactly 35 characters: still a reply, not a data line.
const std::string kShortRead = Framed("$PMTK182,8,001FF000,00000000FFFF");
// One character more: a data line.
const std::string kDataLine36 = Framed("$PMTK182,8,001FF000,00000000FFFFF");

std::string LongDataLine() {
  std::string body = "$PMTK182,8,00010000,";
  while (body.size() < 1997) body += "0123456789ABCDEF"[body.size() % 16];
  return Framed(body);  // 2000 characters
}
const std::string kLongData = LongDataLine();

// Rescue mode: a data line whose "$PMTK182,8," was damaged on the line, 60 characters.
const std::string kDamagedData = "$PMTK18?,8,00010000," + std::string(37, 'F') + "*00";
// 50 characters: not long enough to be taken for data.
const std::string kDamaged50 = "$PMTK18?,8,00010000," + std::string(27, 'F') + "*00";

// MTK binary packets: 04 24, length (LE), command (LE), payload, checksum, CR LF.
const std::string kBinAck("\x04\x24\x0C\x00\x02\x00\x05\x01\x01\x0B", 10);  // sequence 0x0105
const std::string kBinDone("\x04\x24\x0C\x00\x01\x00\x00\x00\x03", 9);
const std::string kBinE8("\x04\x24\x0B\x00\xE8\x00\x01\xE3", 8);
const std::string kBinE9("\x04\x24\x0B\x00\xE9\x00\x01\xE2", 8);
const std::string kBinE8Late("\x04\x24\x0B\x00\x00\xE8\x01\xE3", 8);   // E8 at position 6
const std::string kBinE8Early("\x04\x24\xE8\x00\xE8\x00\x01\xE3", 8);  // first E8 at 3
const std::string kBinWithSirf("\x04\x24\x0C\x00\x02\x00\x07\x00\xA0\xA2", 10);
const std::string kSirf("\xA0\xA2\x00\x02\x84\x00\x00\x84\xB0\xB3", 10);
const std::string kUbx("\xB5\x62\x01\x02\x00\x00\x03\x0A", 8);

// --- Expected events, in order ---

enum class Kind { EchoNmea, EchoMtk, EchoData, Handed, Live };
struct Event {
  Kind kind;
  std::string text;  // as logged by the fixture
};
Event Nmea(const std::string& s) {
  return {Kind::EchoNmea, "> " + s};
}
Event Mtk(const std::string& s) {
  return {Kind::EchoMtk, "> " + s};
}
Event DataEcho(const std::string& s) {
  return {Kind::EchoData, "> " + s.substr(0, 80) + " ..."};
}
Event Handed(const std::string& s) {
  return {Kind::Handed, "ReceiveDataLine " + s};
}
Event Live(int index, const std::string& sentence) {
  FieldArray f;
  SplitFields(sentence, f);
  return {Kind::Live, "LiveSentence " + std::to_string(index) + " " + f[1] + " " + f[2]};
}

struct Setup {
  bool rescue = false;
  int32_t downloadCounter = -1;
  bool captureAwaitingFF = false;
  int32_t captureLength = 0;

  Setup& Rescue() { return rescue = true, *this; }
  Setup& Download(int32_t counter) { return downloadCounter = counter, *this; }
  Setup& AwaitFF(int32_t length) {
    captureAwaitingFF = true;
    captureLength = length;
    return *this;
  }
};

struct Outcome {
  std::vector<std::string> log;
  uint8_t verdict = 0;
  bool ackOk = false;
  int32_t lastSectorProbe = 0;
  bool binAck = false;
  uint16_t binSequence = 0;
  bool binDone = false, binE8 = false, binE9 = false;
  std::string rest;      // RxBuffer afterwards
  std::string captured;  // CaptureBuffer afterwards
  bool captureDone = false;
  bool operator==(const Outcome&) const = default;

  Outcome& Verdict(uint8_t v) { return verdict = v, *this; }
  Outcome& ShortRead(int32_t probe) {
    ackOk = true;
    lastSectorProbe = probe;
    return *this;
  }
  Outcome& BinAck(uint16_t sequence) {
    binAck = true;
    binSequence = sequence;
    return *this;
  }
  Outcome& BinDone() { return binDone = true, *this; }
  Outcome& BinE8() { return binE8 = true, *this; }
  Outcome& BinE9() { return binE9 = true, *this; }
  Outcome& Rest(std::string r) { return rest = std::move(r), *this; }
  Outcome& Captured(std::string c, bool done) {
    captured = std::move(c);
    captureDone = done;
    return *this;
  }
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "verdict=" << int(o.verdict) << " ackOk=" << o.ackOk << " probe=" << o.lastSectorProbe
      << " binAck=" << o.binAck << " seq=" << o.binSequence << " done=" << o.binDone
      << " e8=" << o.binE8 << " e9=" << o.binE9 << " rest=" << testing::PrintToString(o.rest)
      << " captured=" << testing::PrintToString(o.captured) << " captureDone=" << o.captureDone
      << " log=" << testing::PrintToString(o.log);
}

struct StreamCase {
  const char* legend;
  std::string bytes;
  Setup setup{};
  std::vector<Event> events{};  // with every monitor check box checked
  Outcome flags{};              // everything but the log
};

const std::vector<StreamCase>& Cases() {
  static const std::vector<StreamCase> cases = {
      {"CR LF ends lines",
       kGga1 + "\r\n" + kGga2 + "\r\n",
       {},
       {Live(1, kGga1), Nmea(kGga1), Live(1, kGga2), Nmea(kGga2)},
       Outcome().Verdict(3)},
      {"LF alone ends lines",
       kGga1 + "\n" + kAck + "\n",
       {},
       {Live(1, kGga1), Nmea(kGga1), Mtk(kAck)},
       Outcome().Verdict(3)},
      {"CR alone ends lines",
       kAck + "\r" + kBdgsv + "\r",
       {},
       {Mtk(kAck), Live(20, kBdgsv), Nmea(kBdgsv)}},
      {"blank lines produce nothing", "\r\n\r\n" + kAck + "\r\n\n\r\r\n  \t\r\n", {}, {Mtk(kAck)}},
      {"stray bytes before a GGA are dropped",
       "\xF0\x11" + kGga1 + "\r\n",
       {},
       {Live(1, kGga1), Nmea(kGga1)},
       Outcome().Verdict(3)},
      {"blanks around a sentence are trimmed", "  " + kAck + " \t\r\n", {}, {Mtk(kAck)}},
      {"an unfinished sentence waits",
       kAck + "\r\n" + kGga1,
       {},
       {Mtk(kAck)},
       Outcome().Rest(kGga1)},
      {"a sentence with a bad checksum is echoed but not handled",
       kGga1.substr(0, kGga1.size() - 1) + "0\r\n",
       {},
       {Nmea(kGga1.substr(0, kGga1.size() - 1) + "0")}},
      {"a line without $ is dropped", "hello world\r\n", {}, {}},
      {"2000-character data line during a download",
       kLongData + "\r\n",
       Setup().Download(0),
       {DataEcho(kLongData), Handed(kLongData)}},
      {"data line without a download is only echoed",
       kLongData + "\r\n",
       {},
       {DataEcho(kLongData)}},
      {"data line of 36 characters",
       kDataLine36 + "\r\n",
       Setup().Download(3),
       {DataEcho(kDataLine36), Handed(kDataLine36)}},
      {"short read of 35 characters goes to the dispatcher",
       kShortRead + "\r\n",
       Setup().Download(0),
       {Mtk(kShortRead)},
       Outcome().ShortRead(0xFFFF)},
      {"rescue mode takes a damaged long $PMTK line as data",
       kDamagedData + "\r\n",
       Setup().Rescue().Download(0),
       {DataEcho(kDamagedData), Handed(kDamagedData)}},
      {"rescue mode: a damaged 50-character line is a sentence",
       kDamaged50 + "\r\n",
       Setup().Rescue().Download(0),
       {Mtk(kDamaged50)}},
      {"without rescue mode a damaged line is a sentence",
       kDamagedData + "\r\n",
       Setup().Download(0),
       {Mtk(kDamagedData)}},
      {"data lines and sentences interleaved",
       kGga1 + "\r\n" + kLongData + "\r\n" + kAck + "\r\n" + kDataLine36 + "\r\n",
       Setup().Download(0),
       {Live(1, kGga1), Nmea(kGga1), DataEcho(kLongData), Handed(kLongData), Mtk(kAck),
        DataEcho(kDataLine36), Handed(kDataLine36)},
       Outcome().Verdict(3)},
      {"binary acknowledgement", kBinAck + "\r\n", {}, {}, Outcome().Verdict(6).BinAck(0x0105)},
      {"binary upload done", kBinDone + "\r\n", {}, {}, Outcome().Verdict(6).BinDone()},
      {"binary E8 packet", kBinE8 + "\r\n", {}, {}, Outcome().Verdict(6).BinE8()},
      {"binary E9 packet", kBinE9 + "\r\n", {}, {}, Outcome().Verdict(6).BinE9()},
      {"binary packet with E8 at position 6", kBinE8Late + "\r\n", {}, {}, Outcome().Verdict(6)},
      {"binary packet whose first E8 is at position 3",
       kBinE8Early + "\r\n",
       {},
       {},
       Outcome().Verdict(6)},
      {"binary packet holding SiRF marker",
       kBinWithSirf + "\r\n",
       {},
       {},
       Outcome().Verdict(4).BinAck(7)},
      {"binary packet among sentences",
       kGga1 + "\r\n" + kBinAck + "\r\n" + kAck + "\r\n",
       {},
       {Live(1, kGga1), Nmea(kGga1), Mtk(kAck)},
       Outcome().Verdict(6).BinAck(0x0105)},
      {"SiRF binary", kSirf + "\r\n", {}, {}, Outcome().Verdict(4)},
      {"UBX binary", kUbx + "\r\n", {}, {}, Outcome().Verdict(5)},
      {"markers in a $ line do not classify", "$PXXX,\xA0\xA2\r\n", {}, {Mtk("$PXXX,\xA0\xA2")}},
      {"capture awaiting FF: lines before it are parsed",
       kGga1 + "\r\n" + std::string("\xFF\x01\r\n", 4),
       Setup().AwaitFF(4),
       {Live(1, kGga1), Nmea(kGga1)},
       Outcome().Verdict(3).Captured(std::string("\xFF\x01\r\n", 4), true)},
      {"capture awaiting FF, not yet complete",
       kAck + "\r\n\xFF\x01\x02",
       Setup().AwaitFF(10),
       {Mtk(kAck)},
       Outcome().Captured("\xFF\x01\x02", false)},
  };
  return cases;
}

void Prepare(ReceiveFixture& f, const Setup& s) {
  f.state.RescueMode = s.rescue;
  f.state.DownloadCounter = s.downloadCounter;
  if (s.captureAwaitingFF) {
    f.state.CaptureActive = true;
    f.state.CaptureAwaitStart = true;
    f.state.CaptureLength = s.captureLength;
  }
}

Outcome Observe(const ReceiveFixture& f) {
  const MainState& st = f.state;
  Outcome o;
  o.log = f.log;
  o.verdict = st.ProbeVerdict;
  o.ackOk = st.AckOk;
  o.lastSectorProbe = st.LastSectorProbe;
  o.binAck = st.BinAckSeen;
  o.binSequence = st.BinAckSequence;
  o.binDone = st.BinDoneSeen;
  o.binE8 = st.BinE8Seen;
  o.binE9 = st.BinE9Seen;
  o.rest = st.RxBuffer;
  o.captured = st.CaptureBuffer;
  o.captureDone = st.CaptureDone;
  return o;
}

Outcome Expect(const StreamCase& c, bool nmea, bool mtk, bool logData) {
  Outcome o = c.flags;
  for (const Event& e : c.events) {
    if ((e.kind == Kind::EchoNmea && !nmea) || (e.kind == Kind::EchoMtk && !mtk) ||
        (e.kind == Kind::EchoData && !logData)) {
      continue;
    }
    o.log.push_back(e.text);
  }
  return o;
}

TEST(ReceiveAssembler, StreamsFedWholeForEveryEchoSetting) {
  for (const StreamCase& c : Cases()) {
    for (int boxes = 0; boxes < 8; ++boxes) {
      const bool nmea = boxes & 1, mtk = boxes & 2, logData = boxes & 4;
      ReceiveFixture f;
      Prepare(f, c.setup);
      f.SetEcho(nmea, mtk, logData);
      f.Deliver(c.bytes);
      EXPECT_EQ(Observe(f), Expect(c, nmea, mtk, logData))
          << c.legend << " (NMEA " << nmea << ", MTK " << mtk << ", log data " << logData << ")";
      EXPECT_FALSE(f.state.InReceive);
    }
  }
}

TEST(ReceiveAssembler, StreamsSplitAtEveryByteBoundary) {
  for (const StreamCase& c : Cases()) {
    const Outcome expected = Expect(c, true, true, true);
    ReceiveFixture f;
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      f.Reset();
      Prepare(f, c.setup);
      f.SetEcho(true, true, true);
      f.Deliver(std::string_view(c.bytes).substr(0, cut));
      f.Deliver(std::string_view(c.bytes).substr(cut));
      ASSERT_EQ(Observe(f), expected) << c.legend << ", split after byte " << cut;
    }
  }
}

TEST(ReceiveAssembler, StreamsOneBytePerNotification) {
  for (const StreamCase& c : Cases()) {
    ReceiveFixture f;
    Prepare(f, c.setup);
    f.SetEcho(true, true, true);
    for (char b : c.bytes) f.Deliver(std::string_view(&b, 1));
    EXPECT_EQ(Observe(f), Expect(c, true, true, true)) << c.legend;
  }
}

// The same through the device's own wiring: the in-memory line raises the notifications.
TEST(ReceiveAssembler, SentenceOverTwoNotificationsOfTheLine) {
  test::VirtualRig rig;
  ASSERT_TRUE(rig.Open());
  std::vector<std::string> live;
  rig.hooks.LiveSentence = [&live](int, const FieldArray& f) { live.push_back(f[2]); };
  rig.Feed(kGga1.substr(0, 30));
  EXPECT_TRUE(live.empty());
  EXPECT_EQ(rig.state.RxBuffer, kGga1.substr(0, 30));
  rig.Feed(kGga1.substr(30) + "\r\n");
  EXPECT_EQ(live, std::vector<std::string>{"000001"});
  ASSERT_FALSE(rig.MonitorLines().empty());
  EXPECT_EQ(rig.MonitorLines().back(), "> " + kGga1);
  EXPECT_TRUE(rig.state.RxBuffer.empty());
}

// Rescue mode takes any long "$PMTK" line as log data, but the fail-sector map reply of the
// download start is just as long: it must still reach the dispatcher, or the download would run
// with a stale map (an all-zero map skips every sector).
TEST(ReceiveAssembler, RescueModeLeavesQueryRepliesToTheDispatcher) {
  test::VirtualRig rig;
  ASSERT_TRUE(rig.Open());
  std::vector<std::string> data;
  rig.hooks.ReceiveDataLine = [&data](const std::string& line) { data.push_back(line); };
  rig.state.RescueMode = true;
  rig.state.DownloadCounter = 0;
  rig.Feed(FrameSentence("$PMTK182,3,11," + std::string(62, 'F') + "FE"));
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(rig.state.FailSectorMap[31], 0xFE);
  EXPECT_EQ(rig.state.FailSectorMap[0], 0xFF);

  rig.Feed(FrameSentence("$PMTK182,8,00000200," + std::string(60, 'A')));
  EXPECT_EQ(data.size(), 1u) << "a data line is still one";
}

TEST(ReceiveAssembler, UnrecognisedDataMovesVerdictFromWaitingOnly) {
  struct Case {
    const char* legend;
    uint8_t before;
    std::string bytes;
    uint8_t after;
  };
  const Case cases[] = {
      {"complete line without $, nothing left", 1, "hello world\r\n", 1},
      {"five bytes left", 1, "hello world\r\n12345", 1},
      {"six bytes left", 1, "hello world\r\n123456", 2},
      {"noise without line ends", 1, "\x81\x93\xC2\x11\x52\x7E\x01", 2},
      {"other verdicts stay", 3, "hello world\r\n123456", 3},
      {"open failed stays", 0, "123456", 0},
  };
  for (const Case& c : cases) {
    ReceiveFixture f;
    f.state.ProbeVerdict = c.before;
    f.Deliver(c.bytes);
    EXPECT_EQ(f.state.ProbeVerdict, c.after) << c.legend;
    EXPECT_TRUE(f.log.empty()) << c.legend;
  }
}

TEST(ReceiveAssembler, SecondEntryReturnsAndLeavesTheBytesWaiting) {
  ReceiveFixture f;
  f.SetEcho(true, true, true);
  f.state.InReceive = true;
  f.port.waiting = kAck + "\r\n";
  f.receiver.CommX1Receive(f.port.PendingReceive());
  f.receiver.PollReceive();
  EXPECT_EQ(f.port.waiting, kAck + "\r\n");
  EXPECT_TRUE(f.state.RxBuffer.empty());
  EXPECT_TRUE(f.state.InReceive) << "the outer entry still runs";

  f.state.InReceive = false;
  f.receiver.PollReceive();
  EXPECT_TRUE(f.port.waiting.empty());
  EXPECT_EQ(f.log, std::vector<std::string>{"> " + kAck});
}

TEST(ReceiveAssembler, HandlerReachingTheReceiverAgainIsKeptOut) {
  ReceiveFixture f;
  f.state.DownloadCounter = 0;
  f.SetEcho(false, true, false);
  // The download handler pumps while more bytes have arrived: they must wait for the next call.
  f.hooks.ReceiveDataLine = [&f](const std::string&) {
    f.port.waiting += kAck + "\r\n";
    f.receiver.CommX1Receive(f.port.PendingReceive());
    f.receiver.PollReceive();
    f.log.push_back("handled");
  };
  f.Deliver(kLongData + "\r\n");
  EXPECT_EQ(f.log, std::vector<std::string>{"handled"});
  EXPECT_EQ(f.port.waiting, kAck + "\r\n");
  EXPECT_FALSE(f.state.InReceive);
  f.receiver.PollReceive();
  EXPECT_EQ(f.log, (std::vector<std::string>{"handled", "> " + kAck}));
}

TEST(ReceiveAssembler, FailingHandlerCostsOnlyItsLine) {
  ReceiveFixture f;
  f.state.DownloadCounter = 0;
  f.SetEcho(false, true, false);
  f.hooks.ReceiveDataLine = [](const std::string&) { throw std::runtime_error("bad line"); };
  EXPECT_NO_THROW(f.Deliver(kLongData + "\r\n" + kAck + "\r\n"));
  // The failure leaves a trace in the monitor.
  EXPECT_EQ(f.log,
            (std::vector<std::string>{"Internal error in a received line: bad line", "> " + kAck}));
  EXPECT_FALSE(f.state.InReceive);
}

TEST(ReceiveAssembler, NotificationCounts) {
  {
    SCOPED_TRACE("more than a buffer's worth is purged unread");
    ReceiveFixture f;
    f.state.RxBuffer = "$PMTK";
    f.port.waiting = kAck + "\r\n";
    f.receiver.CommX1Receive(SerialPort::kReceiveBufferLength + 1);
    EXPECT_EQ(f.port.purges, 1);
    EXPECT_TRUE(f.port.waiting.empty());
    EXPECT_EQ(f.state.RxBuffer, "$PMTK");
    EXPECT_FALSE(f.state.InReceive);
  }
  {
    SCOPED_TRACE("a negative count reads a buffer's worth");
    ReceiveFixture f;
    f.port.waiting = std::string(10000, 'x');
    f.receiver.CommX1Receive(-1);
    EXPECT_EQ(f.port.waiting.size(), 10000u - SerialPort::kReceiveBufferLength);
    EXPECT_EQ(f.state.RxBuffer.size(), static_cast<size_t>(SerialPort::kReceiveBufferLength));
  }
  {
    SCOPED_TRACE("exactly a buffer's worth is read");
    ReceiveFixture f;
    f.port.waiting = std::string(SerialPort::kReceiveBufferLength, 'x');
    f.receiver.CommX1Receive(SerialPort::kReceiveBufferLength);
    EXPECT_EQ(f.port.purges, 0);
    EXPECT_TRUE(f.port.waiting.empty());
  }
}

TEST(ReceiveAssembler, PollReceiveDrainsOnlyAnOpenPortOutsideClosing) {
  ReceiveFixture f;
  f.port.waiting = std::string(9000, 'x');
  f.state.Closing = true;
  f.receiver.PollReceive();
  EXPECT_EQ(f.port.waiting.size(), 9000u);
  f.state.Closing = false;
  f.port.open = false;
  f.receiver.PollReceive();
  EXPECT_EQ(f.port.waiting.size(), 9000u);
  f.port.open = true;
  f.receiver.PollReceive();  // at most a buffer's worth, never a purge
  EXPECT_EQ(f.port.purges, 0);
  EXPECT_EQ(f.port.waiting.size(), 9000u - SerialPort::kReceiveBufferLength);
  f.receiver.PollReceive();
  EXPECT_TRUE(f.port.waiting.empty());
}

TEST(ReceiveAssembler, NoiseWithoutLineEndsIsBounded) {
  ReceiveFixture f;
  f.state.ProbeVerdict = 1;
  std::string all;
  for (int i = 0; i < 20; ++i) {
    const std::string chunk(8000, static_cast<char>('a' + i));
    all += chunk;
    f.Deliver(chunk);
    ASSERT_LE(f.state.RxBuffer.size(), ReceiveAssembler::kMaxPendingBytes);
  }
  EXPECT_EQ(f.state.RxBuffer.size(), ReceiveAssembler::kMaxPendingBytes);
  EXPECT_EQ(f.state.RxBuffer, all.substr(all.size() - ReceiveAssembler::kMaxPendingBytes))
      << "the oldest bytes go first";
  EXPECT_EQ(f.state.ProbeVerdict, 2);

  // Once the right rate is found, sentences come through again.
  f.Deliver("\r\n" + kGga1 + "\r\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{Live(1, kGga1).text, "> " + kGga1}));
  EXPECT_TRUE(f.state.RxBuffer.empty());
  EXPECT_EQ(f.state.ProbeVerdict, 3);
}

TEST(ReceiveAssembler, CaptureFromTheFirstByte) {
  ReceiveFixture f;
  f.SetEcho(true, true, true);
  f.state.CaptureActive = true;
  f.state.CaptureLength = 6;
  f.Deliver("\r\nab\xFF");  // everything is captured, line ends included
  EXPECT_EQ(f.state.CaptureBuffer, "\r\nab\xFF");
  EXPECT_FALSE(f.state.CaptureDone);
  f.Deliver("cd" + kAck + "\r\n");  // cut at the length; the rest of this call is lost
  EXPECT_EQ(f.state.CaptureBuffer,
            "\r\nab\xFF"
            "c");
  EXPECT_TRUE(f.state.CaptureDone);
  EXPECT_FALSE(f.state.CaptureActive);
  EXPECT_TRUE(f.state.RxBuffer.empty());
  EXPECT_TRUE(f.log.empty());
  f.Deliver(kAck + "\r\n");  // capture over: lines again
  EXPECT_EQ(f.log, std::vector<std::string>{"> " + kAck});
}

TEST(ReceiveAssembler, CaptureAwaitingStart) {
  {
    SCOPED_TRACE("bytes before the FF stay for the line parser");
    ReceiveFixture f;
    f.state.CaptureActive = true;
    f.state.CaptureAwaitStart = true;
    f.state.CaptureLength = 100;
    f.Deliver("ab\xFF\x01");
    EXPECT_EQ(f.state.RxBuffer, "ab");
    EXPECT_EQ(f.state.CaptureBuffer, "\xFF\x01");
    EXPECT_FALSE(f.state.CaptureAwaitStart);
    EXPECT_TRUE(f.state.CaptureActive);
  }
  {
    SCOPED_TRACE("nothing moves into a capture buffer that is not empty");
    ReceiveFixture f;
    f.state.CaptureActive = true;
    f.state.CaptureAwaitStart = true;
    f.state.CaptureLength = 100;
    f.state.CaptureBuffer = "old";
    f.Deliver("\xFF\x01\x02");
    EXPECT_EQ(f.state.CaptureBuffer, "old");
    EXPECT_EQ(f.state.RxBuffer, "\xFF\x01\x02");
    EXPECT_TRUE(f.state.CaptureAwaitStart);
  }
}

TEST(ReceiveAssembler, CaptureLengthOutOfRange) {
  {
    SCOPED_TRACE("negative length: done at once, nothing captured");
    ReceiveFixture f;
    f.state.CaptureActive = true;
    f.state.CaptureLength = -5;
    f.Deliver("\xFF\x01\x02");
    EXPECT_TRUE(f.state.CaptureDone);
    EXPECT_FALSE(f.state.CaptureActive);
    EXPECT_TRUE(f.state.CaptureBuffer.empty());
  }
  {
    SCOPED_TRACE("huge length: the capture ends at its bound");
    ReceiveFixture f;
    f.state.CaptureActive = true;
    f.state.CaptureLength = INT32_MAX;
    const std::string chunk(SerialPort::kReceiveBufferLength, '\xFF');
    size_t fed = 0;
    while (f.state.CaptureActive && fed < 2 * ReceiveAssembler::kMaxCaptureBytes) {
      f.Deliver(chunk);
      fed += chunk.size();
      ASSERT_LE(f.state.CaptureBuffer.size(), ReceiveAssembler::kMaxCaptureBytes);
    }
    EXPECT_TRUE(f.state.CaptureDone);
    EXPECT_EQ(f.state.CaptureBuffer.size(), ReceiveAssembler::kMaxCaptureBytes);
  }
}

}  // namespace
}  // namespace quarnel
