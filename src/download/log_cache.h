// The image a logger's last download left behind, kept between runs so that the next download of
// the same log reads only what it does not hold. Pure: the file format, the ranges an image
// holds, and the plan of a download that reuses one (which sectors are trusted, what a block
// takes from the image, what is read again to check it). No loop, no form, no files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "download/block_assembly.h"

namespace quarnel {

inline constexpr uint32_t kCacheSectorBytes = 0x10000;
// What is read again of a sector the image holds before anything of it is taken from the image,
// relative to the sector's start: the header's record count, format, settings and fail-sector
// bits, and the start of the first record after the header (its time, where the log has one).
// A sector erased and written again since differs there from the kept one; the count alone does
// not tell, as every full sector of one format has the same count. Setting markers (16 bytes
// each, the same in every log) may come before the first record: the check then reads on, a
// step at a time, until a record's first bytes or erased memory are read, up to
// kHeadCheckLimit. A few short requests cost a small part of what reading the header would.
inline constexpr uint32_t kHeadCheckHeaderBytes = 0x34;
inline constexpr uint32_t kSectorHeaderBytes = 0x200;
inline constexpr uint32_t kHeadCheckBytes = kSectorHeaderBytes + 0x10;
inline constexpr uint32_t kHeadCheckStep = 0x20;
inline constexpr uint32_t kHeadCheckLimit = 0x400;
// The ranges a head check of the sector's first `length` bytes reads, relative to its start.
std::vector<FlashRange> HeadCheckRanges(uint32_t length);
// A setting marker at `at`: 7 x 0xAA, type, 32-bit value, 4 x 0xBB.
bool IsLogMarker(std::string_view bytes, size_t at);
// The first bytes of a log that name it (CachedLog::LogName).
inline constexpr uint32_t kLogNameBytes = 0x400;
// What is read again before the place where the image's data of a sector ends (a sector still
// being written when the image was taken), to check that it still matches.
inline constexpr uint32_t kOverlapBytes = 0x200;

// Ranges in address order, overlapping or touching ones joined.
std::vector<FlashRange> JoinRanges(std::vector<FlashRange> ranges);
// `ranges` without what `minus` covers (both joined first).
std::vector<FlashRange> SubtractRanges(const std::vector<FlashRange>& ranges,
                                       const std::vector<FlashRange>& minus);
// The parts of `ranges` inside [address, address + length).
std::vector<FlashRange> ClipRanges(const std::vector<FlashRange>& ranges, uint32_t address,
                                   uint32_t length);

// What a download read that can be trusted later: the ranges of `image` that were placed, minus
// the holes, minus the erased end of every sector that was still being written (its header's
// record count still 0xFFFF): a later download finds records there.
std::vector<FlashRange> HeldRanges(std::string_view image, const std::vector<FlashRange>& placed,
                                   const std::vector<FlashRange>& holes);

struct CachedLog {
  // What identifies the logger and its log.
  std::string model;
  std::string flashId;
  int32_t formatCode = 0;
  int32_t recordPointer = 0;  // the write position when the image was taken
  int32_t recordCount = 0;    // the record count then
  double savedUtc = 0;        // when (days since 1899-12-30)
  // The flash ranges the image holds (holes and never-read memory excluded), joined.
  std::vector<FlashRange> held;
  // Flash bytes from address 0; only the held ranges mean anything.
  std::string image;

  // Sectors the image holds whole.
  int WholeSectors() const;
  // Names the log by its first bytes (12 hexadecimal digits), so that two logs of one logger,
  // or two loggers of one model, keep an image each.
  std::string LogName() const;
  // The same for the held ranges of `imageBytes` (an image kept apart from `image`).
  std::string LogName(std::string_view imageBytes) const;
  // The bytes of a held range.
  std::string_view Bytes(const FlashRange& r) const {
    return std::string_view(image).substr(r.address, r.length);
  }
};

// The largest flash of an MTK logger: no kept image is larger.
inline constexpr uint64_t kLargestFlashBytes = uint64_t{16} << 20;
// The head of a kept image ends within its first 64 KiB.
inline constexpr size_t kKeptImageHeadLimit = 0x10000;

// The file form of a kept image: a text head ("QUARNEL LOG IMAGE 1", then name=value lines, then
// an empty line), the image bytes, and a check value over all of it.
std::string EncodeCachedLog(const CachedLog& log);
// The same in pieces, for writing a file without a copy of the image: the head of `log` for an
// image of `imageBytes` (log.image itself is not read), and the closing check line over the head
// and the image.
std::string CachedLogHead(const CachedLog& log, size_t imageBytes);
std::string CachedLogCheckLine(std::string_view head, std::string_view image);
// False, with the reason in `why`, for anything that is not a whole, unaltered kept image.
bool DecodeCachedLog(std::string_view bytes, CachedLog& log, std::string& why);
// The head alone, from the file's first bytes (the first kKeptImageHeadLimit are enough): what
// identifies the logger and its log, the held ranges, `headBytes` (where the image starts) and
// `imageBytes` (at most kLargestFlashBytes). Nothing of the image is in `log`. False, with the
// reason in `why`, for a head that is not whole and valid; the check value is not looked at.
bool DecodeCachedLogHead(std::string_view bytes, CachedLog& log, size_t& headBytes,
                         uint64_t& imageBytes, std::string& why);
// The length of the whole file for a head of `headBytes` and an image of `imageBytes`.
uint64_t CachedLogFileBytes(size_t headBytes, uint64_t imageBytes);
// The largest kept-image file there can be.
inline uint64_t KeptImageFileLimit() {
  return CachedLogFileBytes(kKeptImageHeadLimit, kLargestFlashBytes);
}

// The download's use of kept images: the candidates of the logger (same model, flash and record
// format), the one chosen at the first sector checked, and the verdict on each sector.
class CachePlan {
 public:
  // ReadMore: what was read matches, but holds no record's first bytes yet.
  enum class Verdict { Unchecked, Trusted, Rejected, ReadMore };

  void Reset();
  // Candidates, newest first.
  void SetCandidates(std::vector<CachedLog> candidates);
  bool Active() const { return !candidates_.empty(); }
  // The image in use: the chosen one, or the newest until a sector head was checked.
  const CachedLog& Image() const { return candidates_[chosen_]; }
  bool Chosen() const { return decided_; }
  // Index of the chosen candidate in the list given.
  size_t ChosenIndex() const { return chosen_; }

  // The sector at `sector` must have its head read and compared before anything of it is taken
  // from an image: some candidate holds bytes there and no verdict was given yet.
  bool NeedsHeadCheck(uint32_t sector) const;
  // How many of the sector's first bytes its head check reads: kHeadCheckBytes, more after
  // ReadMore.
  uint32_t HeadCheckLength(uint32_t sector) const;
  // The head of the sector at `sector` was read (`bytes` from `sector`, of which the check
  // ranges count; `complete`: every byte of them arrived). The first check chooses the candidate
  // that matches (else the newest); the sector is trusted when the chosen image's bytes there equal
  // what was read. Returns the verdict.
  Verdict CheckHead(uint32_t sector, std::string_view bytes, bool complete);
  Verdict SectorVerdict(uint32_t sector) const;
  // A sector found not to match after all (its overlap differed): nothing more of it is taken.
  void Reject(uint32_t sector) { verdicts_[sector / kCacheSectorBytes] = Verdict::Rejected; }

  // What a block [address, address + size) takes from the image: the held ranges of trusted
  // sectors, except the overlap before each place where the image's data ends inside a sector.
  std::vector<FlashRange> Prefill(uint32_t address, uint32_t size) const;
  // The overlaps inside the block: read again and compared with the image.
  std::vector<FlashRange> Overlaps(uint32_t address, uint32_t size) const;
  // True when `bytes` (read from r.address) equal the image's there.
  bool Matches(const FlashRange& r, std::string_view bytes) const;

  // Sectors trusted so far (a candidate that gave none was not this log).
  int TrustedSectors() const;

  // The image to keep of a download that used this plan: `log` holds what the download read
  // (its held ranges from HeldRanges); what the chosen image held beyond `placed` is added,
  // except in sectors found not to match. Nothing is added when no sector was trusted (the
  // image was of another log).
  void AddKeptBeyond(CachedLog& log, const std::vector<FlashRange>& placed) const;

 private:
  std::vector<FlashRange> OverlapsOf(const CachedLog& log) const;

  std::vector<CachedLog> candidates_;
  size_t chosen_ = 0;
  bool decided_ = false;
  std::map<uint32_t, Verdict> verdicts_;      // by sector number
  std::map<uint32_t, uint32_t> headLengths_;  // by sector number, after ReadMore
  std::vector<FlashRange> overlaps_;          // of the chosen image
};

}  // namespace quarnel
