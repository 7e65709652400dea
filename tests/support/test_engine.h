// The engine with its parts in reach, for tests that look inside it (MainState, the forms, the
// subsystems). Front ends get only Engine's own calls.
#pragma once

#include "app/engine.h"

namespace quarnel::test {

class TestEngine : public Engine {
 public:
  using Engine::Engine;

  using Engine::agps;
  using Engine::device;
  using Engine::download;
  using Engine::geoid;
  using Engine::holux;
  using Engine::hooks;
  using Engine::identification;
  using Engine::liveFix;
  using Engine::logSettings;
  using Engine::main;
  using Engine::models;
  using Engine::portScan;
  using Engine::receiverSettings;
  using Engine::records;
  using Engine::saver;
  using Engine::screen;
  using Engine::settings;
  using Engine::state;
  using Engine::svc;
  using Engine::window;
};

}  // namespace quarnel::test
