// LogDecoder: turns the downloaded flash memory of an MTK logger into LogRecords.
//
// The download hands over the log as flash bytes plus holes: the byte ranges it could not read,
// whose content is unknown. No byte of a hole is ever read as log data. Every 64 KiB sector
// starts with a 512-byte header, read by ReadSectorHeader; the records that follow (the "log
// image" of the sector) are walked by DecodeSector, which checks each record, skips setting
// markers and erased gaps, and appends every accepted record (and one LogRecord per satellite
// entry) to the RecordStore.
//
// Every record is read in the format it was written with: a sector in the record-content mask
// its header records, switched by a format-change setting marker (type 2) from that point on. A
// header that lies (partly) in a hole is unknown: the sector is read in the format in force at
// the end of the previous sector (for the first sector, the logger's current format).
//
// A record that fails a check is dropped. The record at the aligned position after it (stepping
// by the failed record's length) is taken on its own checks; otherwise the next record is looked
// for at every byte (past holes, erased flash and zero filler), and one found at such a shifted
// position is taken only when another record, a marker, erased flash or the sector's end follows
// it. Bytes inside the written log that are neither records, markers, Holux texts nor erased
// flash are damage (Damage()), except up to a record's length of them before erased flash or the
// end of the data (a record cut short at a power loss, padding at a sector's end). A sector
// whose data ends before its header's record count is reported (SectorShortfall).
//
// The scan works on the hex form of one sector at a time (upper-case digits, holes as a
// character that is no hex digit): the Holux layouts' rules for erased gaps and damaged markers
// are defined on half-bytes.
// The setting markers that switch logging on or off (and the Holux identification text) mark the
// next record as the start of a log session (LogRecord::SessionStart).
//
// The decoder never reads a clock: the caller gives the computer's UTC (days since 1899-12-30)
// for the future-time check and the week-rollover correction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/log_fields.h"
#include "export/log_record.h"
#include "export/record_variant.h"

namespace quarnel {

// A range of bytes: `bytes` bytes from `offset`. For holes, offset counts from the start of the
// bytes handed over with them; for damage, it is the flash address.
struct ByteRange {
  size_t offset = 0;
  size_t bytes = 0;
  size_t End() const { return offset + bytes; }
  bool operator==(const ByteRange&) const = default;
};
// The bytes of a whole log image (or one sector of it) as handed to the decoder.
using LogBytes = std::span<const uint8_t>;
inline LogBytes AsLogBytes(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}
// The holes of `holes` that overlap [from, from + length), clipped to it and made relative to
// `from`.
std::vector<ByteRange> HolesWithin(std::span<const ByteRange> holes, size_t from, size_t length);

// A sector whose data ended before its header's record count was reached (a truncated image,
// a download that stopped inside a sector).
struct SectorShortfall {
  int64_t sectorAddress = 0;  // flash address of the sector
  int32_t announced = 0;      // the header's record count
  int32_t decoded = 0;        // records decoded from the sector
  int64_t sectorBytes = 0;    // bytes of the sector that were there, header included
};
// "The image ends 26,624 bytes into sector 3 (0x030000), whose header announces 1,711 records;
// 687 were decoded."
std::string ShortfallText(const SectorShortfall& s);

// What selects the record layout and the checks for one download.
struct DecoderOptions {
  int32_t logDateOffset = 25569;  // [Option] LogDateOffset: day number of the UTC epoch
  bool timeVerification = true;   // [Option] TimeVerification: drop records with implausible times
  bool eowFix = true;             // [Option] EOWfix: move times of a 1024-week rollover forward
  // Format code of the connected model: its row of the record variants (record_variant.h).
  // Codes that are not MTK record variants read as the standard layout.
  int formatCode = 0;
  // The Holux flag of the connected model (MainState::HoluxDecoding). When false the standard
  // layout is used whatever formatCode says.
  bool holuxDecoding = true;
  int32_t recordCount = 0;  // records the logger reported (MainState::RecordCount)
  // The logger's current record-content mask (LogFormatMask, queried before the download): the
  // format of the first sector when its header could not be read.
  uint32_t loggerFormat = 0;
  // Not 0: every record is read in this mask, whatever headers and markers say (a mask the user
  // gives for a log whose headers are wrong).
  uint32_t fixedFormat = 0;
  bool rescueMode = false;  // ignore the record limits and retry at every byte after a bad record
};

class LogDecoder {
 public:
  explicit LogDecoder(RecordStore& store);

  // Starts a download: empties the store, clears the newest-record mark, DecodedRecords, the
  // sector header values and the week-rollover flag. referenceUtc: the computer's UTC now (days
  // since 1899-12-30); records later than referenceUtc + 1 hour are dropped when
  // timeVerification is on.
  void StartDownload(const DecoderOptions& options, double referenceUtc);
  // Updates the computer's UTC for the sectors decoded from now on (a long download).
  void SetReferenceUtc(double referenceUtc) { referenceUtc_ = referenceUtc; }
  const DecoderOptions& Options() const { return options_; }

  // Reads the 512-byte header at the start of `sector` (the sector's bytes from its first;
  // `holes` relative to it). A known header gives the record count and the format of the sector
  // for DecodeSector and the failed-sector bytes (FailSectorBytes). A header whose count, mask or
  // failed-sector bytes lie in a hole or beyond the bytes given is unknown: the failed-sector
  // bytes known before stay, the record count does not limit the sector, and the sector is read
  // in the format in force. flashAddress: where the sector starts in the flash; -1: the sector
  // after the previous one (the first at 0).
  void ReadSectorHeader(LogBytes sector, std::span<const ByteRange> holes = {},
                        int64_t flashAddress = -1);
  // False when the last header read lay in a hole.
  bool SectorHeaderKnown() const { return headerKnown_; }

  // Decodes the records of one sector (its bytes after the header; `holes` relative to them) in
  // the format in force and appends them to the store. Calls OnShortfall when the data ended
  // before the sector's end and its header's record count, then OnProgress.
  void DecodeSector(LogBytes logImage, std::span<const ByteRange> holes = {});

  // Decodes a whole flash image from address 0 (`holes` as flash ranges), sector by sector as a
  // download hands it over.
  void DecodeImage(LogBytes image, std::span<const ByteRange> holes = {});

  // At the end of a download: a newest-record mark at the end of the store means plain order.
  void FinishDownload();

  // Makes room in the store for the most records that `flashBytes` bytes of log with `mask` can
  // hold (fix records and satellite entries), so that a large log is not copied as the store
  // grows. Only address space is taken: pages the decoder does not fill are never touched.
  void ReserveFor(size_t flashBytes, uint32_t mask);

  // Records decoded in this download over all sectors (mirror it into MainState::DecodedRecords).
  int32_t DecodedRecords() const { return decodedRecords_; }
  // Set when the time of an accepted record was moved forward by 1024 weeks in this download.
  bool WeekRolloverCorrected() const { return weekRollover_; }
  void ClearWeekRollover() { weekRollover_ = false; }

  // The values of the last sector header read. The record count limits the next DecodeSector;
  // count 0xFFFF with mask 0xFFFFFFFF marks a sector that was never written.
  uint16_t SectorRecordCount() const { return sectorRecordCount_; }
  void SetSectorRecordCount(uint16_t count) { sectorRecordCount_ = count; }
  uint32_t SectorMask() const { return sectorMask_; }
  // Sets what a sector header would: the record count and the format of the next sector.
  void SetSectorHeader(uint16_t count, uint32_t format);

  // The record-content mask in force: the format of the last sector header read, or of the last
  // format-change marker met (the logger's format before any).
  uint32_t FormatInForce() const { return formatInForce_; }
  // The union of the formats of the records accepted in this download (the logger's format when
  // none was): the columns of a log that mixes formats.
  uint32_t ColumnsMask() const { return formatsUsed_ != 0 ? formatsUsed_ : options_.loggerFormat; }
  // Damaged flash met in this download: flash ranges (offset = address) in address order.
  const std::vector<ByteRange>& Damage() const { return damage_; }
  // The records that holes cut, met in this download: for each hole that starts inside a record
  // (less than a record's length after where stepping from the last accepted record, setting
  // marker or text stands), that record's bytes before the hole (offset = flash address of the
  // record's start). A reader that steps through the records of a sector meets the hole there.
  const std::vector<ByteRange>& CutRecords() const { return cutRecords_; }
  // "0x010400-0x01FFFF, 0x030000-0x0301FF" for the ranges of Damage().
  std::string DamageText() const;
  // The failed-sector bytes of the last header (for MainState::FailSectorMap).
  const std::array<uint8_t, 32>& FailSectorBytes() const { return failSectorBytes_; }

  // Bytes of one record with one satellite entry for `mask` in the layout of `formatCode` (the
  // holux flag as in DecoderOptions): RecordBytes of its record variant.
  static int RecordLength(uint32_t mask, int formatCode, bool holuxDecoding = true);

  // Field readers on the hex form. pos: 0-based character index, advanced by two per byte read.
  // A reader stops early at the end of the text or at a pair that is not two hex digits (a
  // hole); the unread bytes stay zero and pos stays at the pair that stopped it. Float readers
  // give 0 for a NaN.
  static uint16_t ReadU16(std::string_view hex, size_t& pos);
  static uint32_t ReadU32(std::string_view hex, size_t& pos);
  static int32_t ReadS32(std::string_view hex, size_t& pos);
  static int32_t ReadS24(std::string_view hex, size_t& pos);
  static float ReadF32(std::string_view hex, size_t& pos);
  static float ReadF24(std::string_view hex, size_t& pos);  // upper three bytes of an f32
  static double ReadF64(std::string_view hex, size_t& pos);

  // The progress display after each sector: (DecodedRecords, RecordCount).
  std::function<void(int32_t decodedRecords, int32_t recordCount)> OnProgress;
  // A Holux identification text found after a type-4 setting marker, already in double quotes,
  // for the message label of the download panel (LabelMsg).
  std::function<void(const std::string& quotedText)> OnHoluxText;
  // A sector whose data ended before its header's record count (see ShortfallText).
  std::function<void(const SectorShortfall&)> OnShortfall;
  // The shortfalls of this download, in sector order.
  const std::vector<SectorShortfall>& Shortfalls() const { return shortfalls_; }

 private:
  struct Scan;
  RecordStore& store_;
  DecoderOptions options_;
  double referenceUtc_ = 0;
  int32_t decodedRecords_ = 0;
  bool weekRollover_ = false;
  // Log sessions: the next accepted record starts one (LogRecord::SessionStart); records
  // accepted since the last start.
  bool sessionPending_ = true;
  int32_t sessionRecords_ = 0;
  uint16_t sectorRecordCount_ = 0;
  uint32_t sectorMask_ = 0;
  bool headerKnown_ = true;
  uint32_t formatInForce_ = 0;
  uint32_t formatsUsed_ = 0;
  std::vector<ByteRange> damage_;
  std::vector<ByteRange> cutRecords_;
  std::string hex_;                   // the hex form of the sector being decoded
  int64_t sectorAddress_ = -0x10000;  // the next header without an address is at 0
  std::vector<SectorShortfall> shortfalls_;
  std::array<uint8_t, 32> failSectorBytes_{};  // 0xFF: no failed sector
};

}  // namespace quarnel
