/*
 * Drives a whole engine through its main form's controls. Connect fills in port and baud, clicks
 * Open and starts the engine. Download clicks Download, then runs the loop until DownloadIdle sees
 * no request, finish, counter, busy operation or cancel left.
 */
#include "support/engine_rig.h"

namespace quarnel::test {

EngineRig::EngineRig(const sim::LoggerOptions& options) {
  logger = std::make_unique<sim::InProcessLogger>(loop, port, options);
}

bool EngineRig::Connect(int baud) {
  C("ComboBoxPort").SetText("COM1");
  C("ComboBoxBaud").SetText(std::to_string(baud));
  C("ButtonOpenRs").UserClick();
  engine.Start();
  return port.IsOpen();
}

bool EngineRig::RunUntil(const std::function<bool()>& pred, int64_t limitMs) {
  return loop.RunUntil(pred, limitMs, [this](bool& done) { engine.Idle(done); });
}

bool EngineRig::DownloadIdle() const {
  const MainState& st = engine.state;
  return !st.DownloadRequest && !st.DownloadFinished && st.DownloadCounter < 0 &&
         !st.OperationBusy && !st.CancelRequested;
}

bool EngineRig::Download(int64_t limitMs) {
  // The button is enabled before the click, whatever state the form left it in.
  C("ButtonDownload").SetEnabled(true);
  C("ButtonDownload").UserClick();
  return RunUntil([this] { return DownloadIdle(); }, limitMs);
}

}  // namespace quarnel::test
