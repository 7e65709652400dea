#include "holux/holux.h"

namespace quarnel {

void InstallHolux(Services& svc, Holux& h) {
  EngineHooks& hooks = svc.hooks;
  hooks.StartBinaryDownload = [&h] { h.download.Run(); };
  hooks.HoluxNeedsKeepAlive = [&h] { return h.transfer.NeedsKeepAlive(); };
  hooks.HoluxStatusPoll = [&h] { h.transfer.StatusPoll(); };
  hooks.HoluxEntriesPerBlock = [&h] { return h.transfer.Layout().entriesPerBlock; };
  InstallTrackSelector(h.selector);
}

}  // namespace quarnel
