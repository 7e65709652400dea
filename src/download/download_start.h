// The start sequence of an MTK log download: logging stopped when the model wants it, then the
// fail-sector map, the record-content bitmask, the status and the record count queried, each
// with its status text. Nothing of the download's own state is touched here.
#pragma once

#include <functional>
#include <string>

#include "device/services.h"

namespace quarnel {

class LogStatus;
class LogControl;

class StartSequence {
 public:
  StartSequence(Services& svc, LogStatus& status, LogControl& control)
      : svc_(svc), status_(status), control_(control) {}

  // Why the sequence stopped: the message in English and Japanese.
  struct Failure {
    const char* english = "";
    const char* japanese = "";
    bool empty = false;  // the logger holds no records: nothing to download
  };
  // Runs the queries, showing each step through `status`. True when reading can begin; false
  // with `failure` set when a query went unanswered or the logger holds no records.
  bool Run(const std::function<void(const std::string&)>& status, Failure& failure);

 private:
  Services& svc_;
  LogStatus& status_;
  LogControl& control_;
};

}  // namespace quarnel
