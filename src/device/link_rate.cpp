#include "device/link_rate.h"

#include <algorithm>

#include "device/command_channel.h"
#include "device/command_scope.h"
#include "device/device_link.h"

namespace quarnel {

namespace {

bool IsBluetoothNode(const std::string& device) {
  const size_t slash = device.rfind('/');
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  return name.rfind("rfcomm", 0) == 0;
}

std::string BaudText(int baud) {
  return std::to_string(baud) + " baud";
}

}  // namespace

std::vector<int> FastRates(const std::string& device, int modelFastBaud, int currentBaud) {
  std::vector<int> rates;
  if (IsBluetoothNode(device)) return rates;
  for (int rate : kFastBauds) {
    if (rate <= modelFastBaud && rate > currentBaud) rates.push_back(rate);
  }
  return rates;
}

bool LinkRate::AskRate(int baud, int passes) {
  CommandScope busy(svc_);
  svc_.channel->SendAndWait("$PMTK251," + std::to_string(baud), passes);
  return !svc_.state.AckFailed && !svc_.state.AckRejected;
}

bool LinkRate::Answers(int passes) {
  if (!svc_.port.IsOpen()) return false;
  CommandScope busy(svc_);
  return svc_.channel->SendAndWait("$PMTK000", passes);
}

bool LinkRate::ConfirmAt(int baud) {
  if (svc_.port.Baud() != baud && !svc_.link->ChangeRate(baud)) return false;
  return Confirm();
}

bool LinkRate::Switch(const std::vector<int>& rates) {
  MainState& st = svc_.state;
  if (!svc_.port.IsOpen() || Switched()) return false;
  const int before = svc_.port.Baud();
  for (int rate : rates) {
    if (!svc_.port.IsOpen()) return false;
    if (!AskRate(rate)) {
      svc_.Monitor("Fast download: the logger refused " + BaudText(rate) + ".");
      continue;
    }
    // From here on the logger may run at the new rate: it is put back on every way out.
    st.FastBaud = rate;
    st.FastRestoreBaud = before;
    if (ConfirmAt(rate)) {
      svc_.Monitor("Fast download: the logger runs at " + BaudText(rate) + " for the download.");
      return true;
    }
    svc_.Monitor("Fast download: no sure answer at " + BaudText(rate) + "; the log is read at " +
                 BaudText(before) + ".");
    Restore();
    return false;
  }
  return false;
}

bool LinkRate::Restore() {
  MainState& st = svc_.state;
  if (!Switched()) return true;
  if (!svc_.port.IsOpen()) return false;
  const int fast = st.FastBaud;
  const int back = st.FastRestoreBaud;
  auto done = [&] {
    st.FastBaud = 0;
    st.FastRestoreBaud = 0;
    svc_.Monitor("The logger is back at " + BaudText(back) + ".");
    return true;
  };
  // The command at the fast rate (where the logger should be; its answer may wait behind what it
  // is still sending), then at the old rate (where a logger that lost or never took the fast
  // rate is).
  if (svc_.port.Baud() == fast || svc_.link->ChangeRate(fast)) AskRate(back, kConfirmPasses);
  if (ConfirmAt(back)) return done();
  AskRate(back);
  if (Confirm()) return done();
  // The last resort: look for the logger at the other fast rates and tell it there.
  for (int rate : kFastBauds) {
    if (!svc_.port.IsOpen()) return false;
    if (rate == back || !ConfirmAt(rate)) continue;
    AskRate(back);
    if (ConfirmAt(back)) return done();
  }
  // A logger that took the command late is at its old rate by now.
  if (ConfirmAt(back)) return done();
  svc_.Monitor("The logger did not answer at " + BaudText(back) + " or " + BaudText(fast) +
               ": the next connection looks for it.");
  return false;
}

}  // namespace quarnel
