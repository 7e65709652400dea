// A download subsystem on the engine's device layer, with the virtual logger in-process under
// the virtual clock.
#pragma once

#include <cmath>
#include <memory>

#include "common/form_main.h"
#include "download/download.h"
#include "lib/in_process_link.h"
#include "support/virtual_rig.h"

namespace quarnel::test {

// Fix records of a store in time order (from the newest-record mark, wrapping).
inline std::vector<LogRecord> FixesOf(const RecordStore& records) {
  std::vector<LogRecord> out;
  const auto& all = records.Records();
  const size_t n = all.size();
  const size_t start = records.NewestIndex() < n ? records.NewestIndex() : 0;
  for (size_t k = 0; k < n; ++k) {
    const LogRecord& r = all[(start + k) % n];
    if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) out.push_back(r);
  }
  return out;
}

struct DownloadRig {
  explicit DownloadRig(const sim::LoggerOptions& options = {}) : opts(options) {
    rig.svc.settings = &settings;
    rig.svc.records = &records;
    FillMainFormItems(rig.main);
    rig.main["PanelConect"].SetVisible(false);
    rig.main["PanelLog"].SetVisible(true);
    InstallDownload(rig.svc, download);
    rig.hooks.ShowFlashSize = [this] { rig.state.FlashBytes = opts.flashMiB << 20; };
    logger = std::make_unique<sim::InProcessLogger>(rig.loop, rig.port, opts);
    rig.Open(opts.baud);
    rig.device.mainLoop.StartTimer();
    MainState& st = rig.state;
    st.DeviceIdentified = true;
    st.FormatCode = opts.formatCode;
    st.HoluxLayout = st.HoluxDecoding = opts.formatCode >= 1 && opts.formatCode <= 5;
    // A hang-up of the port ends a running download as the program's port handling does: the
    // download is cancelled and the port closed, so the download sees a lost link.
    rig.port.SetHangUpHandler([this] {
      if (rig.state.DownloadCounter >= 0) rig.state.CancelRequested = true;
      rig.svc.link->ClosePort();
    });
    // The fail-sector map as the detection of the logger reads it.
    rig.device.channel.SendWithAck("$PMTK182,2,11");
  }

  void Idle(bool& done) { rig.device.mainLoop.ApplicationEvents1Idle(done); }
  // Runs the program's loop until pred holds or limitMs of virtual time passed.
  bool RunUntil(const std::function<bool()>& pred, int64_t limitMs) {
    return rig.loop.RunUntil(pred, limitMs, [this](bool& done) { Idle(done); });
  }
  bool Idle() const {
    const MainState& st = rig.state;
    return !st.DownloadRequest && !st.DownloadFinished && st.DownloadCounter < 0 &&
           !st.OperationBusy && !st.CancelRequested;
  }
  // Presses Download and runs until the download has ended one way or another.
  bool Download(int64_t limitMs = 3'600'000) {
    rig.main["ButtonDownload"].SetEnabled(true);
    rig.main["ButtonDownload"].UserClick();
    return RunUntil([this] { return Idle(); }, limitMs);
  }

  sim::VirtualLogger& Logger() { return logger->Logger(); }
  std::string Status() { return rig.main["LabelStatus"].Text(); }

  // Fix records of the store in time order.
  std::vector<LogRecord> Fixes() const { return FixesOf(records); }

  sim::LoggerOptions opts;
  VirtualRig rig;
  Settings settings;
  RecordStore records;
  quarnel::Download download{rig.svc, records};
  std::unique_ptr<sim::InProcessLogger> logger;
};

// Compares the decoded fixes with the logger's ground truth, record for record.
inline ::testing::AssertionResult MatchesGroundTruth(const std::vector<LogRecord>& got,
                                                     const std::vector<sim::LoggedRecord>& truth) {
  if (got.size() != truth.size())
    return ::testing::AssertionFailure()
           << got.size() << " records decoded, " << truth.size() << " logged";
  for (size_t i = 0; i < got.size(); ++i) {
    const sim::Fix& f = truth[i].fix;
    const double days = static_cast<double>(f.utcMs) / 86400000.0 + 25569.0;
    if (std::abs(got[i].Time - days) * 86400.0 > 0.002 ||
        std::abs(got[i].Latitude - f.latitude) > 1e-5 ||
        std::abs(got[i].Longitude - f.longitude) > 1e-5 ||
        std::abs(got[i].Height - f.heightM) > 0.1) {
      return ::testing::AssertionFailure()
             << "record " << i << ": time " << got[i].Time << " vs " << days << ", lat "
             << got[i].Latitude << " vs " << f.latitude << ", lon " << got[i].Longitude << " vs "
             << f.longitude << ", height " << got[i].Height << " vs " << f.heightM;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quarnel::test
