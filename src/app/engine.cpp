#include "app/engine.h"

#include <exception>

#include "app/command_line.h"
#include "common/form_main.h"
#include "export/export_options.h"

namespace quarnel {

Engine::Engine(const Platform& p)
    : main("FormMain", "Quarnel", kMainFormBounds, MainFormTable()),
      svc{state,  main,    screen,    p.clock, p.loop,
          p.port, p.ports, p.dialogs, hooks,   p.languageEnglish},
      device(svc),
      loop_(p.loop) {
  InstallIdentification(svc, identification);
  hooks.ReleaseModels = [this] { models.Clear(); };
  hooks.FreeRecordStore = [this] { records.Clear(); };
  hooks.QuitApplication = [this] { loop_.Quit(); };
  InstallSettings(*this, settings);
  svc.settings = &settings.values;
  svc.records = &records;
  svc.cacheDir = p.cacheDir;
  InstallPortScan(svc, portScan);
  settings.windows.portScan = &portScan.ScanWindow();
  InstallDownload(svc, download);
  hooks.ShowFlashSize = [this] {
    const Settings& v = settings.values;
    identification.ShowFlashSize(
        {v.FlashId1MB, v.FlashId2MB, v.FlashId4MB, v.FlashId8MB, v.FlashId16MB});
  };
  hooks.DetectAndOpen = [this] { return portScan.DetectAndOpen(); };
  portScan.steps.RefreshLogStatus = [this] { download.status.RefreshLogStatus(); };
  portScan.steps.QueryLogSettings = [this] { download.status.QueryLogSettings(); };
  portScan.steps.QueryLogStatus = [this] { download.status.QueryLogStatus(); };
  portScan.steps.ClearProgress = [this] { download.engine.ClearProgress(); };
  InstallGeoid(svc, geoid);
  InstallReceiver(svc, liveFix, receiverSettings);
  portScan.steps.ResetLiveMonitor = [this] { liveFix.ResetLiveMonitor(); };
  portScan.steps.QueryReceiverSettings = [this] { receiverSettings.PanelRefresh(); };
  portScan.steps.ApplyRtcFix = [this](bool on) { receiverSettings.ArmClockCorrection(on); };
  portScan.steps.AdjustPanels = [this] {
    receiverSettings.AdjustForDevice();
    window.AdjustForDeviceKind(state.BinaryMode);
  };
  InstallSaving(svc, saver);
  InstallHolux(svc, holux);
  identification.SetLayoutReader([this](const std::string& key, const std::string& row) {
    holux.transfer.ReadLayout(key, row);
  });
  saver.auxColumns = [this] { return holux.transfer.AuxColumns(); };
  settings.windows.trackSel = &holux.selector.Window();
  // Dates moved by 1024 weeks in the binary-mode track information or points count as well.
  hooks.WeekRolloverCorrected = [this] {
    return download.decoder.WeekRolloverCorrected() || holux.transfer.WeekRolloverMoved();
  };
  saver.rawImage = [this] {
    return std::string_view(
        download.engine.RawImage().SavedBytes(static_cast<uint32_t>(state.LogFormatMask)));
  };
  saver.rawHoles = [this] { return download.engine.RawImage().HolesText(); };
  InstallLogConfig(svc, logSettings);
  logSettings.ProbeLogger = [this] { return portScan.ProbeLogger(); };
  portScan.steps.ArrangeLogSettings = [this] { logSettings.ArrangePanel(); };
  logSettings.ShowSetPanel = [this] { window.ShowPanel(MainPanel::LogSettings); };
  // "Default" on the log-setting panel restores the record-content mask of the connected model.
  logSettings.content.DefaultMask = [this] {
    const std::string* row = models.FindRow(state.ModelKey);
    return static_cast<uint32_t>(row ? ParseGpsModel(*row).logFormatMask : kDefaultLogFormatMask);
  };
  InstallAgps(svc, agps);
  // Saving with a geoid grid loads the chosen grid and looks heights up in it; the grid stays
  // open (mapped, never read whole) until another one is chosen.
  saver.loadGeoid = [this](const ExportOptions& o) -> GeoidLookup {
    if (o.GeoidModel <= 0 || !geoid.Load()) return {};
    return [this](double lat, double lon) { return geoid.Height(lat, lon); };
  };
  FillMainFormItems(main);
  InstallMainWindow(svc, window);
  window.steps.LoadSettings = [this] { LoadSettings(settings_args_); };
  window.steps.SkyPlotGeometry = [this] { liveFix.ClearDisplay(); };
  window.steps.ProbeLogger = [this] { return portScan.ProbeLogger(); };
  settings.ApplyHints = [this](bool english) { window.ApplyLanguageHints(english); };
  receiverSettings.ShowNmeaPanel = [this] { window.ShowPanel(MainPanel::NmeaSettings); };
  window.FormCreate();
}

void Engine::Activate(const std::vector<std::string>& settingsArgs, const AutoSwitches& switches) {
  settings_args_ = settingsArgs;
  if (switches.exports.Any()) {
    // The command line's export options hold for every save of this run (checked when read).
    saver.adjustOptions = [this, choices = switches.exports](ExportOptions& options) {
      std::string error;
      if (!ApplyExportChoices(choices, options, svc.clock, error)) svc.Monitor(error);
    };
  }
  window.FormActivate(switches);
}

void Engine::LoadSettings(const std::vector<std::string>& args) {
  try {
    settings.SettingsPath = ResolveSettingsPath(DefaultSettingsLocation(args));
  } catch (const std::exception& e) {
    svc.Message(e.what(), MessageKind::Error);
    return;
  }
  settings.LoadSettings();
}

void Engine::PrepareUnattended(const std::string& portText, int baud) {
  if (baud > 0) main["ComboBoxBaud"].SetText(std::to_string(baud));
  if (!portText.empty()) {
    const std::string name = svc.ports.StableName(portText);
    main["ComboBoxPort"].SetText(name.empty() ? portText : name);
  }
  main["CheckBoxMTK"].SetChecked(true);
  main["CheckBoxCommand"].SetChecked(true);
  settings.KeepChangesOnly();
}

void Engine::Start() {
  // Modal windows keep the idle step running while they wait (EventLoop::RunModal).
  loop_.SetIdleHandler([this](bool& done) { Idle(done); });
  main.SetVisible(true);
  device.mainLoop.StartTimer();
}

bool Engine::OpenNamedPort(const std::string& portText, int baud) {
  main["ComboBoxPort"].SetText(portText);
  if (baud > 0) main["ComboBoxBaud"].SetText(std::to_string(baud));
  portScan.ButtonOpenRsClick();
  return svc.port.IsOpen();
}

void Engine::Run() {
  loop_.Run([this](bool& done) { Idle(done); });
}

void Engine::EscapeKey() {
  download.engine.EscapeKey();
}

void Engine::CloseRequest() {
  device.mainLoop.CloseMainWindow();
}

void Engine::StopFromOutside(const std::string& why) {
  MainState& st = state;
  st.AutoErase = false;
  st.AutoAgps = false;
  st.QuitWhenDone = false;
  st.DownloadRequest = false;
  const bool erasing = download.control.EraseWindow().Visible() || st.EraseRequest;
  const bool downloading =
      !erasing && (st.DownloadCounter >= 0 || holux.transfer.pointDownloadRunning);
  if (downloading)
    download.engine.StopFromOutside(why);
  else if (!st.DownloadFinished)
    st.ScanAndDownload = false;
}

void Engine::DropFiles(const std::vector<std::string>& paths) {
  settings.DropFiles(paths);
}

void Engine::SetLogDecodedHandler(std::function<void()> handler) {
  hooks.SaveLog = [save = hooks.SaveLog, handler = std::move(handler)] {
    if (save) save();
    if (handler) handler();
  };
}

std::string Engine::ProgressText() const {
  if (state.DownloadCounter < 0 && !state.HoluxBusy) return {};
  return main["LabelProgress"].Text();
}

bool Engine::Busy() const {
  const MainState& st = state;
  return st.ScanRequest || st.ScanAndDownload || st.AutoErase || st.AutoAgps ||
         st.DownloadRequest || st.DownloadFinished || st.DownloadCounter >= 0 || st.OperationBusy;
}

bool Engine::EraseRunning() const {
  return state.EraseRequest || state.DownloadCounter >= 0;
}

}  // namespace quarnel
