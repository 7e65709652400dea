// Time sources: calendar time as day counts and a 32-bit millisecond counter.
#pragma once

#include <cstdint>

namespace quarnel {

// Date-time values throughout the program are days since 1899-12-30 00:00 as a double; the
// fraction is the time of day. 1980-01-06 (GPS epoch) is 29226.0, 1970-01-01 is 25569.0.
inline constexpr double kUnixEpochDays = 25569.0;

class Clock {
 public:
  virtual ~Clock() = default;
  // Current UTC date-time (days since 1899-12-30).
  virtual double NowUtc() const = 0;
  // Offset of local time from UTC in days (local = UTC + offset).
  virtual double LocalOffsetDays() const = 0;
  double NowLocal() const { return NowUtc() + LocalOffsetDays(); }
  // Offset of local time from UTC in days at a given UTC instant (days since 1899-12-30): the
  // system's zone rules, summer time included. A clock without zone rules answers its present
  // offset.
  virtual double LocalOffsetAtDays(double utcDays) const {
    (void)utcDays;
    return LocalOffsetDays();
  }
  // Millisecond counter; wraps around after 2^32 ms like a system tick counter.
  virtual uint32_t TickCountMs() const = 0;
  // The UTC instant (days since 1899-12-30) at which local clocks showed the wall time
  // `localDays`, by the zone rules of LocalOffsetAtDays. A wall time that occurs twice (summer
  // time ending) is taken at its first occurrence; one that never occurs (summer time starting)
  // is read with the offset in force before the change, as a clock not yet put forward shows it.
  double UtcFromLocalDays(double localDays) const;
};

// The computer's clock: system time and a monotonic millisecond counter.
class RealClock final : public Clock {
 public:
  double NowUtc() const override;
  double LocalOffsetDays() const override;
  double LocalOffsetAtDays(double utcDays) const override;
  uint32_t TickCountMs() const override;
};

// A clock that only moves when told to. Tests and the in-process virtual logger use it so that
// long time-outs cost no real time and every run is repeatable.
class VirtualClock final : public Clock {
 public:
  // utcStart: the UTC date-time at virtual time 0; tickStart: the millisecond counter at 0.
  explicit VirtualClock(double utcStart = 46000.5, uint32_t tickStart = 1000,
                        double localOffsetDays = 0.0)
      : utc_start_(utcStart), tick_start_(tickStart), local_offset_(localOffsetDays) {}

  double NowUtc() const override { return utc_start_ + static_cast<double>(now_ms_) / 86400000.0; }
  double LocalOffsetDays() const override { return local_offset_; }
  uint32_t TickCountMs() const override {
    return tick_start_ + static_cast<uint32_t>(static_cast<uint64_t>(now_ms_));
  }

  // Virtual milliseconds since construction.
  int64_t NowMs() const { return now_ms_; }
  void AdvanceTo(int64_t ms) {
    if (ms > now_ms_) now_ms_ = ms;
  }
  void Advance(int64_t ms) { AdvanceTo(now_ms_ + ms); }
  void SetUtc(double utc) { utc_start_ = utc - static_cast<double>(now_ms_) / 86400000.0; }
  void SetTickCount(uint32_t tick) { tick_start_ = tick - static_cast<uint32_t>(now_ms_); }
  void SetLocalOffsetDays(double d) { local_offset_ = d; }

 private:
  double utc_start_;
  uint32_t tick_start_;
  double local_offset_;
  int64_t now_ms_ = 0;
};

}  // namespace quarnel
