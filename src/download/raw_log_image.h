// The raw log image of a download: the flash bytes as the download read them, sector headers
// included, in address order, so that a saved image can be decoded again later (by this program
// or by other tools that read MTK flash dumps). Each accepted block is placed at its address;
// what could not be read inside a block is a hole, listed; memory that was never read (failed
// sectors, the rest of a sector skipped over erased space) reads 0xFF, as erased flash.
//
// The saved image (SavedBytes) is safe for other programs that read MTK flash dumps and know
// nothing of the holes list: no byte of a hole can be read as a point. Holes are erased flash
// (0xFF), which readers take as the end of a sector's data; a sector header that lies in a hole
// is written as the header known to be in force (the format at the end of the sector before;
// for the first sector the next sector's format when no format-change marker lies between, the
// logger's current format without a next header, and when the first sector holds such a marker
// its records before it, of a format not known, are erased; the record count as erased, the
// status word of a new log, which readers need to take the first header as valid), since an
// erased header makes readers take every byte of the sector as records; and where the format
// after a hole differs from the one before it (a format-change marker was lost in the hole), a
// format-change marker where readers meet the hole carries the change to the sectors that follow.
// Readers step from record to record: a hole that starts inside a record is met at that record's
// start, so the record's bytes before the hole are erased with it (or carry the marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/block_assembly.h"
#include "download/hex_bytes.h"

namespace quarnel {

// `image` with its holes made safe for other readers (see RawLogImage). cutRecords: the records
// the holes cut, each as its bytes before its hole (from the decoder, LogDecoder::CutRecords);
// readers step from record to record and meet such a hole at the cut record's start, so that is
// where the hole is made safe from.
std::string PeerSafeImage(std::string_view image, const std::vector<FlashRange>& holes,
                          uint32_t loggerFormat, const std::vector<FlashRange>& cutRecords = {});

class RawLogImage {
 public:
  // Forgets the image and its holes (a new download starts).
  void Clear();
  // Makes room for an image of `bytes` at once (the end of the log), so that it is never copied
  // to grow while a large log arrives. Room never written to takes no memory.
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }
  // The bytes of an accepted block at their flash address (the image grows with 0xFF, as
  // erased flash, over what was never read).
  void Place(int64_t address, std::string_view bytes);
  // A range that could not be read: its bytes stay as placed (zeros), and it is listed.
  void AddHole(const FlashRange& range) {
    holes_.push_back(range);
    savedStale_ = true;
  }
  // The records the holes cut, as the decoder found them (see PeerSafeImage).
  void SetCutRecords(std::vector<FlashRange> cutRecords) {
    cutRecords_ = std::move(cutRecords);
    savedStale_ = true;
  }
  // Forgets the holes inside `within` (that part is read again).
  void ForgetHoles(const FlashRange& within);
  // The ranges placed so far, joined, in address order.
  std::vector<FlashRange> Placed() const;
  // The ranges that could not be read, in the order met; as text one "0xFIRST-0xLAST" a line.
  const std::vector<FlashRange>& Holes() const { return holes_; }
  std::string HolesText() const;

  // The image: flash bytes from address 0 to the end of the last accepted block; empty when no
  // block was accepted.
  const std::string& Bytes() const { return bytes_; }
  // The image as saved (see above); loggerFormat: the logger's current record-content mask.
  // Made once and kept until the image, its holes or the format change, so that every view of
  // it stays valid while a save writes it.
  const std::string& SavedBytes(uint32_t loggerFormat) const {
    if (holes_.empty()) return bytes_;
    if (savedStale_ || savedFormat_ != loggerFormat) {
      saved_ = PeerSafeImage(bytes_, holes_, loggerFormat, cutRecords_);
      savedFormat_ = loggerFormat;
      savedStale_ = false;
    }
    return saved_;
  }

 private:
  std::string bytes_;
  std::vector<FlashRange> holes_;
  std::vector<FlashRange> cutRecords_;
  std::vector<FlashRange> placed_;
  mutable std::string saved_;
  mutable uint32_t savedFormat_ = 0;
  mutable bool savedStale_ = true;
};

}  // namespace quarnel
