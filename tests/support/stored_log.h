// The virtual logger most download tests start from: a 2 MiB logger holding records it logged
// before power-on and not logging on, so its log stays as it is while the test runs.
#pragma once

#include "lib/virtual_logger.h"

namespace quarnel::test {

inline sim::LoggerOptions StoredLog(int records, int formatCode = 0) {
  sim::LoggerOptions o;
  o.formatCode = formatCode;
  o.flashMiB = 2;
  o.logging = false;
  o.prefillRecords = records;
  return o;
}

}  // namespace quarnel::test
