// The virtual logger's flash memory: the binary track log in 64 KiB sectors, written as an MTK
// logger writes it (512-byte sector headers, records of the current bitmask, setting markers,
// Holux texts, ring mode, failed sectors). It keeps the ground truth of every record it wrote.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lib/track.h"

namespace quarnel::sim {

inline constexpr uint32_t kSectorBytes = 0x10000;
inline constexpr uint32_t kSectorHeaderBytes = 0x200;

// Setting marker types (7 x 0xAA, type, 32-bit value little-endian, 4 x 0xBB).
enum MarkerType : uint8_t {
  kMarkerBitmask = 2,    // value: new record bitmask
  kMarkerPeriod = 3,     // value: auto-log period, tenths of a second
  kMarkerDistance = 4,   // value: auto-log distance, tenths of a metre (Holux: ident text follows)
  kMarkerSpeed = 5,      // value: auto-log speed, tenths of a km/h
  kMarkerOverwrite = 6,  // value: status word without the logging bit (recording method)
  kMarkerLogging = 7,    // value: status word after logging started or stopped
};
// Status word bits (sector header offset 6, type 6/7 markers, the status query).
inline constexpr int kStatusBase = 0x0100;
inline constexpr int kStatusLogging = 0x0002;
inline constexpr int kStatusStopWhenFull = 0x0004;

struct LogConfig {
  int flashBytes = 16 << 20;  // rounded down to 64 KiB sectors, 64 KiB to 16 MiB
  int formatCode = 0;         // 0 standard MTK, 1..5 Holux variants, 6 two-set logger (standard)
  uint32_t bitmask = 0x0002003F;
  int periodTenths = 50;           // auto-log period, tenths of a second; 0 off
  int distanceTenths = 0;          // auto-log distance, tenths of a metre; 0 off
  int speedTenths = 0;             // auto-log speed, tenths of a km/h; 0 off
  bool overwrite = false;          // ring mode: when full, continue over the oldest sector
  std::vector<int> failedSectors;  // sector numbers the logger never writes
  std::string identText;  // Holux identification text; empty: the default of the format code
};

// One record as written: every value exactly as stored (after rounding to the stored width).
// Fields whose bit is not in `bitmask` keep the fix's value and are not part of the record.
struct LoggedRecord {
  uint32_t address = 0;   // flash address of the record's first byte (after a waypoint text)
  Fix fix;                // as stored: floats narrowed, satellites as listed
  uint32_t bitmask = 0;   // the bitmask the record was written with
  int rcr = 0;            // record reason bits: 1 time, 2 speed, 4 distance, 8 button
  int valid = 0;          // VALID bits: 1 no fix, 2 SPS, 4 DGPS
  double distanceM = 0;   // DISTANCE field: metres since the previous record
  int dsta = 0;           // DSTA field: differential station id
  double dage = 0;        // DAGE field: age of the differential data, seconds
  int satsInView = 0;     // NSAT first byte
  int satsUsed = 0;       // NSAT second byte
  bool waypoint = false;  // preceded by a Holux waypoint text
};

class FlashLog {
 public:
  explicit FlashLog(const LogConfig& cfg);

  int FlashBytes() const;
  int FormatCode() const;
  const std::string& Image() const;  // the whole flash, erased bytes 0xFF
  // Bytes [address, address + size); past the end reads 0xFF.
  std::string Read(uint32_t address, uint32_t size) const;
  // Overwrites [address, address + size) with `fill`, as worn or damaged flash reads back; the
  // ground truth stays as logged.
  void Damage(uint32_t address, uint32_t size, char fill = 0);
  // The whole flash back to 0xFF; counters reset; the settings stay.
  void Erase();

  // Writes one record of the current bitmask; `rcr` is its reason bits. Returns false (and
  // writes nothing) when the memory is full and ring mode is off. With bit 31 ("fix only") in
  // the bitmask a fix of quality 0 is not logged (returns true). Records never straddle a
  // sector end; in ring mode the sector entered is erased first and its records leave Logged().
  bool Append(const Fix& fix, int rcr = 1);
  // A point the user marked with the button: RCR bit 8 added; Holux layouts put a waypoint
  // text before the record.
  bool AppendWaypoint(const Fix& fix, int rcr = 1);

  // Each change writes the setting marker of its type (nothing when the value is unchanged).
  void SetBitmask(uint32_t bitmask);
  void SetPeriodTenths(int tenths);
  void SetDistanceTenths(int tenths);
  void SetSpeedTenths(int tenths);
  void SetOverwrite(bool overwrite);
  // Logging on/off (records still come only from Append). Off writes a type 7 marker at once;
  // on makes the next record start a log session: a type 7 marker before it (Holux: period and
  // distance markers with the identification text before it, the type 7 marker after it).
  // A fresh or erased log starts a session with its first record too.
  void SetLogging(bool on);

  uint32_t Bitmask() const;
  int PeriodTenths() const;
  int DistanceTenths() const;
  int SpeedTenths() const;
  bool Overwrite() const;
  bool Logging() const;
  // Status word as the status query reports it: 2 logging on, 4 stop when full.
  int StatusWord() const;

  uint32_t RecordCount() const;    // records in the memory
  uint32_t RecordPointer() const;  // next write address
  bool Full() const;               // a record found no room and ring mode is off (cleared by Erase)
  // 256 bits, one per sector, sector 0 in bit 0 of byte 0: set = good, clear = failed.
  std::array<uint8_t, 32> FailSectorMap() const;

  // Ground truth, oldest first; records overwritten in ring mode are removed.
  const std::vector<LoggedRecord>& Logged() const;
  // CSV with a header line, then one line per record of Logged() with every field.
  void WritePointsCsv(std::ostream& out) const;

  // Bytes of one record of `bitmask` with `satellitesInView` satellite entries (capped at 32),
  // record end included, Holux texts not. With SID and no satellite only the first SID word
  // (4 bytes, count 0) is written.
  static int BytesPerRecord(uint32_t bitmask, int formatCode, int satellitesInView);

 private:
  void WriteBytes(const std::string& bytes);
  bool Reserve(uint32_t bytes);
  void OpenSector(uint32_t sector, bool freshLog);
  void CloseSector();
  void WriteMarker(uint8_t type, uint32_t value);
  void StartSession();
  bool AppendRecord(const Fix& fix, int rcr, bool waypoint);
  std::string EncodeRecord(const Fix& fix, int rcr, double distanceM, LoggedRecord& truth) const;
  uint32_t NextGoodSector(uint32_t sector) const;
  bool SectorFailed(uint32_t sector) const;
  std::string IdentText() const;

  LogConfig cfg_;
  std::string image_;
  uint32_t bitmask_;
  int periodTenths_;
  int distanceTenths_;
  int speedTenths_;
  bool overwrite_;
  bool logging_ = true;
  bool full_ = false;
  bool startMarkerPending_ = false;  // Holux: logging marker after the first record
  bool sessionPending_ = true;       // start-of-log markers go before the next record
  uint32_t pointer_ = 0;             // next write address
  int64_t sector_ = -1;              // sector being written, -1 none yet
  uint32_t sectorRecords_ = 0;       // records in the open sector
  bool havePrevious_ = false;
  Fix previous_;
  std::vector<LoggedRecord> logged_;
};

}  // namespace quarnel::sim
