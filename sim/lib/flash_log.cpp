#include "lib/flash_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarnel::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Record field bits.
constexpr uint32_t kUtc = 1u << 0, kValid = 1u << 1, kLat = 1u << 2, kLon = 1u << 3,
                   kHeight = 1u << 4, kSpeed = 1u << 5, kHeading = 1u << 6, kDsta = 1u << 7,
                   kDage = 1u << 8, kPdop = 1u << 9, kHdop = 1u << 10, kVdop = 1u << 11,
                   kNsat = 1u << 12, kSid = 1u << 13, kElevation = 1u << 14, kAzimuth = 1u << 15,
                   kSnr = 1u << 16, kRcr = 1u << 17, kMillis = 1u << 18, kDistance = 1u << 19,
                   kFixOnly = 1u << 31;

constexpr int kMaxSatellites = 32;
constexpr int kMarkerBytes = 16;

bool Holux(int code) {
  return code >= 1 && code <= 5;
}
bool SpeedFirst(int code) {
  return code == 2 || code == 4 || code == 5;
}
int HoluxTextBytes(int code) {
  return (code == 1 || code == 2) ? 16 : 20;
}

// Field widths of the layout of `code`.
int LatLonBytes(int code) {
  return Holux(code) ? 4 : 8;
}
int HeightBytes(int code) {
  return Holux(code) && code != 4 ? 3 : 4;
}
int SpeedBytes(int code) {
  return code == 4 ? 3 : 4;
}
int EndBytes(int code) {
  return Holux(code) ? 1 : 2;
}

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU24(std::string& out, uint32_t v) {
  PutU16(out, v);
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v);
  PutU16(out, v >> 16);
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Writes an f32; returns the value as stored.
double PutF32(std::string& out, double v) {
  const float f = static_cast<float>(v);
  PutU32(out, FloatBits(f));
  return f;
}
// Writes the upper three bytes of an f32 (the lowest mantissa byte is dropped); returns the
// value a reader rebuilds with that byte zero.
double PutF24(std::string& out, double v) {
  const uint32_t bits = FloatBits(static_cast<float>(v)) & 0xFFFFFF00u;
  out.push_back(static_cast<char>((bits >> 8) & 0xFF));
  out.push_back(static_cast<char>((bits >> 16) & 0xFF));
  out.push_back(static_cast<char>((bits >> 24) & 0xFF));
  return BitsFloat(bits);
}
double PutF64(std::string& out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  PutU64(out, u);
  return v;
}
int Hundredths(double v) {
  return std::clamp(static_cast<int>(std::lround(v * 100.0)), 0, 0xFFFF);
}

int ValidBits(int fixQuality) {
  switch (fixQuality) {
    case 0:
      return 0x0001;
    case 2:
      return 0x0004;
    default:
      return 0x0002;
  }
}

double Haversine(const Fix& a, const Fix& b) {
  const double la1 = a.latitude * kPi / 180.0, la2 = b.latitude * kPi / 180.0;
  const double dla = la2 - la1, dlo = (b.longitude - a.longitude) * kPi / 180.0;
  const double h = std::sin(dla / 2) * std::sin(dla / 2) +
                   std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
  return 2 * 6371000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

std::string Marker(uint8_t type, uint32_t value) {
  std::string m(7, static_cast<char>(0xAA));
  m.push_back(static_cast<char>(type));
  PutU32(m, value);
  m.append(4, static_cast<char>(0xBB));
  return m;
}

std::string FixedText(const std::string& text, int bytes) {
  std::string t = text.substr(0, static_cast<size_t>(bytes));
  t.resize(static_cast<size_t>(bytes), ' ');
  return t;
}

}  // namespace

FlashLog::FlashLog(const LogConfig& cfg)
    : cfg_(cfg),
      bitmask_(cfg.bitmask),
      periodTenths_(cfg.periodTenths),
      distanceTenths_(cfg.distanceTenths),
      speedTenths_(cfg.speedTenths),
      overwrite_(cfg.overwrite) {
  int bytes = std::clamp(cfg_.flashBytes, static_cast<int>(kSectorBytes), 16 << 20);
  bytes -= bytes % static_cast<int>(kSectorBytes);
  cfg_.flashBytes = bytes;
  image_.assign(static_cast<size_t>(bytes), static_cast<char>(0xFF));
}

int FlashLog::FlashBytes() const {
  return cfg_.flashBytes;
}
int FlashLog::FormatCode() const {
  return cfg_.formatCode;
}
const std::string& FlashLog::Image() const {
  return image_;
}

void FlashLog::Damage(uint32_t address, uint32_t size, char fill) {
  if (address >= image_.size()) return;
  std::fill_n(image_.begin() + address, std::min<size_t>(size, image_.size() - address), fill);
}

std::string FlashLog::Read(uint32_t address, uint32_t size) const {
  std::string out(size, static_cast<char>(0xFF));
  if (address < image_.size()) {
    const size_t n = std::min<size_t>(size, image_.size() - address);
    out.replace(0, n, image_, address, n);
  }
  return out;
}

void FlashLog::Erase() {
  std::fill(image_.begin(), image_.end(), static_cast<char>(0xFF));
  pointer_ = 0;
  sector_ = -1;
  sectorRecords_ = 0;
  full_ = false;
  havePrevious_ = false;
  sessionPending_ = true;
  startMarkerPending_ = false;
  logged_.clear();
}

bool FlashLog::SectorFailed(uint32_t sector) const {
  return std::find(cfg_.failedSectors.begin(), cfg_.failedSectors.end(),
                   static_cast<int>(sector)) != cfg_.failedSectors.end();
}

uint32_t FlashLog::NextGoodSector(uint32_t sector) const {
  const uint32_t sectors = static_cast<uint32_t>(cfg_.flashBytes) / kSectorBytes;
  while (sector < sectors && SectorFailed(sector)) ++sector;
  return sector;  // == sectors: none left
}

std::array<uint8_t, 32> FlashLog::FailSectorMap() const {
  std::array<uint8_t, 32> map;
  map.fill(0xFF);
  for (int s : cfg_.failedSectors) {
    if (s >= 0 && s < 256)
      map[static_cast<size_t>(s / 8)] &= static_cast<uint8_t>(~(1u << (s % 8)));
  }
  return map;
}

int FlashLog::StatusWord() const {
  return kStatusBase | (logging_ ? kStatusLogging : 0) | (overwrite_ ? 0 : kStatusStopWhenFull);
}

void FlashLog::OpenSector(uint32_t sector, bool freshLog) {
  const uint32_t start = sector * kSectorBytes;
  // Flash is erased a sector at a time: in ring mode the oldest sector goes with its records.
  std::fill(image_.begin() + start, image_.begin() + start + kSectorBytes, static_cast<char>(0xFF));
  logged_.erase(std::remove_if(logged_.begin(), logged_.end(),
                               [&](const LoggedRecord& r) {
                                 return r.address >= start && r.address < start + kSectorBytes;
                               }),
                logged_.end());
  std::string h;
  PutU16(h, 0xFFFF);  // record count: written when the sector is closed
  PutU32(h, bitmask_);
  // The first header of an erased log is written before logging starts.
  PutU16(h, static_cast<uint32_t>(StatusWord() & (freshLog ? ~kStatusLogging : ~0)));
  PutU32(h, static_cast<uint32_t>(periodTenths_));
  PutU32(h, static_cast<uint32_t>(distanceTenths_));
  PutU32(h, static_cast<uint32_t>(speedTenths_));
  const auto map = FailSectorMap();
  h.append(reinterpret_cast<const char*>(map.data()), map.size());
  h.resize(kSectorHeaderBytes, static_cast<char>(0xFF));
  if (Holux(cfg_.formatCode)) h[52] = 0;  // Holux loggers clear this byte
  h[0x1FA] = '*';
  for (int i = 0x1FC; i < 0x200; ++i) h[static_cast<size_t>(i)] = static_cast<char>(0xBB);
  image_.replace(start, h.size(), h);
  sector_ = sector;
  sectorRecords_ = 0;
  pointer_ = start + kSectorHeaderBytes;
}

void FlashLog::CloseSector() {
  if (sector_ < 0) return;
  const uint32_t start = static_cast<uint32_t>(sector_) * kSectorBytes;
  image_[start] = static_cast<char>(sectorRecords_ & 0xFF);
  image_[start + 1] = static_cast<char>((sectorRecords_ >> 8) & 0xFF);
}

bool FlashLog::Reserve(uint32_t bytes) {
  const uint32_t sectors = static_cast<uint32_t>(cfg_.flashBytes) / kSectorBytes;
  if (sector_ < 0) {
    const uint32_t first = NextGoodSector(0);
    if (first >= sectors) return false;
    OpenSector(first, true);
  }
  // Nothing straddles a sector end, and the last bytes of a sector stay erased: a write must
  // end before the sector's last byte.
  const uint32_t end = (static_cast<uint32_t>(sector_) + 1) * kSectorBytes;
  if (pointer_ + bytes < end) return true;
  if (full_) return false;
  uint32_t next = NextGoodSector(static_cast<uint32_t>(sector_) + 1);
  if (next >= sectors) {
    if (!overwrite_) {
      full_ = true;
      return false;
    }
    next = NextGoodSector(0);
  }
  CloseSector();
  OpenSector(next, false);
  return true;
}

void FlashLog::WriteBytes(const std::string& bytes) {
  image_.replace(pointer_, bytes.size(), bytes);
  pointer_ += static_cast<uint32_t>(bytes.size());
}

void FlashLog::WriteMarker(uint8_t type, uint32_t value) {
  // A setting changed before anything was logged is carried by the next sector header.
  if (sector_ < 0) return;
  if (!Reserve(kMarkerBytes)) return;
  WriteBytes(Marker(type, value));
}

std::string FlashLog::IdentText() const {
  const int bytes = HoluxTextBytes(cfg_.formatCode);
  if (!cfg_.identText.empty()) return FixedText(cfg_.identText, bytes);
  return FixedText(bytes == 16 ? "HOLUXGR241LOGGER" : "HOLUXGR245LOGGER", bytes);
}

void FlashLog::StartSession() {
  sessionPending_ = false;
  if (Holux(cfg_.formatCode)) {
    // Holux loggers repeat the auto-log settings at the start of a log and follow the distance
    // marker with their identification text.
    if (!Reserve(kMarkerBytes)) return;
    WriteBytes(Marker(kMarkerPeriod, static_cast<uint32_t>(periodTenths_)));
    const std::string text = IdentText();
    if (!Reserve(kMarkerBytes + static_cast<uint32_t>(text.size()))) return;
    WriteBytes(Marker(kMarkerDistance, static_cast<uint32_t>(distanceTenths_)) + text);
  }
  if (Holux(cfg_.formatCode)) {
    // Holux loggers write the logging marker after the first record of the log.
    startMarkerPending_ = true;
    return;
  }
  if (!Reserve(kMarkerBytes)) return;
  WriteBytes(Marker(kMarkerLogging, static_cast<uint32_t>(StatusWord())));
}

void FlashLog::SetBitmask(uint32_t bitmask) {
  if (bitmask == bitmask_) return;
  bitmask_ = bitmask;
  WriteMarker(kMarkerBitmask, bitmask);
}
void FlashLog::SetPeriodTenths(int tenths) {
  if (tenths == periodTenths_) return;
  periodTenths_ = tenths;
  WriteMarker(kMarkerPeriod, static_cast<uint32_t>(tenths));
}
void FlashLog::SetDistanceTenths(int tenths) {
  if (tenths == distanceTenths_) return;
  distanceTenths_ = tenths;
  WriteMarker(kMarkerDistance, static_cast<uint32_t>(tenths));
}
void FlashLog::SetSpeedTenths(int tenths) {
  if (tenths == speedTenths_) return;
  speedTenths_ = tenths;
  WriteMarker(kMarkerSpeed, static_cast<uint32_t>(tenths));
}
void FlashLog::SetOverwrite(bool overwrite) {
  if (overwrite == overwrite_) return;
  overwrite_ = overwrite;
  if (overwrite) full_ = false;
  WriteMarker(kMarkerOverwrite, static_cast<uint32_t>(StatusWord() & ~kStatusLogging));
}
void FlashLog::SetLogging(bool on) {
  if (on == logging_) return;
  logging_ = on;
  if (on) {
    sessionPending_ = true;  // the start markers go before the next record
  } else if (!sessionPending_) {
    WriteMarker(kMarkerLogging, static_cast<uint32_t>(StatusWord()));
  }
}

uint32_t FlashLog::Bitmask() const {
  return bitmask_;
}
int FlashLog::PeriodTenths() const {
  return periodTenths_;
}
int FlashLog::DistanceTenths() const {
  return distanceTenths_;
}
int FlashLog::SpeedTenths() const {
  return speedTenths_;
}
bool FlashLog::Overwrite() const {
  return overwrite_;
}
bool FlashLog::Logging() const {
  return logging_;
}
uint32_t FlashLog::RecordCount() const {
  return static_cast<uint32_t>(logged_.size());
}
uint32_t FlashLog::RecordPointer() const {
  return pointer_;
}
bool FlashLog::Full() const {
  return full_;
}
const std::vector<LoggedRecord>& FlashLog::Logged() const {
  return logged_;
}

int FlashLog::BytesPerRecord(uint32_t bitmask, int formatCode, int satellitesInView) {
  int n = 0;
  if (bitmask & kUtc) n += 4;
  if (bitmask & kValid) n += 2;
  if (bitmask & kLat) n += LatLonBytes(formatCode);
  if (bitmask & kLon) n += LatLonBytes(formatCode);
  if (bitmask & kHeight) n += HeightBytes(formatCode);
  if (bitmask & kSpeed) n += SpeedBytes(formatCode);
  if (bitmask & kHeading) n += 4;
  if (bitmask & kDsta) n += 2;
  if (bitmask & kDage) n += 4;
  if (bitmask & kPdop) n += 2;
  if (bitmask & kHdop) n += 2;
  if (bitmask & kVdop) n += 2;
  if (bitmask & kNsat) n += 2;
  if (bitmask & kSid) {
    const int sats = std::clamp(satellitesInView, 0, kMaxSatellites);
    int entry = 4;
    for (uint32_t b : {kElevation, kAzimuth, kSnr})
      if (bitmask & b) entry += 2;
    // With no satellite in view only the first SID word (count 0) is written.
    n += sats == 0 ? 4 : sats * entry;
  }
  if (bitmask & kRcr) n += 2;
  if (bitmask & kMillis) n += 2;
  if (bitmask & kDistance) n += 8;
  return n + EndBytes(formatCode);
}

std::string FlashLog::EncodeRecord(const Fix& fix, int rcr, double distanceM,
                                   LoggedRecord& truth) const {
  const uint32_t m = bitmask_;
  const int code = cfg_.formatCode;
  std::string r;
  truth.fix = fix;
  truth.bitmask = m;
  truth.rcr = rcr;
  truth.valid = ValidBits(fix.fixQuality);
  Fix& t = truth.fix;
  if (t.satellites.size() > kMaxSatellites) t.satellites.resize(kMaxSatellites);
  const int64_t seconds = fix.utcMs >= 0 ? fix.utcMs / 1000 : (fix.utcMs - 999) / 1000;
  const int millis = static_cast<int>(fix.utcMs - seconds * 1000);
  t.utcMs = seconds * 1000 + ((m & kMillis) ? millis : 0);

  auto putHeight = [&] {
    t.heightM = HeightBytes(code) == 3 ? PutF24(r, fix.heightM) : PutF32(r, fix.heightM);
  };
  auto putSpeed = [&] {
    if (code == 2 || code == 4 || code == 5) {
      // Speed in cm/s as a signed integer.
      const auto cms = static_cast<int32_t>(std::lround(fix.speedKmh / 0.036));
      if (code == 4)
        PutU24(r, static_cast<uint32_t>(cms) & 0xFFFFFF);
      else
        PutU32(r, static_cast<uint32_t>(cms));
      t.speedKmh = cms * 0.036;
    } else {
      t.speedKmh = PutF32(r, fix.speedKmh);
    }
  };

  if (m & kUtc) PutU32(r, static_cast<uint32_t>(seconds));
  if (m & kValid) PutU16(r, static_cast<uint32_t>(truth.valid));
  if (m & kLat) t.latitude = Holux(code) ? PutF32(r, fix.latitude) : PutF64(r, fix.latitude);
  if (m & kLon) t.longitude = Holux(code) ? PutF32(r, fix.longitude) : PutF64(r, fix.longitude);
  if (SpeedFirst(code)) {
    if (m & kSpeed) putSpeed();
    if (m & kHeight) putHeight();
  } else {
    if (m & kHeight) putHeight();
    if (m & kSpeed) putSpeed();
  }
  if (m & kHeading) t.headingDeg = PutF32(r, fix.headingDeg);
  truth.dsta = 0;
  truth.dage = 0;
  if (m & kDsta) PutU16(r, static_cast<uint32_t>(truth.dsta));
  if (m & kDage) PutF32(r, truth.dage);
  if (m & kPdop) {
    PutU16(r, static_cast<uint32_t>(Hundredths(fix.pdop)));
    t.pdop = Hundredths(fix.pdop) / 100.0;
  }
  if (m & kHdop) {
    PutU16(r, static_cast<uint32_t>(Hundredths(fix.hdop)));
    t.hdop = Hundredths(fix.hdop) / 100.0;
  }
  if (m & kVdop) {
    PutU16(r, static_cast<uint32_t>(Hundredths(fix.vdop)));
    t.vdop = Hundredths(fix.vdop) / 100.0;
  }
  const int inView = static_cast<int>(t.satellites.size());
  int used = 0;
  for (const auto& s : t.satellites) used += s.used ? 1 : 0;
  truth.satsInView = inView;
  truth.satsUsed = used;
  if (m & kNsat) {
    r.push_back(static_cast<char>(inView));
    r.push_back(static_cast<char>(used));
  }
  if (m & kSid) {
    if (inView == 0) PutU32(r, 0);
    for (const auto& s : t.satellites) {
      // Every SID word carries the number of entries in bits 16 to 23.
      PutU32(r, static_cast<uint32_t>(s.prn & 0xFF) | (s.used ? 0x100u : 0u) |
                    (static_cast<uint32_t>(inView) << 16));
      if (m & kElevation)
        PutU16(r, static_cast<uint32_t>(static_cast<int16_t>(s.elevation)) & 0xFFFF);
      if (m & kAzimuth) PutU16(r, static_cast<uint32_t>(s.azimuth) & 0xFFFF);
      if (m & kSnr) PutU16(r, static_cast<uint32_t>(s.snr) & 0xFFFF);
    }
  }
  if (m & kRcr) PutU16(r, static_cast<uint32_t>(rcr));
  if (m & kMillis) PutU16(r, static_cast<uint32_t>(millis));
  truth.distanceM = distanceM;
  if (m & kDistance) PutF64(r, distanceM);

  uint8_t x = 0;
  for (char c : r) x ^= static_cast<uint8_t>(c);
  if (!Holux(code)) r.push_back('*');
  r.push_back(static_cast<char>(x));
  return r;
}

bool FlashLog::AppendRecord(const Fix& fix, int rcr, bool waypoint) {
  // "Fix only": nothing is logged without a position fix.
  if ((bitmask_ & kFixOnly) && fix.fixQuality == 0) return true;
  if (sessionPending_) StartSession();
  const double distance = havePrevious_ ? Haversine(previous_, fix) : 0.0;
  LoggedRecord truth;
  std::string bytes = EncodeRecord(fix, rcr, distance, truth);
  std::string text;
  if (waypoint && Holux(cfg_.formatCode)) {
    const std::string id = IdentText();
    text = FixedText(id.substr(0, 10) + "WAYPNT", static_cast<int>(id.size()));
  }
  if (!Reserve(static_cast<uint32_t>(text.size() + bytes.size()))) return false;
  WriteBytes(text);
  truth.address = pointer_;
  truth.waypoint = waypoint;
  WriteBytes(bytes);
  ++sectorRecords_;
  previous_ = fix;
  havePrevious_ = true;
  logged_.push_back(std::move(truth));
  if (startMarkerPending_) {
    startMarkerPending_ = false;
    if (Reserve(kMarkerBytes))
      WriteBytes(Marker(kMarkerLogging, static_cast<uint32_t>(StatusWord())));
  }
  return true;
}

bool FlashLog::Append(const Fix& fix, int rcr) {
  return AppendRecord(fix, rcr, false);
}

bool FlashLog::AppendWaypoint(const Fix& fix, int rcr) {
  return AppendRecord(fix, rcr | 0x0008, true);
}

void FlashLog::WritePointsCsv(std::ostream& out) const {
  out << "address,utc_ms,bitmask,valid,latitude,longitude,height_m,speed_kmh,heading_deg,dsta,"
         "dage_s,pdop,hdop,vdop,sats_in_view,sats_used,satellites,rcr,distance_m,waypoint\n";
  char buf[64];
  auto num = [&](bool present, double v) -> std::string {
    if (!present) return "";
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  };
  for (const auto& r : logged_) {
    const uint32_t m = r.bitmask;
    const Fix& f = r.fix;
    std::snprintf(buf, sizeof buf, "0x%06X,", r.address);
    out << buf;
    out << ((m & kUtc) ? std::to_string(f.utcMs) : "") << ',';
    std::snprintf(buf, sizeof buf, "0x%08X", m);
    out << buf << ',';
    out << ((m & kValid) ? std::to_string(r.valid) : "") << ',';
    out << num(m & kLat, f.latitude) << ',' << num(m & kLon, f.longitude) << ',';
    out << num(m & kHeight, f.heightM) << ',' << num(m & kSpeed, f.speedKmh) << ',';
    out << num(m & kHeading, f.headingDeg) << ',';
    out << ((m & kDsta) ? std::to_string(r.dsta) : "") << ',' << num(m & kDage, r.dage) << ',';
    out << num(m & kPdop, f.pdop) << ',' << num(m & kHdop, f.hdop) << ',' << num(m & kVdop, f.vdop)
        << ',';
    out << ((m & kNsat) ? std::to_string(r.satsInView) : "") << ','
        << ((m & kNsat) ? std::to_string(r.satsUsed) : "") << ',';
    if (m & kSid) {
      // prn:used:elevation:azimuth:snr per satellite, separated by ";".
      bool first = true;
      for (const auto& s : f.satellites) {
        out << (first ? "" : ";") << s.prn << ':' << (s.used ? 1 : 0) << ':'
            << ((m & kElevation) ? std::to_string(s.elevation) : "") << ':'
            << ((m & kAzimuth) ? std::to_string(s.azimuth) : "") << ':'
            << ((m & kSnr) ? std::to_string(s.snr) : "");
        first = false;
      }
    }
    out << ',' << ((m & kRcr) ? std::to_string(r.rcr) : "") << ',';
    out << num(m & kDistance, r.distanceM) << ',' << (r.waypoint ? 1 : 0) << '\n';
  }
}

}  // namespace quarnel::sim
