/*
 * Simulates a GPS data logger on the far side of a SimLink. Bytes from the client arrive through
 * OnBytes, are gathered into lines, split by CommandFields and dispatched by HandleCommand to the
 * receiver settings, the MTK log in FlashLog, the EPO store or, for binary format codes, a
 * HoluxLogger. Sentences pass through Emit, which injects the configured faults by kind, and all
 * output then goes through Put, which cuts it at the hang-up or freeze limits and paces it at the
 * UART rate via txFreeUs_. Tick reschedules itself every fix period, logs fixes taken from the
 * SyntheticTrack and streams NMEA when nothing suppresses it. Callbacks scheduled through
 * ScheduleSelf are skipped once the logger is destroyed.
 */
#include "lib/virtual_logger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "lib/sim_nmea.h"

namespace quarnel::sim {

namespace {

constexpr int64_t kWeekMs = 7LL * 86400000;
// 1024 GPS weeks. This span is subtracted from reported and logged times while clockBehind_ is
// set.
constexpr int64_t kRolloverMs = 1024 * kWeekMs;
constexpr int64_t kGpsEpochMs = 315964800000;  // 1980-01-06 00:00 UTC
constexpr size_t kDataLineBytes = 2048;        // most data bytes in one "$PMTK182,8" line
// A line run together with the next: the hex characters kept of the first line's data, and
// those lost from the start of the next line's data (the joined line is 50 bytes short).
constexpr size_t kRunTogetherKept = 1000;
// The cut exceeds the kept part by 100 hex characters, which is where the 50-byte shortfall comes
// from.
constexpr size_t kRunTogetherCut = 1100;
constexpr size_t kMaxCommandChars = 4096;  // longer runs without a line end are noise

// How each format code introduces itself: the "$PMTK705" fields (release, model id, model key
// as the model catalogue knows it), the Holux product name and version, the default record
// content and the log format version.
struct Identity {
  const char* release;
  const char* modelId;
  const char* modelKey;
  const char* product;  // "$PHLX852" product name; empty: the logger has no Holux commands
  int holuxVersion;     // "$PHLX861", hundredths
  uint32_t mask;
  int logVersion;  // "$PMTK182,3,12", hundredths
};

// Rows are in format-code order. An empty product string turns off the Holux commands for that
// code, because HandleCommand tests the string's first character.
const Identity kIdentities[] = {
    {"AXN_1.0-B_1.3_C01", "001D", "QST1300", "", 0, 0x0002003F, 135},
    {"B-core_1.20", "0023", "01017-00D", "M-241", 111, 0x0000001D, 135},
    {"AXN_1.30-B_1.3_C01", "005C", "01029-00A", "M-1000C", 101, 0x0000003D, 135},
    {"B-core_1.20", "0043", "01017-00F", "M-241", 113, 0x0000003D, 135},
    {"M-core_2.12", "0000", "GR-245", "GR-245", 100, 0x0000003D, 135},
    {"AXN_1.30-B_1.3_C01", "005C", "01029-00E", "M-1000C", 104, 0x0000003D, 135},
    {"AXN_1.30-B_1.3_C01", "000F", "TSI_747PROs", "", 0, 0x0002007F, 135},
};

// Format codes above 6, including the binary codes 7 to 10, read the last row.
const Identity& IdentityOf(int formatCode) {
  return kIdentities[std::clamp(formatCode, 0, 6)];
}

// Format codes of the binary-mode loggers (track store, "$PHLX" block transfer).
bool BinaryFormat(int formatCode) {
  return formatCode >= 7 && formatCode <= 10;
}

// Model id of a standard logger by flash size (the id tells other tools the memory size).
const char* StandardModelId(int flashMiB) {
  // Only standard loggers (format code 0) use this. The constructor limits flashMiB to 2, 4, 8 or
  // 16, so the default case stands for 16.
  switch (flashMiB) {
    case 2:
      return "001D";
    case 4:
      return "0006";
    case 8:
      return "0017";
    default:
      return "0018";
  }
}

// Flash chip identifiers (JEDEC id with the maker repeated) for each memory size.
const char* FlashId(int flashMiB) {
  // Answers log query type 9. Any size other than 2, 4 or 8 MiB takes the 16 MiB identifier.
  switch (flashMiB) {
    case 2:
      return "C22015C2";
    case 4:
      return "C22016C2";
    case 8:
      return "C22017C2";
    default:
      return "C22018C2";
  }
}

bool SupportedBaud(int baud) {
  // A rate must match one of these exactly. Command 251 and the binary-mode rate changes both use
  // this check.
  static const int kRates[] = {4800,  9600,   14400,  19200,  38400,
                               57600, 115200, 230400, 460800, 921600};
  return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

std::string Hex8(uint32_t v) {
  char buf[16];
  // Gives eight zero-padded upper-case digits, so 0x1A becomes "0000001A".
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Decimal or hexadecimal field; false when empty or not a number.
bool ParseInt(const std::string& text, int base, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // The whole text must be used up: "12x" fails while "-5" passes, so callers that need a
  // non-negative value check the range themselves.
  out = std::strtoll(text.c_str(), &end, base);
  return end && *end == '\0';
}

// A missing field reads as an empty string, which ParseInt rejects, so a short command fails
// validation instead of indexing past the end.
std::string Field(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? f[i] : std::string();
}

// Reads little-endian and tolerates a short string: missing bytes count as zero. A one-byte
// payload therefore reads as rate 0, which HandlePacket ignores.
uint32_t Le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < s.size(); ++i)
    v |= uint32_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}

std::string Le16(uint16_t v) {
  // Low byte first: 0x0102 becomes the bytes 02 01.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

}  // namespace

// Out-of-range options are normalised here. The EPO segment limit falls back to 28, the record
// size is 72 or else 60, and the fix period is clamped to 100..10000 ms.
VirtualLogger::VirtualLogger(SimLink& link, const LoggerOptions& options)
    : link_(link),
      options_(options),
      alive_(std::make_shared<int>(0)),
      epo_(options.epoSegmentLimit > 0 ? options.epoSegmentLimit : 28,
           options.epoRecordBytes == 72 ? 72 : 60),
      dice_(options.seed),
      baud_(options.baud),
      clockBehind_(options.clockWeeksBehind1024),
      rates_(DefaultOutputRates()),
      fixPeriodMs_(std::clamp(options.fixPeriodMs, 100, 10000)) {
  // Any other flash size becomes 16 MiB, which is the value StandardModelId and FlashId fall back
  // to.
  options_.flashMiB = options.flashMiB == 2 || options.flashMiB == 4 || options.flashMiB == 8
                          ? options.flashMiB
                          : 16;
  options_.formatCode = std::clamp(options.formatCode, 0, 10);
  // The link time at construction anchors TrueUtcMs: options.startUtcMs belongs to this instant.
  linkStartMs_ = link_.NowMs();
  smartProfile_ = "T10D0S0A1L10H60LT50MT10HT10B1V0";
  carProfile_ = "T50D0S0A0L10H60LT50MT10HT10B1V0";

  LogConfig cfg;
  cfg.flashBytes = options_.flashMiB << 20;
  // Binary formats keep an unused flash image in MTK format 0.
  cfg.formatCode = BinaryFormat(options_.formatCode) ? 0 : options_.formatCode;
  // A bitmask option of zero takes the model's default record content from the identity table.
  cfg.bitmask = options.bitmask ? options.bitmask : IdentityOf(options_.formatCode).mask;
  cfg.periodTenths = options.periodTenths;
  cfg.distanceTenths = options.distanceTenths;
  cfg.speedTenths = options.speedTenths;
  cfg.overwrite = options.overwrite;
  cfg.failedSectors = options.failedSectors;
  flash_ = std::make_unique<FlashLog>(cfg);

  // Records logged before power-on: the track began early enough for them, one per period.
  const int64_t interval = options.periodTenths > 0 ? int64_t{options.periodTenths} * 100 : 1000;
  const int64_t prefill = std::max(0, options.prefillRecords);
  const int64_t trackStart = options.startUtcMs - prefill * interval;
  track_ = std::make_unique<SyntheticTrack>(trackStart, options.latitude, options.longitude,
                                            options.seed);
  // The loop body is empty because LogStored does the work. The prefill ends at the first record
  // the flash refuses.
  for (int64_t i = 0; i < prefill && LogStored(trackStart + i * interval); ++i) {
  }
  if (!options.logging) flash_->SetLogging(false);

  if (BinaryFormat(options_.formatCode)) {
    // A binary-mode logger keeps its points in tracks; the flash image above stays unused.
    HoluxConfig hc;
    // An unknown model name falls back to kM241Plus.
    if (!HoluxModelFromName(options.binaryModel, hc.model)) hc.model = HoluxModel::kM241Plus;
    hc.formatCode = options_.formatCode;
    hc.prefillTracks = options.tracks;
    hc.startUtcMs = options.startUtcMs;
    // The period is kept in whole seconds, at least 1 when any period is set: 5 tenths gives 1 s
    // and 25 tenths gives 2 s.
    hc.logSeconds = options.periodTenths > 0 ? std::max(1, options.periodTenths / 10) : 0;
    hc.logMetres = options.distanceTenths / 10;
    // Distance logging is chosen only when no time period is set.
    hc.byDistance = options.periodTenths <= 0 && options.distanceTenths > 0;
    hc.stopWhenFull = !options.overwrite;
    hc.latitude = options.latitude;
    hc.longitude = options.longitude;
    hc.seed = options.seed;
    hc.noChecksum = options.blockNoChecksum;
    hc.corruptBlocks = options.corruptBlocks;
    hc.corruptRate = options.corruptBlockRate;
    hc.dropBlocks = options.dropBlocks;
    hc.dropRate = options.dropBlockRate;
    hc.ignoreTransferMode = options.ignoreTransferMode;
    HoluxLogger::Io io;
    // The Holux logger writes through Emit, Put and ScheduleSelf. Its output therefore obeys the
    // same hang-up, restart silence and pacing, and its callbacks get the same lifetime guard.
    io.sentence = [this](const std::string& body) { Emit(Kind::kReply, body); };
    io.raw = [this](std::string bytes) { Put(std::move(bytes)); };
    io.schedule = [this](int64_t ms, std::function<void()> fn) { ScheduleSelf(ms, std::move(fn)); };
    holux_ = std::make_unique<HoluxLogger>(hc, std::move(io));
  }
}

VirtualLogger::~VirtualLogger() = default;

void VirtualLogger::ScheduleSelf(int64_t delayMs, std::function<void()> fn) {
  // Each callback holds only a weak reference to alive_. After the logger is destroyed, lock()
  // fails and the callback is skipped instead of touching freed members.
  std::weak_ptr<int> alive = alive_;
  // Negative delays, from times already past, are clamped to 0 so the callback still runs at once.
  link_.Schedule(std::max<int64_t>(0, delayMs), [alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

int64_t VirtualLogger::TrueUtcMs() {
  return options_.startUtcMs + (link_.NowMs() - linkStartMs_);
}

int64_t VirtualLogger::ReceiverUtcMs() {
  // While the clock is behind, receiver time is exactly 1024 weeks earlier than true time.
  return TrueUtcMs() - (clockBehind_ ? kRolloverMs : 0);
}

bool VirtualLogger::ReadActive() const {
  // HandleRead sets readDoneUs_ to when the last read byte leaves the UART. Until then Tick
  // streams no NMEA.
  return link_.NowMs() * 1000 < readDoneUs_;
}

int64_t VirtualLogger::ByteTimeUs() const {
  // Counts ten bit times per byte. At 9600 baud this is 10,000,000 / 9600 = 1041 µs per byte; any
  // rate below 300 counts as 300.
  return 10'000'000 / std::max(300, baud_);
}

bool VirtualLogger::Chance(double rate) {
  // Rates of 0 or 1 and beyond skip the generator, so such fault settings draw no random numbers
  // and leave the other draws unchanged.
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  return std::uniform_real_distribution<double>(0.0, 1.0)(dice_) < rate;
}

void VirtualLogger::Start() {
  // Start runs only once, so the start-up texts and the first Tick are set up a single time.
  if (started_) return;
  started_ = true;
  link_.SetBaud(baud_);
  Emit(Kind::kReply, "$PMTK011,MTKGPS");
  Emit(Kind::kReply, "$PMTK010,001");
  // Fixes fall on whole multiples of the period in UTC.
  const int64_t utc = TrueUtcMs();
  // The remainder stays positive even for negative times. With a period of 1000 and a UTC ending
  // in 250 ms, rest is 250 and the first Tick comes in 750 ms; a rest of 0 waits a full period.
  const int64_t rest = ((utc % fixPeriodMs_) + fixPeriodMs_) % fixPeriodMs_;
  ScheduleSelf(rest == 0 ? fixPeriodMs_ : fixPeriodMs_ - rest, [this] { Tick(); });
}

// ---------------------------------------------------------------------------------------------
// Output

void VirtualLogger::Emit(Kind kind, const std::string& body) {
  // Nothing is produced after a hang-up or during restart silence, and no fault is drawn either.
  if (hungUp_ || link_.NowMs() < silentUntilMs_) return;
  std::string text = Sentence(body);
  switch (kind) {
    case Kind::kAck:
      if (Chance(options_.ackMissingRate)) return;
      break;
    case Kind::kData: {
      // Data bodies begin with "$PMTK182,8," (11 characters), so the next 8 characters hold the
      // line's hex address.
      const int64_t address = std::stoll(body.substr(11, 8), nullptr, 16);
      // With faultsOnce, a line that was already faulted is resent clean. The always-bad addresses
      // are the exception and are corrupted every time.
      const bool spared = options_.faultsOnce && faultedLines_.count(address) > 0;
      const bool alwaysBad = address == options_.badLineAddress ||
                             std::find(options_.badLines.begin(), options_.badLines.end(),
                                       address) != options_.badLines.end();
      // A head held back from the previous line takes precedence over every other fault for this
      // line.
      if (!heldLineHead_.empty()) {
        // The line before lost its end, this one its start: they arrive as one line.
        faultedLines_.insert(address);
        // This is the position just after the comma that follows the address. The first
        // kRunTogetherCut hex characters of this line's data are dropped.
        const size_t data = body.find(',', 11) + 1;
        // Sentence computes a fresh checksum, so the joined line is well framed and only its
        // content is wrong.
        text = Sentence(heldLineHead_ + body.substr(std::min(body.size(), data + kRunTogetherCut)));
        heldLineHead_.clear();
        break;
      }
      if (!spared && std::find(options_.runTogetherLines.begin(), options_.runTogetherLines.end(),
                               address) != options_.runTogetherLines.end()) {
        faultedLines_.insert(address);
        const size_t data = body.find(',', 11) + 1;
        // The line is withheld and only its head is kept. Nothing of it is sent until the next
        // data line arrives to carry it.
        heldLineHead_ = body.substr(0, std::min(body.size(), data + kRunTogetherKept));
        return;
      }
      if (!spared && Chance(options_.dropLineRate)) {
        faultedLines_.insert(address);
        return;
      }
      if (alwaysBad || (!spared && Chance(options_.checksumErrorRate))) {
        faultedLines_.insert(address);
        // A digit of the data changes on the way; the checksum no longer fits.
        const size_t first = body.find(',', 11) + 1;
        const size_t star = text.rfind('*');
        // The changed character lies between the first data character and the star, so the address
        // and the checksum text stay intact.
        if (first > 0 && first < star) {
          const size_t at = first + dice_() % (star - first);
          static const char kHex[] = "0123456789ABCDEF";
          const char old = text[at];
          char repl = old;
          while (repl == old) repl = kHex[dice_() % 16];
          text[at] = repl;
        }
      }
      break;
    }
    case Kind::kNmea:
      if (Chance(options_.garbageBetweenSentences)) {
        // Puts one to eight random bytes before the sentence. Characters that could start or end a
        // line, or begin a binary packet, are replaced by "#".
        std::string noise(1 + dice_() % 8, '\0');
        for (char& c : noise) {
          c = static_cast<char>(dice_() & 0xFF);
          if (c == '$' || c == '\r' || c == '\n' || c == '\x04') c = '#';
        }
        text.insert(0, noise);
      }
      break;
    case Kind::kReply:
      break;
  }
  Put(std::move(text));
}

void VirtualLogger::Ack(const std::string& command, int flag) {
  // A success flag of 3 can be downgraded to 2 at ackFailRate; every other flag passes unchanged.
  if (flag == 3 && Chance(options_.ackFailRate)) flag = 2;
  Emit(Kind::kAck, "$PMTK001," + command + "," + std::to_string(flag));
}

void VirtualLogger::Ack182(int sub, int flag) {
  Ack("182," + std::to_string(sub), flag);
}

void VirtualLogger::Put(std::string bytes) {
  if (hungUp_ || bytes.empty()) return;
  bool hangUp = false;
  // The limit cuts output at the exact byte count. With 100 bytes already sent, a limit of 150 and
  // an 80-byte write, only 50 bytes go out and the link hangs up once they are transmitted.
  if (options_.hangUpAfterBytes > 0 &&
      bytesSent_ + bytes.size() >= static_cast<uint64_t>(options_.hangUpAfterBytes)) {
    bytes.resize(static_cast<size_t>(options_.hangUpAfterBytes) - bytesSent_);
    hangUp = true;
    hungUp_ = true;
  }
  // Unlike the hang-up limit, a freeze sets hungUp_ without scheduling link_.HangUp, so the logger
  // falls silent while the link stays open.
  if (options_.freezeAfterBytes > 0 &&
      bytesSent_ + bytes.size() >= static_cast<uint64_t>(options_.freezeAfterBytes)) {
    // Out of radio range or frozen: nothing more is sent, but the line is not hung up.
    bytes.resize(static_cast<size_t>(options_.freezeAfterBytes) - bytesSent_);
    hungUp_ = true;
  }
  bytesSent_ += bytes.size();
  const int64_t nowUs = link_.NowMs() * 1000;
  // Transmission starts when the UART is free and never in the past. txFreeUs_ tracks when the
  // last queued byte is out.
  int64_t t = std::max(nowUs, txFreeUs_);
  if (!options_.paceAtBaud) {
    link_.Send(bytes);
    // Unpaced output goes straight to the link. txFreeUs_ still advances, so readDoneUs_ reflects
    // when the bytes would have finished.
    txFreeUs_ = t + ByteTimeUs() * static_cast<int64_t>(bytes.size());
  } else {
    // What the UART carries in about 10 ms, released when its last byte has gone out.
    const size_t slice = std::max<size_t>(1, static_cast<size_t>(baud_) / 1000);
    for (size_t pos = 0; pos < bytes.size(); pos += slice) {
      std::string part = bytes.substr(pos, slice);
      t += ByteTimeUs() * static_cast<int64_t>(part.size());
      // Each slice is released at the whole-ms ceiling of its finish time, counted from now.
      ScheduleSelf((t + 999) / 1000 - link_.NowMs(),
                   [this, part = std::move(part)] { Transmit(part); });
    }
    txFreeUs_ = t;
  }
  // The hang-up comes only after the truncated bytes have left the UART.
  if (hangUp) ScheduleSelf((txFreeUs_ + 999) / 1000 - link_.NowMs(), [this] { link_.HangUp(); });
}

void VirtualLogger::Transmit(std::string_view bytes) {
  link_.Send(bytes);
}

// ---------------------------------------------------------------------------------------------
// Input

void VirtualLogger::OnBytes(std::string_view bytes) {
  if (hungUp_) return;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (binaryMode_) {
      // In binary mode the rest of the chunk goes to the packet decoder at once. If a packet ends
      // binary mode, the decoder's leftover bytes are discarded and are never parsed as text.
      packets_.Feed(bytes.substr(i));
      BinaryPacket p;
      while (binaryMode_ && packets_.Next(p)) HandlePacket(p);
      if (!binaryMode_) packets_.Clear();
      return;
    }
    const char c = bytes[i];
    // CR, LF and CR LF all end a line, and empty lines are ignored.
    if (c == '\r' || c == '\n') {
      if (!line_.empty()) {
        std::string line;
        line.swap(line_);
        OnLine(std::move(line));
      }
      continue;
    }
    line_.push_back(c);
    // A run of more than 4096 characters without a line end keeps only its last 2048, so the
    // buffer stays bounded.
    if (line_.size() > kMaxCommandChars) line_.erase(0, line_.size() - kMaxCommandChars / 2);
  }
}

void VirtualLogger::OnLine(std::string line) {
  // A binary packet while NMEA is on (the program making sure of NMEA output): nothing to do.
  if (line.size() >= 2 && line[0] == '\x04' && line[1] == '\x24') return;
  // Only the text from the last "$" counts, so anything before it, such as noise or a line run
  // together with an earlier one, is cut away.
  const size_t dollar = line.rfind('$');
  if (dollar == std::string::npos) return;
  line.erase(0, dollar);
  // The delayed callback captures its own copy of the line.
  if (options_.replyDelayMs > 0)
    ScheduleSelf(options_.replyDelayMs, [this, line] { HandleCommand(line); });
  else
    HandleCommand(line);
}

void VirtualLogger::HandleCommand(const std::string& line) {
  if (hungUp_) return;
  // Every handled line is recorded in commands_, including lines with bad checksums.
  commands_.push_back(line);
  bool checksumOk = true;
  const std::vector<std::string> f = CommandFields(line, checksumOk);
  // CommandFields always returns at least one field, so f[0] exists even for a bare "$".
  const std::string& address = f[0];

  if (address.rfind("$PMTK", 0) == 0) {
    std::string cmd = address.substr(5);
    long long number = 0;
    // The number after "$PMTK" must be plain decimal; otherwise the line is ignored and gets no
    // acknowledgement.
    if (!ParseInt(cmd, 10, number)) return;
    // The command is rebuilt from the parsed number, so "$PMTK0605" is acknowledged as "605".
    cmd = std::to_string(number);
    if (!checksumOk) {
      Ack(cmd, 0);  // invalid packet
      return;
    }
    long long v = 0;
    // Acknowledgement flags used below: 0 invalid packet, 1 unsupported, 2 refused, 3 success.
    switch (number) {
      case 0:
      case 604:
        Ack(cmd, 3);
        break;
      case 605: {
        if (holux_) {
          // No model key: the program names a binary-mode logger by its product reply, or
          // falls back to its memory query when there is none.
          Emit(Kind::kReply, "$PMTK705,MBIN_1.00,0000,,1.0");
          break;
        }
        const Identity& id = IdentityOf(options_.formatCode);
        // Standard loggers (code 0) report a model id chosen by flash size; every other code uses
        // the table's id.
        const char* modelId =
            options_.formatCode == 0 ? StandardModelId(options_.flashMiB) : id.modelId;
        Emit(Kind::kReply,
             std::string("$PMTK705,") + id.release + "," + modelId + "," + id.modelKey + ",1.0");
        break;
      }
      case 182:
        if (holux_) {
          // The log lives in tracks; the MTK log commands are not supported.
          long long sub = 0;
          Ack182(ParseInt(Field(f, 1), 10, sub) ? static_cast<int>(sub) : 0, 1);
          break;
        }
        HandleLog(f);
        break;
      case 314: {
        // A first field of -1 restores the defaults. Otherwise each rate is read in order, with
        // missing or unparseable fields giving 0 and values clamped to 0..5.
        if (Field(f, 1) == "-1") {
          rates_ = DefaultOutputRates();
        } else {
          for (size_t i = 0; i < rates_.size(); ++i)
            rates_[i] =
                ParseInt(Field(f, i + 1), 10, v) ? static_cast<int>(std::clamp(v, 0LL, 5LL)) : 0;
        }
        Ack(cmd, 3);
        break;
      }
      case 414: {
        std::string reply = "$PMTK514";
        for (int r : rates_) reply += "," + std::to_string(r);
        Emit(Kind::kReply, reply);
        break;
      }
      case 300:
        // Periods outside 100..10000 ms are refused. The Tick already scheduled still runs on the
        // old period.
        if (ParseInt(Field(f, 1), 10, v) && v >= 100 && v <= 10000) {
          fixPeriodMs_ = static_cast<int>(v);
          Ack(cmd, 3);
        } else {
          Ack(cmd, 2);
        }
        break;
      case 400:
        Emit(Kind::kReply, "$PMTK500," + std::to_string(fixPeriodMs_) + ",0,0,0,0");
        break;
      case 301:
        if (ParseInt(Field(f, 1), 10, v) && v >= 0 && v <= 2) {
          dgpsMode_ = static_cast<int>(v);
          Ack(cmd, 3);
        } else {
          Ack(cmd, 2);
        }
        break;
      case 401:
        Emit(Kind::kReply, "$PMTK501," + std::to_string(dgpsMode_));
        break;
      case 313:
        if (ParseInt(Field(f, 1), 10, v) && (v == 0 || v == 1)) {
          sbas_ = v == 1;
          Ack(cmd, 3);
        } else {
          Ack(cmd, 2);
        }
        break;
      case 413:
        Emit(Kind::kReply, std::string("$PMTK513,") + (sbas_ ? "1" : "0"));
        break;
      case 251:
        // With ignoreBaudChange the command gets no acknowledgement at all.
        if (options_.ignoreBaudChange) break;
        // A value of 0 is accepted and acknowledged without changing the rate. Any other value
        // must be a supported rate no higher than maxBaud.
        if (!ParseInt(Field(f, 1), 10, v) || (v != 0 && !SupportedBaud(static_cast<int>(v))) ||
            v > options_.maxBaud) {
          Ack(cmd, 2);
        } else {
          Ack(cmd, 3);
          if (v != 0) ChangeBaud(static_cast<int>(v));
          // baudChanges_ counts accepted commands, and the delayed reset fires only if none came
          // after it. A second 251 within baudLossAfterMs therefore cancels the first one's reset.
          if (v != 0 && v != options_.baud && options_.baudLossAfterMs > 0) {
            // The rate is lost after a while (a brown-out, a firmware that forgets it): back at
            // the power-on rate, unless another command came in between.
            const int change = ++baudChanges_;
            ScheduleSelf(options_.baudLossAfterMs, [this, change] {
              if (change == baudChanges_) ChangeBaud(options_.baud);
            });
          } else {
            ++baudChanges_;
          }
        }
        break;
      case 253:
        if (Field(f, 1) == "1") {
          Ack(cmd, 3);
          // The acknowledgement is queued before EnterBinary, so it still goes out as text; a rate
          // given in the next field is applied after it.
          EnterBinary(ParseInt(Field(f, 2), 10, v) ? static_cast<int>(v) : 0);
        } else if (Field(f, 1) == "0") {
          Ack(cmd, 3);
        } else {
          Ack(cmd, 2);
        }
        break;
      case 335: {
        long long d[6];
        bool ok = f.size() >= 7;
        for (int i = 0; ok && i < 6; ++i) ok = ParseInt(f[static_cast<size_t>(i) + 1], 10, d[i]);
        // Only the month and day are range-checked; year, hour, minute and second are used as
        // parsed.
        if (!ok || d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31) {
          Ack(cmd, 2);
          break;
        }
        // Setting the clock lets the receiver place the GPS week correctly again; a date about
        // 1024 weeks back puts it behind.
        const int64_t set =
            FromCivil(static_cast<int>(d[0]), static_cast<int>(d[1]), static_cast<int>(d[2]),
                      static_cast<int>(d[3]), static_cast<int>(d[4]), static_cast<int>(d[5]));
        // 3500 days is 500 weeks, about half of 1024 weeks. A set time at least that far behind
        // true time marks the clock as behind, and any other time clears the mark.
        clockBehind_ = TrueUtcMs() - set > 3500 * 86400000LL;
        Ack(cmd, 3);
        break;
      }
      case 101:
      case 102:
      case 103:
      case 104:
        // Commands 101..104 map to restart kinds 1..4.
        HandleRestart(static_cast<int>(number - 100));
        break;
      case 607: {
        const double gpsHours = static_cast<double>(TrueUtcMs() - kGpsEpochMs) / 3600000.0;
        Emit(Kind::kReply, epo_.StatusReply(gpsHours));
        break;
      }
      case 127:
        epo_.Clear();
        Ack(cmd, 3);
        break;
      default:
        Ack(cmd, 1);  // unsupported
        break;
    }
    return;
  }
  // A non-PMTK sentence with a bad checksum is dropped without a reply.
  if (!checksumOk) return;
  if (address == "$PTSI760") {
    if (options_.formatCode == 6) HandleProfiles(f);
    return;
  }
  if (address.rfind("$PHLX", 0) == 0) {
    if (holux_)
      holux_->Handle(f);
    else if (*IdentityOf(options_.formatCode).product)
      HandleHolux(f);
  }
}

void VirtualLogger::HandleLog(const std::vector<std::string>& f) {
  long long sub = 0;
  // A missing or non-numeric sub-command is answered as an invalid "182" packet.
  if (!ParseInt(Field(f, 1), 10, sub)) {
    Ack("182", 0);
    return;
  }
  long long v = 0;
  switch (sub) {
    case 1: {  // settings writes
      long long type = 0;
      const bool ok = ParseInt(Field(f, 2), 10, type);
      const std::string value = Field(f, 3);
      // Type 2 is hex, types 3 to 5 are decimal tenths, and type 6 takes 1 for overwrite on and 2
      // for off.
      if (ok && type == 2 && ParseInt(value, 16, v)) {
        flash_->SetBitmask(static_cast<uint32_t>(v));
      } else if (ok && type >= 3 && type <= 5 && ParseInt(value, 10, v) && v >= 0) {
        if (type == 3) flash_->SetPeriodTenths(static_cast<int>(v));
        if (type == 4) flash_->SetDistanceTenths(static_cast<int>(v));
        if (type == 5) flash_->SetSpeedTenths(static_cast<int>(v));
      } else if (ok && type == 6 && ParseInt(value, 10, v) && (v == 1 || v == 2)) {
        flash_->SetOverwrite(v == 1);
      } else {
        // A known type with a bad value is refused with flag 2, while an unknown type is
        // unsupported, flag 1.
        Ack182(1, ok && type >= 2 && type <= 6 ? 2 : 1);
        break;
      }
      Ack182(1, 3);
      break;
    }
    case 2:
      HandleLogQuery(f);
      break;
    case 4:
      flash_->SetLogging(true);
      Ack182(4, 3);
      break;
    case 5:
      // With ignoreStopLog the stop is acknowledged but logging continues.
      if (!options_.ignoreStopLog) flash_->SetLogging(false);
      Ack182(5, 3);
      break;
    case 6: {
      // The erase needs the confirming field "1".
      if (Field(f, 2) != "1") {
        Ack182(6, 1);
        break;
      }
      // The chip erases sector by sector: about a second per MiB after a start-up pause.
      flash_->Erase();
      // The flash is erased at once, but the success acknowledgement waits and MaybeLog writes
      // nothing in the meantime. With 8 MiB and no eraseMs the wait is 2000 + 8000 = 10000 ms.
      erasing_ = true;
      // haveLogged_ is cleared so the first fix after the erase is logged without regard to the
      // time or distance since the last record.
      haveLogged_ = false;
      const int64_t eraseMs =
          options_.eraseMs >= 0 ? options_.eraseMs : 2000 + 1000LL * options_.flashMiB;
      ScheduleSelf(eraseMs, [this] {
        erasing_ = false;
        Ack182(6, 3);
      });
      break;
    }
    case 7:
      HandleRead(f);
      break;
    default:
      Ack182(static_cast<int>(sub), 1);
      break;
  }
}

void VirtualLogger::HandleLogQuery(const std::vector<std::string>& f) {
  long long type = 0;
  // A missing or unknown query type is answered with flag 1 and no value.
  if (!ParseInt(Field(f, 2), 10, type)) {
    Ack182(2, 1);
    return;
  }
  std::string value;
  switch (type) {
    case 2:
      value = Hex8(flash_->Bitmask());
      break;
    case 3:
      value = std::to_string(flash_->PeriodTenths());
      break;
    case 4:
      value = std::to_string(flash_->DistanceTenths());
      break;
    case 5:
      value = std::to_string(flash_->SpeedTenths());
      break;
    case 6:
      value = flash_->Overwrite() ? "1" : "2";
      break;
    case 7:
      value = std::to_string(flash_->StatusWord());
      break;
    case 8:
      value = Hex8(flash_->RecordPointer());
      break;
    case 9:
      value = FlashId(options_.flashMiB);
      break;
    case 10:
      value = Hex8(flash_->RecordCount());
      break;
    case 11: {
      const auto map = flash_->FailSectorMap();
      // The fail sector map goes out as hex, two characters per byte.
      value = HexBytes(std::string_view(reinterpret_cast<const char*>(map.data()), map.size()));
      break;
    }
    case 12:
      value = std::to_string(IdentityOf(options_.formatCode).logVersion);
      break;
    default:
      Ack182(2, 1);
      return;
  }
  // The value reply goes out before the success acknowledgement.
  Emit(Kind::kReply, "$PMTK182,3," + std::to_string(type) + "," + value);
  Ack182(2, 3);
}

void VirtualLogger::HandleRead(const std::vector<std::string>& f) {
  long long address = 0;
  long long size = 0;
  // Address and size are hex. A size above 16 MiB or an address beyond 32 bits is refused with
  // flag 2.
  if (!ParseInt(Field(f, 2), 16, address) || !ParseInt(Field(f, 3), 16, size) || address < 0 ||
      size < 0 || address > 0xFFFFFFFFLL || size > 0x1000000) {
    Ack182(7, 2);
    return;
  }
  const std::string data =
      flash_->Read(static_cast<uint32_t>(address), static_cast<uint32_t>(size));
  // The data go out in lines of at most 2048 bytes, each tagged with its own start address. A
  // 5000-byte read at 0 gives lines at 00000000, 00000800 and 00001000 carrying 2048, 2048 and 904
  // bytes.
  for (size_t off = 0; off < data.size(); off += kDataLineBytes) {
    const size_t n = std::min(kDataLineBytes, data.size() - off);
    Emit(Kind::kData, "$PMTK182,8," + Hex8(static_cast<uint32_t>(address + off)) + "," +
                          HexBytes(std::string_view(data).substr(off, n)));
  }
  Ack182(7, 3);
  // Set after all lines and the acknowledgement are queued, so ReadActive holds back NMEA until
  // the read's last byte has left the UART.
  readDoneUs_ = txFreeUs_;
}

void VirtualLogger::HandleHolux(const std::vector<std::string>& f) {
  const Identity& id = IdentityOf(options_.formatCode);
  const std::string& a = f[0];
  if (a == "$PHLX810") Emit(Kind::kReply, std::string("$PHLX852,") + id.product);
  if (a == "$PHLX829") Emit(Kind::kReply, "$PHLX861," + std::to_string(id.holuxVersion));
  if (a == "$PHLX826") Emit(Kind::kReply, "$PHLX859");
  if (a == "$PHLX827") Emit(Kind::kReply, "$PHLX860");
}

void VirtualLogger::HandleProfiles(const std::vector<std::string>& f) {
  const std::string op = Field(f, 1);
  // Op 1 with both profiles replaces them and echoes them, and op 0 only reports them. Other ops,
  // and an op 1 with fewer than three fields, get no reply.
  if (op == "1" && f.size() >= 4) {
    smartProfile_ = f[2];
    carProfile_ = f[3];
  } else if (op != "0") {
    return;
  }
  Emit(Kind::kReply, "$PTSI760,2," + smartProfile_ + "," + carProfile_);
}

void VirtualLogger::HandleRestart(int kind) {
  // 1 hot, 2 warm, 3 cold, 4 factory: silence while the receiver restarts, then its start-up
  // texts.
  static const int kSilenceMs[] = {0, 400, 600, 800, 1000};
  // Any restart leaves binary mode.
  binaryMode_ = false;
  if (holux_) holux_->BeginTrack();  // a restarted binary-mode logger logs into a new track
  // Only a factory restart resets the receiver settings, clears the EPO store and restores the
  // power-on clock state.
  if (kind == 4) {
    ResetReceiverSettings();
    epo_.Clear();
    clockBehind_ = options_.clockWeeksBehind1024;
  }
  // Emit and Tick stay silent until this time. The start-up texts are scheduled for the same
  // moment, when the silence has just ended.
  silentUntilMs_ = link_.NowMs() + kSilenceMs[kind];
  ScheduleSelf(kSilenceMs[kind], [this] {
    Emit(Kind::kReply, "$PMTK011,MTKGPS");
    Emit(Kind::kReply, "$PMTK010,001");
  });
}

void VirtualLogger::ResetReceiverSettings() {
  rates_ = DefaultOutputRates();
  // The fix period returns to 1000 ms even when the options set another.
  fixPeriodMs_ = 1000;
  dgpsMode_ = 2;
  sbas_ = true;
}

// ---------------------------------------------------------------------------------------------
// Binary mode

void VirtualLogger::EnterBinary(int baud) {
  binaryMode_ = true;
  packets_.Clear();
  // Entering binary mode starts a fresh EPO upload and resets the count used by epoAckLimit.
  epo_.BeginUpload();
  epoAcked_ = 0;
  // Only a supported rate different from the current one changes the rate; 0 keeps it.
  if (baud != 0 && baud != baud_ && SupportedBaud(baud)) ChangeBaud(baud);
}

void VirtualLogger::HandlePacket(const BinaryPacket& p) {
  if (p.id == kPacketEpoData && p.payload.size() >= 2) {
    // The first two payload bytes hold the sequence number, low byte first; the rest is EPO data.
    const uint16_t seq = static_cast<uint16_t>(static_cast<uint8_t>(p.payload[0]) |
                                               (static_cast<uint8_t>(p.payload[1]) << 8));
    bool stored = true;
    if (seq == kEpoEndSequence)
      epo_.FinishUpload();
    else
      stored = epo_.AddPacket(seq, std::string_view(p.payload).substr(2));
    // The end packet is always acknowledged. With epoAckLimit 3, the first three data packets are
    // acknowledged and later ones are still stored but go unanswered.
    if (seq != kEpoEndSequence && options_.epoAckLimit > 0 && epoAcked_++ >= options_.epoAckLimit)
      return;  // fault: the receiver has stopped acknowledging
    // The acknowledgement payload is the 16-bit sequence followed by 1 if the packet was stored or
    // 0 if not.
    Put(EncodePacket(kPacketEpoAck, Le16(seq) + std::string(1, stored ? '\x01' : '\x00')));
    return;
  }
  if (p.id == kPacketSetOutput && !p.payload.empty()) {
    // This acknowledgement is queued first, at the old rate, and ChangeBaud waits for it to leave
    // before switching.
    Put(EncodePacket(kPacketCommandAck, Le16(p.id) + std::string(1, '\x03')));
    // A first payload byte of 0 returns to NMEA, with an optional new rate in the next four bytes.
    if (p.payload[0] == 0) {
      binaryMode_ = false;
      const int baud = static_cast<int>(Le32(p.payload, 1));
      if (baud != 0 && baud != baud_ && SupportedBaud(baud)) ChangeBaud(baud);
    }
    return;
  }
  // Any other packet is answered with flag 1.
  Put(EncodePacket(kPacketCommandAck, Le16(p.id) + std::string(1, '\x01')));
}

void VirtualLogger::ChangeBaud(int baud) {
  // The UART switches once what it was sending (the acknowledgement) has gone out.
  const int64_t delay = (txFreeUs_ + 999) / 1000 - link_.NowMs();
  auto apply = [this, baud] {
    baud_ = baud;
    link_.SetBaud(baud);
  };
  if (delay <= 0 || !options_.paceAtBaud)
    apply();
  else
    ScheduleSelf(delay, apply);
}

// ---------------------------------------------------------------------------------------------
// Fixes and logging

void VirtualLogger::Tick() {
  if (hungUp_) return;
  // A receiver times its fixes on whole multiples of the period. On a real clock the timer runs a
  // little late; the fix keeps the time it was due and the next one aims at the next multiple,
  // so lateness neither shows in the sentences and records nor adds up. Far off the grid (the
  // period changed in between) the fix takes the current time, as before the change.
  constexpr int64_t kTimerSlackMs = 50;
  const int64_t now = TrueUtcMs();
  // Measures how far past the last multiple of the period the timer fired. With a period of 1000
  // and now ending in 030, late is 30: the fix is timed at 000 and the next Tick comes in 970 ms.
  // A late of 400 exceeds the slack and counts as 0.
  int64_t late = ((now % fixPeriodMs_) + fixPeriodMs_) % fixPeriodMs_;
  if (late > kTimerSlackMs) late = 0;
  ScheduleSelf(fixPeriodMs_ - late, [this] { Tick(); });
  // Logging runs for every fix, even when the output below is suppressed.
  const Fix truth = track_->At(now - late);
  MaybeLog(truth);
  // fixIndex_ counts every fix, including those not sent, and is passed to FixSentences.
  const int64_t index = fixIndex_++;
  // No NMEA goes out in binary mode, during a log read, during restart silence or during a Holux
  // transfer.
  if (binaryMode_ || ReadActive() || link_.NowMs() < silentUntilMs_) return;
  if (holux_ && holux_->TransferMode()) return;
  Fix reported = truth;
  // Only the reported copy is shifted; truth keeps the real time for logging.
  if (clockBehind_) reported.utcMs -= kRolloverMs;
  StreamStyle style;
  style.multiTalker = options_.multiTalker;
  style.glonass = options_.glonass;
  style.beidou = options_.beidou;
  style.galileo = options_.galileo;
  style.gns = options_.gns;
  for (const std::string& body : FixSentences(reported, rates_, index, style))
    Emit(Kind::kNmea, body);
}

int VirtualLogger::LogBurst(int records) {
  // Binary-mode loggers write no MTK records here and return 0.
  if (holux_) return 0;
  const int period = flash_->PeriodTenths() > 0 ? flash_->PeriodTenths() : 10;
  const int64_t interval = int64_t{period} * 100;
  // Continues one period after the last record, or starts at the current true time when nothing
  // has been logged yet. The burst stops at the first record the flash refuses and returns how
  // many were written.
  int64_t at = haveLogged_ ? lastLoggedMs_ + interval : TrueUtcMs();
  int written = 0;
  for (; written < records && LogStored(at); ++written, at += interval) {
  }
  return written;
}

bool VirtualLogger::LogStored(int64_t utcMs) {
  const Fix truth = track_->At(utcMs);
  Fix logged = truth;
  if (clockBehind_) logged.utcMs -= kRolloverMs;
  if (!flash_->Append(logged, 1)) return false;
  haveLogged_ = true;
  lastLogged_ = truth;
  // The true time is kept rather than the shifted one, so MaybeLog's period checks compare true
  // times.
  lastLoggedMs_ = truth.utcMs;
  return true;
}

void VirtualLogger::MaybeLog(const Fix& truth) {
  if (holux_) {
    // Every fix goes to the HoluxLogger; only the logging switch is checked here.
    if (!flash_->Logging()) return;
    Fix logged = truth;
    if (clockBehind_) logged.utcMs -= kRolloverMs;
    holux_->OnFix(logged);
    return;
  }
  // No record is written while logging is stopped, during an erase, when the flash is full or
  // without a fix.
  if (!flash_->Logging() || erasing_ || flash_->Full() || truth.fixQuality <= 0) return;
  int rcr = 0;
  const int period = flash_->PeriodTenths();
  const int distance = flash_->DistanceTenths();
  const int speed = flash_->SpeedTenths();
  // rcr collects 1 for the period, 2 for speed and 4 for distance. With period 50 and the last
  // record at 10000 ms, a fix at 15000 ms sets 1.
  if (period > 0 && (!haveLogged_ || truth.utcMs - lastLoggedMs_ >= int64_t{period} * 100))
    rcr |= 1;
  // Speed is in tenths of km/h, so a threshold of 100 needs at least 10 km/h.
  if (speed > 0 && truth.speedKmh * 10 >= speed) rcr |= 2;
  // Distance is in tenths of a metre, so a threshold of 500 needs 50 m from the last record.
  if (distance > 0 &&
      (!haveLogged_ || track_->DistanceBetween(lastLogged_, truth) * 10 >= distance))
    rcr |= 4;
  if (rcr == 0) return;
  Fix logged = truth;
  if (clockBehind_) logged.utcMs -= kRolloverMs;
  if (!flash_->Append(logged, rcr)) return;
  haveLogged_ = true;
  lastLogged_ = truth;
  lastLoggedMs_ = truth.utcMs;
}

}  // namespace quarnel::sim
