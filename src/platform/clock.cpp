#include "platform/clock.h"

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

uint32_t RealClock::TickCountMs() const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace quarnel
