#include "lib/holux_logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarnel::sim {

namespace {

constexpr int64_t kTrackGapMs = 3600000;  // pause between prefilled tracks
constexpr int64_t kLastTrackEndMs =
    600000;  // the last prefilled track ends this long before power-on

void PutLe(std::string& out, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}

uint32_t SecondsSince2000(int64_t utcMs) {
  return static_cast<uint32_t>((utcMs - kHoluxEpochMs) / 1000);
}

// Table entry of the most-significant-bit-first CRC-32 (polynomial 04C11DB7).
uint32_t MsbEntry(uint32_t i) {
  uint32_t c = i << 24;
  for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  return c;
}

// Table entry of the reflected CRC-32 (polynomial EDB88320).
uint32_t LsbEntry(uint32_t i) {
  uint32_t c = i;
  for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

bool ToInt(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0';
}

std::string FieldAt(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? f[i] : std::string();
}

double MetresBetween(const Fix& a, const Fix& b) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double dLat = (b.latitude - a.latitude) * kRad;
  const double dLon = (b.longitude - a.longitude) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  return 2 * 6371000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

HoluxPoint PointOf(const Fix& fix, int64_t index) {
  HoluxPoint p;
  p.utcMs = fix.utcMs / 1000 * 1000;
  p.latitude = static_cast<float>(fix.latitude);
  p.longitude = static_cast<float>(fix.longitude);
  p.heightM = static_cast<int16_t>(std::lround(fix.heightM));
  p.speedTenths = static_cast<uint16_t>(std::lround(fix.speedKmh * 10));
  int used = 0;
  for (const SimSatellite& s : fix.satellites) used += s.used ? 1 : 0;
  p.satellites = static_cast<uint8_t>(used);
  // Every hundredth point is a marked one (the logger's button).
  p.status = static_cast<uint8_t>(0x01 | (index % 100 == 99 ? 0x10 : 0));
  p.headingTenths = static_cast<uint16_t>(std::lround(fix.headingDeg * 10) % 3600);
  return p;
}

}  // namespace

bool HoluxModelFromName(std::string_view name, HoluxModel& out) {
  static const struct {
    const char* name;
    HoluxModel model;
  } kNames[] = {{"DefaultBin", HoluxModel::kDefaultBin},
                {"M241Plus", HoluxModel::kM241Plus},
                {"M241PlusOld", HoluxModel::kM241PlusOld},
                {"RCV3000Plus", HoluxModel::kRcv3000Plus}};
  for (const auto& n : kNames) {
    if (name == n.name) {
      out = n.model;
      return true;
    }
  }
  return false;
}

const char* HoluxProduct(HoluxModel model) {
  switch (model) {
    case HoluxModel::kM241Plus:
    case HoluxModel::kM241PlusOld:
      return "M241Plus";
    case HoluxModel::kRcv3000Plus:
      return "RCV3000Plus";
    default:
      return "";
  }
}

int HoluxFirmware(HoluxModel model) {
  switch (model) {
    case HoluxModel::kM241Plus:
      return 104;
    case HoluxModel::kM241PlusOld:
      return 103;
    default:
      return 100;
  }
}

int HoluxCrcVariant(int formatCode) {
  switch (formatCode) {
    case 8:
      return 1;
    case 10:
      return 2;
    case 9:
      return 3;
    default:
      return 0;
  }
}

uint32_t HoluxBlockCrc(std::string_view bytes, int variant) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    const uint32_t b = static_cast<uint8_t>(ch);
    switch (variant) {
      case 1:
        crc = (crc << 8) ^ MsbEntry(((crc >> 24) ^ b) & 0xFF);
        break;
      case 2:
        crc = (crc << 8) ^ LsbEntry(((crc >> 24) ^ b) & 0xFF);
        break;
      case 3:
        crc = (crc >> 8) ^ LsbEntry((crc & 0xFF) ^ b);
        break;
      default:
        crc = (crc >> 8) ^ MsbEntry((crc & 0xFF) ^ b);
        break;
    }
  }
  return crc;
}

std::string EncodeHoluxPoint(const HoluxPoint& p) {
  std::string r(kHoluxRecordBytes, '\0');
  PutLe(r, 0, SecondsSince2000(p.utcMs), 4);
  PutLe(r, 4, FloatBits(p.latitude), 4);
  PutLe(r, 8, FloatBits(p.longitude), 4);
  PutLe(r, 12, static_cast<uint16_t>(p.heightM), 2);
  PutLe(r, 14, p.speedTenths, 2);
  PutLe(r, 16, p.satellites, 1);
  PutLe(r, 17, p.status, 1);
  PutLe(r, 18, p.headingTenths, 2);
  return r;
}

std::string EncodeHoluxEntry(const HoluxTrack& t, int number) {
  std::string e(kHoluxEntryBytes, '\xFF');
  PutLe(e, 16, SecondsSince2000(t.StartMs()), 4);
  PutLe(e, 20, static_cast<uint32_t>(t.DurationS()), 4);
  PutLe(e, 24, static_cast<uint32_t>(number), 4);
  PutLe(e, 28, t.reference, 4);
  PutLe(e, 32, static_cast<uint32_t>(t.points.size()), 4);
  return e;
}

HoluxLogger::HoluxLogger(const HoluxConfig& config, Io io)
    : config_(config), io_(std::move(io)), dice_(config.seed ^ 0x484C58u) {
  corruptLeft_ = std::max(0, config.corruptBlocks);
  dropLeft_ = std::max(0, config.dropBlocks);

  // Prefilled tracks, one point per log interval, the last ending shortly before power-on.
  const int64_t stepMs = int64_t{std::max(1, config.logSeconds)} * 1000;
  std::vector<int64_t> starts(config.prefillTracks.size());
  int64_t end = config.startUtcMs / 1000 * 1000 - kLastTrackEndMs;
  for (size_t k = config.prefillTracks.size(); k-- > 0;) {
    const int n = std::max(0, config.prefillTracks[k]);
    starts[k] = end - int64_t{std::max(0, n - 1)} * stepMs;
    end = starts[k] - kTrackGapMs;
  }
  const SyntheticTrack path(starts.empty() ? config.startUtcMs : starts.front(), config.latitude,
                            config.longitude, config.seed + 7);
  for (size_t k = 0; k < config.prefillTracks.size(); ++k) {
    HoluxTrack t;
    t.reference = NextReference();
    t.emptyStartMs = starts[k];
    const int n = std::max(0, config.prefillTracks[k]);
    for (int i = 0; i < n && AllocatedPoints() + i < kHoluxCapacityPoints; ++i)
      t.points.push_back(PointOf(path.At(starts[k] + i * stepMs), i));
    tracks_.push_back(std::move(t));
  }
}

int64_t HoluxLogger::PointCount() const {
  int64_t n = 0;
  for (const HoluxTrack& t : tracks_) n += static_cast<int64_t>(t.points.size());
  return n;
}

int64_t HoluxLogger::AllocatedPoints() const {
  int64_t n = 0;
  for (const HoluxTrack& t : tracks_) {
    const int64_t p = static_cast<int64_t>(t.points.size());
    // Even a track without points takes an allocation unit: its reference is its own.
    n += std::max<int64_t>(1, (p + kHoluxAllocationPoints - 1) / kHoluxAllocationPoints) *
         kHoluxAllocationPoints;
  }
  return n;
}

uint32_t HoluxLogger::NextReference() const {
  return static_cast<uint32_t>(AllocatedPoints() * kHoluxRecordBytes);
}

bool HoluxLogger::Chance(double rate) {
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  return std::uniform_real_distribution<double>(0.0, 1.0)(dice_) < rate;
}

void HoluxLogger::OnFix(const Fix& fix) {
  if (erasing_ || fix.fixQuality <= 0) return;
  if (!newTrack_ && haveLast_) {
    bool due = false;
    if (config_.byDistance)
      due = config_.logMetres > 0 && MetresBetween(lastFix_, fix) >= config_.logMetres;
    else
      due = config_.logSeconds > 0 && fix.utcMs - lastLogMs_ >= int64_t{config_.logSeconds} * 1000;
    if (!due) return;
  }
  if (newTrack_ || tracks_.empty()) {
    // A new track starts on the next allocation unit.
    if (AllocatedPoints() + kHoluxAllocationPoints > kHoluxCapacityPoints) return;
    HoluxTrack t;
    t.reference = NextReference();
    tracks_.push_back(std::move(t));
    newTrack_ = false;
  } else {
    const HoluxTrack& t = tracks_.back();
    const bool unitFull = !t.points.empty() && t.points.size() % kHoluxAllocationPoints == 0;
    if (unitFull && AllocatedPoints() + kHoluxAllocationPoints > kHoluxCapacityPoints) {
      if (config_.stopWhenFull) return;
      tracks_.erase(tracks_.begin());  // overwrite: the oldest track makes room
    }
  }
  HoluxTrack& t = tracks_.back();
  t.points.push_back(PointOf(fix, static_cast<int64_t>(t.points.size())));
  lastLogMs_ = fix.utcMs;
  lastFix_ = fix;
  haveLast_ = true;
}

void HoluxLogger::Handle(const std::vector<std::string>& f) {
  const std::string& a = f[0];
  const std::string cmd = a.size() > 5 ? a.substr(5) : std::string();
  long long v = 0;
  if (a == "$PHLX810") {
    if (*HoluxProduct(config_.model)) Reply(std::string("$PHLX852,") + HoluxProduct(config_.model));
  } else if (a == "$PHLX829") {
    Reply("$PHLX861," + std::to_string(HoluxFirmware(config_.model)));
  } else if (a == "$PHLX826") {
    if (config_.ignoreTransferMode) return;
    transferMode_ = true;
    Reply("$PHLX859");
  } else if (a == "$PHLX827") {
    transferMode_ = false;
    stage_ = Stage::kIdle;
    Reply("$PHLX860");
  } else if (a == "$PHLX701") {
    Reply("$PHLX601," + std::to_string(tracks_.size()));
  } else if (a == "$PHLX702") {
    // Track information of tracks first .. first + count - 1. Old M-241 Plus firmware hands
    // out one block of entries at most.
    long long first = 0;
    long long count = 0;
    if (!ToInt(FieldAt(f, 1), first) || !ToInt(FieldAt(f, 2), count) || first < 0 || count < 0) {
      Reply("$PHLX900,702,2");
      return;
    }
    long long last = std::min<long long>(first + count, static_cast<long long>(tracks_.size()));
    if (config_.model == HoluxModel::kM241PlusOld)
      last = std::min<long long>(last, kHoluxEntriesPerBlock);
    std::string data;
    for (long long i = first; i < last; ++i)
      data += EncodeHoluxEntry(tracks_[static_cast<size_t>(i)], static_cast<int>(i + 1));
    Reply("$PHLX900,702,3");
    StartTransfer(std::move(data), kHoluxEntryBytes * kHoluxEntriesPerBlock);
  } else if (a == "$PHLX703") {
    long long reference = 0;
    long long points = 0;
    if (!ToInt(FieldAt(f, 1), reference) || !ToInt(FieldAt(f, 2), points) || points < 0) {
      Reply("$PHLX900,703,2");
      return;
    }
    const auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const HoluxTrack& t) {
      return t.reference == static_cast<uint32_t>(reference);
    });
    if (it == tracks_.end()) {
      Reply("$PHLX900,703,2");
      return;
    }
    const size_t n = std::min(static_cast<size_t>(points), it->points.size());
    std::string data;
    data.reserve(n * kHoluxRecordBytes);
    for (size_t i = 0; i < n; ++i) data += EncodeHoluxPoint(it->points[i]);
    Reply("$PHLX900,703,3");
    StartTransfer(std::move(data), kHoluxRecordBytes * kHoluxRecordsPerBlock);
  } else if (a == "$PHLX900") {
    const std::string about = FieldAt(f, 1);
    const std::string flag = FieldAt(f, 2);
    if (about == "901" && flag == "3") {
      if (stage_ == Stage::kTotalSent) Announce();
    } else if (about == "902" && flag == "3") {
      if (stage_ == Stage::kAnnounced) {
        SendBlock();
      } else if (stage_ == Stage::kBlockSent) {
        // The block arrived: on to the next one, or the transfer is complete.
        offset_ += std::min(blockBytes_, data_.size() - offset_);
        ++blockIndex_;
        if (offset_ < data_.size())
          Announce();
        else
          stage_ = Stage::kIdle;
      }
    } else if (about == "902" && flag == "2") {
      if (stage_ == Stage::kBlockSent) {
        ++blocksRepeated_;
        Announce();  // the same block again
      }
    }
  } else if (a == "$PHLX833") {
    Reply("$PHLX866," + std::string(config_.byDistance ? "1" : "0") + "," +
          std::to_string(config_.logSeconds) + "," + std::to_string(config_.logMetres));
  } else if (a == "$PHLX834") {
    long long mode = 0;
    long long seconds = 0;
    long long metres = 0;
    if (!ToInt(FieldAt(f, 1), mode) || !ToInt(FieldAt(f, 2), seconds) ||
        !ToInt(FieldAt(f, 3), metres) || mode < 0 || mode > 1 || seconds < 0 || metres < 0) {
      Reply("$PHLX900,834,2");
      return;
    }
    config_.byDistance = mode == 1;
    if (mode == 0 || seconds > 0) config_.logSeconds = static_cast<int>(seconds);
    if (mode == 1 || metres > 0) config_.logMetres = static_cast<int>(metres);
    Reply("$PHLX867");
  } else if (a == "$PHLX842") {
    if (FieldAt(f, 1) == "0") {
      Reply(std::string("$PHLX872,GR260,") + (config_.stopWhenFull ? "1" : "0"));
    } else if (FieldAt(f, 1) == "1" && ToInt(FieldAt(f, 3), v) && (v == 0 || v == 1)) {
      config_.stopWhenFull = v == 1;
      Reply("$PHLX900,842,3");
    } else {
      Reply("$PHLX900,842,2");
    }
  } else if (a == "$PHLX828") {
    Reply("$PHLX900,828,3");
  } else if (a == "$PHLX839") {
    // The erase takes a while; the track store is empty once it is done.
    erasing_ = true;
    stage_ = Stage::kIdle;
    io_.schedule(config_.eraseMs, [this] {
      tracks_.clear();
      erasing_ = false;
      newTrack_ = true;
      haveLast_ = false;
      Reply("$PHLX870");
    });
  } else if (!cmd.empty()) {
    Reply("$PHLX900," + cmd + ",1");  // not supported
  }
}

void HoluxLogger::StartTransfer(std::string data, int blockBytes) {
  data_ = std::move(data);
  blockBytes_ = static_cast<size_t>(blockBytes);
  offset_ = 0;
  blockIndex_ = 0;
  stage_ = Stage::kTotalSent;
  Reply("$PHLX901," + std::to_string(data_.size()));
}

void HoluxLogger::Announce() {
  const size_t len = std::min(blockBytes_, data_.size() - offset_);
  const std::string_view block = std::string_view(data_).substr(offset_, len);
  const uint32_t crc =
      config_.noChecksum ? 0xFFFFFFFFu : HoluxBlockCrc(block, HoluxCrcVariant(config_.formatCode));
  Reply("$PHLX902," + std::to_string(blockIndex_) + "," + std::to_string(len) + "," + Hex8(crc));
  stage_ = Stage::kAnnounced;
}

void HoluxLogger::SendBlock() {
  if (dropLeft_ > 0 || Chance(config_.dropRate)) {
    if (dropLeft_ > 0) --dropLeft_;
    ++blocksDropped_;
    return;  // stays announced: a later request gets it
  }
  std::string block = data_.substr(offset_, std::min(blockBytes_, data_.size() - offset_));
  if (!block.empty() && (corruptLeft_ > 0 || Chance(config_.corruptRate))) {
    if (corruptLeft_ > 0) --corruptLeft_;
    ++blocksCorrupted_;
    // Damaged where it matters: the first point's latitude and status, or the first track
    // entry's start time. The first byte stays FF.
    for (const size_t at : {size_t{5}, size_t{17}})
      if (at < block.size()) block[at] = static_cast<char>(block[at] ^ 0x5A);
  }
  ++blocksSent_;
  stage_ = Stage::kBlockSent;
  io_.raw(std::move(block));
}

void HoluxLogger::WritePointsCsv(std::ostream& out) const {
  out << "track,reference,utc_ms,latitude,longitude,height_m,speed_kmh,status\n";
  char buf[160];
  for (size_t k = 0; k < tracks_.size(); ++k) {
    for (const HoluxPoint& p : tracks_[k].points) {
      std::snprintf(buf, sizeof buf, "%zu,%u,%lld,%.9g,%.9g,%d,%.1f,%u\n", k + 1,
                    tracks_[k].reference, static_cast<long long>(p.utcMs), p.latitude, p.longitude,
                    p.heightM, p.SpeedKmh(), p.status);
      out << buf;
    }
  }
}

}  // namespace quarnel::sim
