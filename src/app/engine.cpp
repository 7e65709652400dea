#include "app/engine.h"

#include <exception>
#include <utility>

#include "app/command_line.h"
#include "common/form_main.h"
#include "export/export_options.h"

namespace quarnel {

Engine::Engine(const Platform& p)
    : loop_(p.loop),
      dialogs_(p.dialogs, *this),
      main("FormMain", "Quarnel", kMainFormBounds, MainFormTable()),
      svc{state,  main,    screen,   p.clock, p.loop,
          p.port, p.ports, dialogs_, hooks,   p.languageEnglish},
      device(svc) {
  if (p.nobodyWatching) device.run.NobodyWatches();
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
  // A new download's log is saved whole: a choice made in the track view was made on the last.
  hooks.SaveLog = [this, save = hooks.SaveLog] {
    saver.ChooseRecords({});
    if (save) save();
  };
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
  st.DownloadRequest = false;
  const bool erasing = download.control.EraseWindow().Visible() || st.EraseRequest;
  const bool downloading =
      !erasing && (st.DownloadCounter >= 0 || holux.transfer.pointDownloadRunning);
  // A complete download waiting for its save keeps its request: it is still saved.
  device.run.Stop(downloading || st.DownloadFinished);
  if (downloading) download.engine.StopFromOutside(why);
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
  // Only while a download runs (a binary-mode download too): the idle status poll of a
  // binary-mode logger reads its track list as well, and is no download.
  if (state.DownloadCounter < 0) return {};
  return main["LabelProgress"].Text();
}

std::string Engine::TimeLeft() const {
  return download.engine.TimeLeft();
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

namespace quarnel {

// --- What the front ends call ---

void Engine::SetTextOutput(std::function<void(EngineText, const std::string&)> out) {
  main.SetObserver([out = std::move(out)](Control* c, Property p, int) {
    if (c == nullptr || !out) return;
    if (p == Property::LineAdded && c->Name() == "Memo1" && !c->Lines().empty())
      out(EngineText::Monitor, c->Lines().back());
    else if (p == Property::Text && c->Name() == "LabelStatus" && !c->Text().empty())
      out(EngineText::Status, c->Text());
    else if (p == Property::Text && c->Name() == "LabelErr" && !c->Text().empty())
      out(EngineText::Error, c->Text());
    else if (p == Property::Text && c->Name() == "LabelAGPSStatus" && !c->Text().empty())
      out(EngineText::Agps, c->Text());
  });
}

void Engine::ShowPortChoice(const std::string& portText, int baud) {
  if (baud > 0) main["ComboBoxBaud"].SetText(std::to_string(baud));
  if (!portText.empty()) main["ComboBoxPort"].SetText(portText);
}

const std::string& Engine::LastOpenError() const {
  return device.link.LastOpenError();
}

MessageResult Engine::ShowMessage(const char* english, const char* japanese, MessageKind kind,
                                  MessageButtons buttons) {
  return svc.Message(svc.Msg(english, japanese), kind, buttons);
}

std::vector<Form*> Engine::SmallWindowsForPictures() {
  Form& erase = download.control.EraseWindow();
  erase["LabelMsg"].SetText("Erasing ...");
  erase["LabelEtime"].SetText("00:07");
  erase["ButtonNo"].SetVisible(false);
  // The track selection lists the tracks of a connected binary-mode logger; with any other
  // device it shows example rows, so that the picture shows the list's layout.
  TrackSelector& selector = holux.selector;
  if (!holux.transfer.Tracks().empty()) {
    selector.FillList();
  } else {
    Control& list = selector.Window()["ListView1"];
    list.SetItems({"1\t2024/03/01 07:58:12\t01:12:40\t4,361",
                   "2\t2024/03/01 12:30:05\t00:45:10\t2,711",
                   "3\t2024/03/02 09:02:44\t1 02:03:17\t32,591"});
    for (int row = 0; row < 3; ++row) list.SetItemChecked(row, row != 1);
  }
  return {&portScan.ScanWindow(), &erase, &selector.Window()};
}

// --- The automatic run ---

bool Engine::QuitAsked() const {
  return device.run.QuitAsked();
}

bool Engine::AutomaticRunStopped() const {
  return !Busy() && !state.QuitWhenDone;
}

int Engine::ExitStatus() const {
  return device.run.ExitStatus();
}

std::vector<std::string> Engine::Problems() const {
  return device.run.Problems();
}

bool Engine::NobodyWatching() const {
  return device.run.Unattended();
}

MessageResult Engine::AnswerUnattended(const std::string& text, MessageKind kind,
                                       MessageButtons buttons) {
  svc.Monitor(std::string("[") + MessageKindName(kind) + "] " + text);
  if (kind == MessageKind::Error) main["LabelStatus"].SetText(text);
  return UnattendedAnswer(buttons);
}

void Engine::AnswerWindow(Form& form) {
  if (&form == &download.control.EraseWindow())
    loop_.RunModal([&] { return !form.Visible() || !EraseRunning(); });
  if (!form.Visible()) return;
  if (&form == &portScan.ScanWindow()) {
    // A scan that found a logger is closed by the main loop's close request; one that found
    // none is closed at once (what each port held is on the monitor already), which tells the
    // automatic step that no port was chosen.
    if (!state.ScanDialogCloseRequest) portScan.ButtonOKClick();
  } else if (&form == &holux.selector.Window()) {
    Control& list = form["ListView1"];
    for (int i = 0; i < static_cast<int>(list.Items().size()); ++i) list.SetItemChecked(i, true);
    svc.Monitor("Tracks: all " + std::to_string(list.Items().size()) + " chosen");
    form["ButtonOK"].UserClick();
  } else {
    form.Close();
  }
}

Size Engine::RunDialogs::MessageSize(const std::string& text, MessageKind kind,
                                     MessageButtons buttons) {
  return shown_.MessageSize(text, kind, buttons);
}

MessageResult Engine::RunDialogs::ShowMessage(const std::string& text, MessageKind kind,
                                              MessageButtons buttons,
                                              std::optional<Point> topLeft) {
  if (engine_.NobodyWatching()) return engine_.AnswerUnattended(text, kind, buttons);
  return shown_.ShowMessage(text, kind, buttons, topLeft);
}

bool Engine::RunDialogs::OpenFile(FileDialogParams& params) {
  return !engine_.NobodyWatching() && shown_.OpenFile(params);
}

bool Engine::RunDialogs::SaveFile(FileDialogParams& params) {
  return !engine_.NobodyWatching() && shown_.SaveFile(params);
}

void Engine::RunDialogs::ShowWindow(Form& form, bool modal) {
  if (!engine_.NobodyWatching()) {
    shown_.ShowWindow(form, modal);
    return;
  }
  // Shown, so that a window on the screen shows what goes on, but nobody waits at it.
  shown_.ShowWindow(form, false);
  if (modal) engine_.AnswerWindow(form);
}

}  // namespace quarnel
