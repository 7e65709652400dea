// What every part of the engine reaches: the shared state, the main window's model, the
// platform services, and the device layer's own pieces.
#pragma once

#include <exception>
#include <string>

#include "common/message_box.h"
#include "common/settings_values.h"
#include "device/engine_hooks.h"
#include "device/main_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/form.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"

namespace quarnel {

class DeviceLink;
class ReceiveAssembler;
class CommandChannel;
class SentenceDispatcher;
class MainLoop;
class RecordStore;
class AutoRun;

struct Services {
  MainState& state;
  Form& main;  // TFormMain
  Screen& screen;
  Clock& clock;
  EventLoop& loop;
  SerialPort& port;
  PortDirectory& ports;
  Dialogs& dialogs;
  EngineHooks& hooks;
  bool languageEnglish = true;
  // The options of the settings file (set by the engine; never null once it runs).
  Settings* settings = nullptr;
  // The decoded log of the current download (owned by the engine).
  RecordStore* records = nullptr;
  // Where the images of earlier downloads are kept for the next download of the same log;
  // empty: none are kept (every download reads the whole log).
  std::string cacheDir{};

  // Filled by the Device that owns them.
  DeviceLink* link = nullptr;
  ReceiveAssembler* receiver = nullptr;
  CommandChannel* channel = nullptr;
  SentenceDispatcher* dispatcher = nullptr;
  MainLoop* mainLoop = nullptr;
  // The automatic run of the command-line switches: every automatic step reports to it.
  AutoRun* run = nullptr;

  // The English or the Japanese wording of a message, by the language flag.
  const char* Msg(const char* english, const char* japanese) const {
    return languageEnglish ? english : japanese;
  }
  // A message box owned by the main window.
  MessageResult Message(const std::string& text, MessageKind kind,
                        MessageButtons buttons = MessageButtons::Ok) {
    return MessageBox(dialogs, &main, text, kind, buttons);
  }
  // Adds a line to the monitor memo.
  void Monitor(std::string line) { main["Memo1"].AddLine(std::move(line)); }
  // Inside a catch block of a place that goes on after an error (a pass of the idle step, a
  // tick, a received line): the error and `where` to the monitor, so that it leaves a trace.
  void ReportCaught(const char* where) {
    std::string what = "unknown error";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    try {
      Monitor(std::string("Internal error in ") + where + ": " + what);
    } catch (...) {
      // Nothing more can be done; the caller goes on.
    }
  }
};

}  // namespace quarnel
