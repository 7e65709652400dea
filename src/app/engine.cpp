#include "app/engine.h"

#include <exception>

#include "common/form_main.h"

namespace quarnel {

Engine::Engine(const Platform& p)
    : main("FormMain", "Quarnel", kMainFormBounds, MainFormTable()),
      svc{state,  main,    screen,    p.clock, p.loop,
          p.port, p.ports, p.dialogs, hooks,   p.languageEnglish},
      device(svc),
      loop_(p.loop) {
  InstallIdentification(svc, identification);
  hooks.ReleaseModels = [this] { models.Clear(); };
  InstallSettings(*this, settings);
  svc.settings = &settings.values;
  svc.records = &records;
  InstallPortScan(svc, portScan);
  settings.windows.portScan = &portScan.ScanWindow();
  FillMainFormItems(main);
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

void Engine::Start() {
  main.SetVisible(true);
  device.mainLoop.StartTimer();
}

void Engine::Run() {
  loop_.Run([this](bool& done) { Idle(done); });
}

}  // namespace quarnel
