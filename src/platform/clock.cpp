#include "platform/clock.h"

#include <algorithm>
#include <cmath>

#include <time.h>

#include <chrono>

namespace quarnel {

double RealClock::NowUtc() const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return kUnixEpochDays + static_cast<double>(ms) / 86400000.0;
}

double RealClock::LocalOffsetDays() const {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0.0;
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

double RealClock::LocalOffsetAtDays(double utcDays) const {
  const double seconds = std::floor((utcDays - kUnixEpochDays) * 86400.0);
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return LocalOffsetDays();
  const time_t at = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&at, &local) == nullptr) return 0.0;
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

double Clock::UtcFromLocalDays(double localDays) const {
  // The offsets a day before and a day after cover both sides of any one zone change near the
  // wall time; a candidate is valid when the zone's offset at it gives back the wall time.
  const double before = LocalOffsetAtDays(localDays - 1.0);
  const double after = LocalOffsetAtDays(localDays + 1.0);
  constexpr double kSameDays = 0.5 / 86400000.0;
  const auto valid = [&](double utc) {
    return std::fabs(utc + LocalOffsetAtDays(utc) - localDays) < kSameDays;
  };
  const double first = localDays - std::max(before, after);
  const double second = localDays - std::min(before, after);
  if (valid(first)) return first;
  if (valid(second)) return second;
  return localDays - before;
}

uint32_t RealClock::TickCountMs() const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace quarnel
