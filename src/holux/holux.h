// The binary-mode (Holux block transfer) download subsystem assembled: the transfer with the
// model's layout and the track list, the track selection window and the point download, and
// their wiring into the engine's entry points.
#pragma once

#include "device/services.h"
#include "holux/holux_transfer.h"
#include "holux/point_download.h"
#include "holux/track_selector.h"

namespace quarnel {

class Holux {
 public:
  Holux(Services& svc, DownloadEngine& engine)
      : transfer(svc, engine),
        selector(svc, transfer.Tracks()),
        download(svc, transfer, engine, selector) {}
  Holux(const Holux&) = delete;
  Holux& operator=(const Holux&) = delete;

  HoluxTransfer transfer;
  TrackSelector selector;
  PointDownload download;
};

// Fills the EngineHooks entries StartBinaryDownload, HoluxNeedsKeepAlive, HoluxStatusPoll and
// HoluxEntriesPerBlock, and the handlers of the track selection window.
void InstallHolux(Services& svc, Holux& h);

}  // namespace quarnel
