// The track store and block transfer of a binary-mode logger (the Holux M-241 Plus family):
// points are kept per track as fixed-size binary records, and the program fetches a table of
// track entries and then the points of chosen tracks as binary blocks framed by "$PHLX" text
// sentences. VirtualLogger owns one of these for format codes 7 to 10 and routes "$PHLX"
// commands and logged fixes to it.
//
// Record layout (32 bytes, little-endian, offsets from 0):
//   0 U4 time, seconds since 2000-01-01 00:00 UTC; 4 F4 latitude; 8 F4 longitude;
//   12 S2 height, metres; 14 U2 speed, tenths of a km/h; 16 U1 satellites used;
//   17 U1 status (bit 0 fix valid, bit 4 marked point); 18 U2 heading, tenths of a degree;
//   the rest 0.
// Track entry layout (64 bytes; erased flash reads FF, so unused bytes are FF and every entry
// begins with FF): 16 U4 start (seconds since 2000); 20 U4 duration, seconds; 24 U4 number
// of the track (from 1); 28 U4 reference (byte address of the track's first record); 32 U4
// points.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lib/track.h"

namespace quarnel::sim {

inline constexpr int kHoluxRecordBytes = 32;
inline constexpr int kHoluxRecordsPerBlock = 64;
inline constexpr int kHoluxEntryBytes = 64;
inline constexpr int kHoluxEntriesPerBlock = 32;
inline constexpr int kHoluxCapacityPoints = 253952;
inline constexpr int kHoluxAllocationPoints = 256;      // tracks take memory in units of this
inline constexpr int64_t kHoluxEpochMs = 946684800000;  // 2000-01-01 00:00 UTC

// One point as the logger stores it (the values the program decodes from the record).
struct HoluxPoint {
  int64_t utcMs = 0;         // whole seconds, ms since 1970-01-01 UTC
  float latitude = 0;        // degrees, as stored (single precision)
  float longitude = 0;       // degrees
  int16_t heightM = 0;       // metres
  uint16_t speedTenths = 0;  // tenths of a km/h
  uint8_t satellites = 0;    // satellites used
  uint8_t status = 0;        // bit 0 fix valid, bit 4 (0x10) marked point
  uint16_t headingTenths = 0;
  double SpeedKmh() const { return speedTenths / 10.0; }
};

struct HoluxTrack {
  uint32_t reference = 0;  // byte address of its first record; the "$PHLX703" reference
  std::vector<HoluxPoint> points;
  int64_t emptyStartMs = 0;  // when a track without points was started
  int64_t StartMs() const { return points.empty() ? emptyStartMs : points.front().utcMs; }
  int64_t DurationS() const {
    return points.empty() ? 0 : (points.back().utcMs - points.front().utcMs) / 1000;
  }
};

// The binary-mode models: each answers the identity queries so that the program's catalogue
// resolves it to the row of that name.
enum class HoluxModel {
  kDefaultBin,   // unknown binary logger: no product reply, an unknown release
  kM241Plus,     // "M241Plus", firmware Ver1.04 (serves any number of track entries)
  kM241PlusOld,  // "M241Plus", firmware Ver1.03 (serves at most one block of track entries)
  kRcv3000Plus,  // "RCV3000Plus", firmware Ver1.00
};

// Model from its name ("DefaultBin", "M241Plus", "M241PlusOld", "RCV3000Plus"); false when
// the name is unknown.
bool HoluxModelFromName(std::string_view name, HoluxModel& out);
const char* HoluxProduct(HoluxModel model);  // "$PHLX852" product; empty: no product reply
int HoluxFirmware(HoluxModel model);         // "$PHLX861" version, hundredths

// Block checksum variant of a format code: 7 -> 0, 8 -> 1, 10 -> 2, 9 -> 3.
int HoluxCrcVariant(int formatCode);
// 32-bit block CRC, initial FFFFFFFF, no final inversion, in one of the four variants.
uint32_t HoluxBlockCrc(std::string_view bytes, int variant);

std::string EncodeHoluxPoint(const HoluxPoint& p);
std::string EncodeHoluxEntry(const HoluxTrack& t, int number);  // number counts from 1

struct HoluxConfig {
  HoluxModel model = HoluxModel::kM241Plus;
  int formatCode = 7;              // 7..10, selects the CRC variant
  std::vector<int> prefillTracks;  // point counts of the tracks already stored at power-on
  int64_t startUtcMs = 0;          // power-on time; prefilled tracks end before it
  int logSeconds = 5;              // log by time: seconds between points (0: off)
  int logMetres = 0;               // log by distance: metres (0: off)
  bool byDistance = false;         // the logging criterion in use
  bool stopWhenFull = true;        // recording method: true stop, false overwrite
  double latitude = 35.6586;       // where prefilled tracks run
  double longitude = 139.7454;
  uint32_t seed = 1;
  int eraseMs = 3000;  // "$PHLX839" to "$PHLX870"

  // Faults.
  bool noChecksum = false;          // blocks announced with CRC FFFFFFFF
  int corruptBlocks = 0;            // the first N blocks sent carry a damaged byte
  double corruptRate = 0;           // share of blocks sent with a damaged byte
  int dropBlocks = 0;               // the first N block requests are not answered
  double dropRate = 0;              // share of block requests not answered
  bool ignoreTransferMode = false;  // "$PHLX826" gets no reply (and NMEA keeps flowing)
};

class HoluxLogger {
 public:
  struct Io {
    std::function<void(const std::string&)> sentence;  // a "$PHLX" reply body (no checksum)
    std::function<void(std::string)> raw;              // binary block bytes
    std::function<void(int64_t, std::function<void()>)> schedule;  // run after ms
  };

  HoluxLogger(const HoluxConfig& config, Io io);

  // A "$PHLX" command, split into fields (address first, no checksum).
  void Handle(const std::vector<std::string>& f);
  // A fix of the receiver while logging is on; may add a point to the current track.
  void OnFix(const Fix& fix);
  // The next logged point begins a new track (power-on, logging switched on).
  void BeginTrack() { newTrack_ = true; }

  // Transfer mode ("$PHLX826" to "$PHLX827"): the NMEA output pauses.
  bool TransferMode() const { return transferMode_; }
  bool Erasing() const { return erasing_; }

  // Ground truth: the tracks as stored, oldest first.
  const std::vector<HoluxTrack>& Tracks() const { return tracks_; }
  int TrackCount() const { return static_cast<int>(tracks_.size()); }
  int64_t PointCount() const;
  bool StopWhenFull() const { return config_.stopWhenFull; }
  bool ByDistance() const { return config_.byDistance; }
  int LogSeconds() const { return config_.logSeconds; }
  int LogMetres() const { return config_.logMetres; }
  // Every stored point as CSV: track (from 1), reference, utc_ms, latitude, longitude,
  // height_m, speed_kmh, status.
  void WritePointsCsv(std::ostream& out) const;

  // Faults armed while running.
  void CorruptNextBlocks(int n) { corruptLeft_ = n; }
  void DropNextBlocks(int n) { dropLeft_ = n; }

  // Counters of the block transfer.
  int BlocksSent() const { return blocksSent_; }          // every block put on the line
  int BlocksRepeated() const { return blocksRepeated_; }  // blocks asked for again
  int BlocksCorrupted() const { return blocksCorrupted_; }
  int BlocksDropped() const { return blocksDropped_; }

 private:
  enum class Stage { kIdle, kTotalSent, kAnnounced, kBlockSent };

  void Reply(const std::string& body) { io_.sentence(body); }
  void StartTransfer(std::string data, int blockBytes);
  void Announce();
  void SendBlock();
  bool Chance(double rate);
  int64_t AllocatedPoints() const;
  uint32_t NextReference() const;

  HoluxConfig config_;
  Io io_;
  std::vector<HoluxTrack> tracks_;
  std::mt19937 dice_;
  bool newTrack_ = true;
  bool transferMode_ = false;
  bool erasing_ = false;
  int64_t lastLogMs_ = 0;
  Fix lastFix_;
  bool haveLast_ = false;

  // Running transfer: the whole answer and the block being handed out.
  Stage stage_ = Stage::kIdle;
  std::string data_;
  size_t blockBytes_ = 0;
  size_t offset_ = 0;  // start of the current block in data_
  int blockIndex_ = 0;

  int corruptLeft_ = 0;
  int dropLeft_ = 0;
  int blocksSent_ = 0;
  int blocksRepeated_ = 0;
  int blocksCorrupted_ = 0;
  int blocksDropped_ = 0;
};

}  // namespace quarnel::sim
