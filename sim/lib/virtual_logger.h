// The virtual logger: an emulated MTK GPS logger that answers the command set of a real one,
// sends its NMEA stream, logs into its flash image and can misbehave on purpose.
//
// It is transport-neutral: it receives the bytes of the line through OnBytes and acts through a
// SimLink (time, timers, sending, its own baud rate, hanging up). InProcessLink connects it to
// the in-memory port under the virtual clock; the quarnel-sim program connects it to a
// pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/epo_session.h"
#include "lib/flash_log.h"
#include "lib/holux_logger.h"
#include "lib/nmea_stream.h"
#include "lib/track.h"

namespace quarnel::sim {

// What the logger needs from the line it is on.
class SimLink {
 public:
  virtual ~SimLink() = default;
  // Milliseconds on the link's clock (virtual or real); only differences matter.
  virtual int64_t NowMs() = 0;
  // Runs `fn` once after `delayMs` (>= 0). Callbacks due at the same time run in the order they
  // were scheduled.
  virtual void Schedule(int64_t delayMs, std::function<void()> fn) = 0;
  // Puts bytes on the line towards the program.
  virtual void Send(std::string_view bytes) = 0;
  // The logger's UART now runs at `baud`; a program still at the old rate sees noise.
  virtual void SetBaud(int baud) = 0;
  // The device goes away (unplugged): nothing more is sent or received.
  virtual void HangUp() = 0;
};

struct LoggerOptions {
  // Model. Format code as in the model catalogue: 0 standard MTK logger, 1..5 Holux record
  // layouts, 6 two-set logger ("$PTSI760" profiles), 7..10 binary-mode logger (tracks handed
  // out in "$PHLX" block transfers; the code selects the block CRC variant). The identity
  // replies match the catalogue row of that code.
  int formatCode = 0;
  // Binary-mode model (format codes 7..10): "DefaultBin", "M241Plus", "M241PlusOld" (firmware
  // Ver1.03) or "RCV3000Plus"; an unknown name counts as "M241Plus".
  std::string binaryModel = "M241Plus";
  // Binary-mode loggers: point counts of the tracks stored before power-on, oldest first.
  std::vector<int> tracks;
  int flashMiB = 16;  // 2, 4, 8 or 16; the flash id reported matches the size

  // Log settings at power-on. bitmask 0: the model's default record content.
  uint32_t bitmask = 0;
  int periodTenths = 50;           // auto-log by time, tenths of a second; 0 off
  int distanceTenths = 0;          // auto-log by distance, tenths of a metre; 0 off
  int speedTenths = 0;             // auto-log above this speed, tenths of a km/h; 0 off
  bool overwrite = false;          // recording method when full: true overwrite (ring), false stop
  bool logging = true;             // logging on at power-on
  std::vector<int> failedSectors;  // sectors marked failed in the flash
  int prefillRecords = 0;  // records already in the log at power-on (logged before startUtcMs)

  // Receiver.
  int fixPeriodMs = 1000;    // "$PMTK300" period, 100..10000
  bool multiTalker = false;  // GN talker with one GSA per system (see StreamStyle)
  bool glonass = false;      // extra satellite systems, only with multiTalker
  bool beidou = false;
  bool galileo = false;
  bool gns = false;                    // "$GNGNS" sentences
  int baud = 115200;                   // the logger's UART rate at power-on
  int64_t startUtcMs = 1714521600000;  // true UTC (ms since 1970) when the logger is created
  double latitude = 35.6586;           // where the synthetic track runs, degrees
  double longitude = 139.7454;
  uint32_t seed = 1;         // track shape and fault dice
  int epoSegmentLimit = 28;  // 6-hour EPO segments the receiver keeps
  int epoRecordBytes = 60;   // EPO record length it takes: 60 (GPS) or 72 bytes

  // Faults.
  double checksumErrorRate = 0;   // share of "$PMTK182,8" data lines sent with a corrupted digit
  double dropLineRate = 0;        // share of data lines not sent at all
  bool faultsOnce = false;        // a line damaged or dropped once comes clean when asked again
  int64_t badLineAddress = -1;    // the data line of this address is damaged every time; -1 none
  std::vector<int64_t> badLines;  // more data lines damaged every time, by address
  // Data lines that lose their end on the way and run together with the start-cut next line,
  // as one line whose checksum still fits (what a one-byte checksum lets through), by address.
  std::vector<int64_t> runTogetherLines;
  double ackFailRate = 0;              // share of "$PMTK001" acknowledgements with flag 2 (failed)
  double ackMissingRate = 0;           // share of "$PMTK001" acknowledgements not sent
  int replyDelayMs = 0;                // time between a command's arrival and its handling
  double garbageBetweenSentences = 0;  // share of sentences preceded by 1..8 noise bytes
  int64_t hangUpAfterBytes = 0;        // hang up once this many bytes were sent; 0 never
  int64_t freezeAfterBytes = 0;  // fall silent for good (the line stays up) after this many bytes
  bool paceAtBaud = false;       // release bytes at the UART's rate (10 bits per byte)
  bool clockWeeksBehind1024 = false;  // receiver dates (NMEA and log) 1024 weeks behind
  bool ignoreStopLog = false;         // acknowledges "$PMTK182,5" but keeps logging
  int eraseMs = -1;     // time from "$PMTK182,6,1" to its acknowledgement; -1: 2 s + 1 s per MiB
  int epoAckLimit = 0;  // EPO data packets acknowledged per upload before the receiver stops
                        // acknowledging them (it stays in binary mode); 0 no limit
  // Faults of the rate command "$PMTK251".
  bool ignoreBaudChange = false;  // no answer, the rate stays
  int64_t baudLossAfterMs = 0;    // a rate it was told falls back to the power-on rate after
                                  // this long, without a word; 0 never
  int maxBaud = 921600;           // higher rates are refused (flag 2), the rate stays

  // Faults of the binary-mode block transfer.
  bool blockNoChecksum = false;     // blocks announced with CRC FFFFFFFF (no check)
  int corruptBlocks = 0;            // the first N blocks sent carry a damaged byte
  double corruptBlockRate = 0;      // share of blocks sent with a damaged byte
  int dropBlocks = 0;               // the first N block requests are not answered
  double dropBlockRate = 0;         // share of block requests not answered
  bool ignoreTransferMode = false;  // no reply to "$PHLX826" (NMEA keeps flowing)
};

class VirtualLogger {
 public:
  VirtualLogger(SimLink& link, const LoggerOptions& options);
  ~VirtualLogger();
  VirtualLogger(const VirtualLogger&) = delete;
  VirtualLogger& operator=(const VirtualLogger&) = delete;

  // Powers the logger on: UART at the configured rate, start-up texts, then one fix per period.
  void Start();
  // Bytes from the program, in arrival order.
  void OnBytes(std::string_view bytes);
  // Logs `records` fixes at once, one period apart after the last record logged (the track
  // goes on from there), as if the logger had been out logging; stops early when the memory is
  // full in stop mode. Returns the records written.
  int LogBurst(int records);

  const LoggerOptions& Options() const { return options_; }
  const FlashLog& Flash() const { return *flash_; }
  FlashLog& Flash() { return *flash_; }
  // The track store of a binary-mode logger (format codes 7..10); nullptr otherwise.
  const HoluxLogger* Holux() const { return holux_.get(); }
  HoluxLogger* Holux() { return holux_.get(); }
  int Baud() const { return baud_; }
  bool BinaryMode() const { return binaryMode_; }
  bool HungUp() const { return hungUp_; }
  // A read or erase is being answered (the NMEA stream pauses during reads).
  bool ReadActive() const;
  bool Erasing() const { return erasing_; }
  int EpoSets() const { return epo_.Sets(); }
  const EpoStore& Epo() const { return epo_; }
  bool ClockBehind() const { return clockBehind_; }
  // UTC the receiver reports now (true time, 1024 weeks earlier when its clock is behind).
  int64_t ReceiverUtcMs();
  const OutputRates& Rates() const { return rates_; }
  int FixPeriodMs() const { return fixPeriodMs_; }
  int DgpsMode() const { return dgpsMode_; }
  bool Sbas() const { return sbas_; }
  // Command lines received, without CR LF (binary packets are not listed).
  const std::vector<std::string>& Commands() const { return commands_; }
  uint64_t BytesSent() const { return bytesSent_; }

 private:
  enum class Kind { kNmea, kReply, kAck, kData };

  void ScheduleSelf(int64_t delayMs, std::function<void()> fn);
  int64_t TrueUtcMs();
  int64_t ByteTimeUs() const;
  void Emit(Kind kind, const std::string& body);
  void Ack(const std::string& command, int flag);
  void Ack182(int sub, int flag);
  void Put(std::string bytes);
  void Transmit(std::string_view bytes);

  void OnLine(std::string line);
  void HandleCommand(const std::string& line);
  void HandleLog(const std::vector<std::string>& f);
  void HandleLogQuery(const std::vector<std::string>& f);
  void HandleRead(const std::vector<std::string>& f);
  void HandleHolux(const std::vector<std::string>& f);
  void HandleProfiles(const std::vector<std::string>& f);
  void HandleRestart(int kind);
  void HandlePacket(const BinaryPacket& p);
  void EnterBinary(int baud);
  void ChangeBaud(int baud);

  void Tick();
  void MaybeLog(const Fix& truth);
  // Logs the track's fix at `utcMs` as a time-criterion record; false when the memory took none.
  bool LogStored(int64_t utcMs);
  void ResetReceiverSettings();
  bool Chance(double rate);

  SimLink& link_;
  LoggerOptions options_;
  std::shared_ptr<int> alive_;
  std::unique_ptr<SyntheticTrack> track_;
  std::unique_ptr<FlashLog> flash_;
  std::unique_ptr<HoluxLogger> holux_;
  EpoStore epo_;
  PacketReader packets_;
  int epoAcked_ = 0;  // EPO data packets acknowledged in this upload
  std::mt19937 dice_;

  int baud_;
  int baudChanges_ = 0;  // rate commands taken; a loss of the rate applies to the latest only
  bool started_ = false;
  bool hungUp_ = false;
  std::set<int64_t> faultedLines_;  // data lines already damaged or dropped once
  std::string heldLineHead_;        // a line's start that runs together with the next line
  bool binaryMode_ = false;
  bool erasing_ = false;
  bool clockBehind_;
  int64_t linkStartMs_ = 0;    // link time when the logger was created (startUtcMs)
  int64_t silentUntilMs_ = 0;  // restart: no output before this time
  int64_t readDoneUs_ = 0;     // last byte of the latest read reply leaves the UART
  int64_t txFreeUs_ = 0;       // the UART is busy until this time
  uint64_t bytesSent_ = 0;
  int64_t fixIndex_ = 0;
  std::string line_;  // command text being received
  std::vector<std::string> commands_;

  OutputRates rates_;
  int fixPeriodMs_;
  int dgpsMode_ = 2;
  bool sbas_ = true;
  std::string smartProfile_;
  std::string carProfile_;

  bool haveLogged_ = false;  // the log criteria below refer to the last record written
  Fix lastLogged_;
  int64_t lastLoggedMs_ = 0;
};

}  // namespace quarnel::sim
