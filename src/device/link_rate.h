// The logger's serial rate for a fast download: MTK receivers take "$PMTK251,<rate>" and run at
// that rate until they are powered off (nothing is written to their permanent settings). A
// logger left at an unexpected rate looks dead to every other program, so every switch is
// confirmed with a query, any doubt returns to the rate it had, and the rate to return to is
// kept in MainState (FastBaud, FastRestoreBaud) until the logger is back there: a link lost
// meanwhile leaves it for the next connection, which looks for the logger at the fast rate
// first and puts it back.
#pragma once

#include <string>
#include <vector>

#include "device/services.h"

namespace quarnel {

// The rates a fast download may ask for, fastest first: the fast rates of the table up to
// `modelFastBaud` (the model's highest; 0 for a model that must never be switched) and above
// `currentBaud`. None for a Bluetooth serial port (`device` an rfcomm node): its radio link,
// not the rate, sets the speed, and a logger it loses at a fast rate is hard to get back.
std::vector<int> FastRates(const std::string& device, int modelFastBaud, int currentBaud);

class LinkRate {
 public:
  explicit LinkRate(Services& svc) : svc_(svc) {}

  // Asks the logger for the first rate of `rates` it takes (an explicit refusal tries the next),
  // moves the port there and confirms with a query. True when the logger answers at the new
  // rate. On any doubt the logger is put back at the rate it had (Restore) and false returned.
  bool Switch(const std::vector<int>& rates);
  // Puts a switched logger back at the rate it had: the command at the fast rate, then at the
  // old one, then a search of the fast rates as the last resort; each confirmed with a query.
  // True when the logger answers at its old rate (at once when it was not switched). With the
  // port closed nothing can be done: the rates stay for the next connection.
  bool Restore();
  // The logger answers the confirming query at the port's present rate within `passes` x 5 ms.
  bool Answers(int passes = kConfirmPasses);
  // A logger switched and not put back yet.
  bool Switched() const { return svc_.state.FastBaud != 0; }

  // The confirming query ("$PMTK000", acknowledged by every MTK receiver) and how long its
  // answer may take: passes of 5 ms.
  static constexpr int kConfirmPasses = 200;
  // How long an acknowledgement or refusal of the rate command is awaited.
  static constexpr int kCommandPasses = 60;

 private:
  // "$PMTK251,<baud>": waits for its acknowledgement or refusal a short time; true unless
  // the logger refused.
  bool AskRate(int baud, int passes = kCommandPasses);
  bool Confirm() { return Answers(kConfirmPasses); }
  // The port at `baud`, then the confirming query there.
  bool ConfirmAt(int baud);

  Services& svc_;
};

}  // namespace quarnel
