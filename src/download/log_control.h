// Log control: starting and stopping the logger's recording and erasing its memory with the
// erase window (TFormEraseLog), also for the unattended erase of the /D switch.
#pragma once

#include <string>
#include <string_view>

#include "device/auto_run.h"
#include "device/services.h"
#include "platform/form.h"

namespace quarnel {

class DownloadEngine;

class LogControl {
 public:
  explicit LogControl(Services& svc);

  // The download engine whose progress display an erase clears.
  void SetDownloadEngine(DownloadEngine* engine) { engine_ = engine; }

  // Start Log / Stop Log buttons: ask the idle step, unless a download or erase runs.
  void ButtonStartLogClick();
  void ButtonStopLogClick();
  // "$PMTK182,4" / "$PMTK182,5", then the status query; true when the status query was
  // acknowledged.
  bool StartLogging();
  bool StopLogging();

  // Erase Log button: asks for confirmation, then shows the erase window modally.
  void ButtonEraseLogClick();
  // Shows the erase window modally without asking (the /D switch).
  void OpenEraseDialog();
  // The erase run (idle step, while EraseRequest is set).
  void EraseLog();

  // The erase window and its handlers.
  Form& EraseWindow() { return window_; }
  void FormActivate();
  void ButtonNoClick();

 private:
  // What the logger answers after an erase: its write position and record count ("$PMTK182,2,8",
  // "$PMTK182,2,10"). `empty` when both were answered and show an erased log; otherwise `why`
  // says what stands against it. The caller holds CommandBusy.
  struct LogAfterErase {
    bool empty = false;
    std::string why;
  };
  LogAfterErase AskLogAfterErase();
  // The erase's outcome, to the automatic run.
  void ReportErase(Outcome outcome, const std::string& detail);
  bool Switch(const char* command);
  void ShowElapsed(double startUtc);
  void WaitBeforeClose();
  Control& W(std::string_view name) { return window_[name]; }

  Services& svc_;
  MainState& st_;
  DownloadEngine* engine_ = nullptr;
  Form window_;
  bool eraseCloseClicked_ = false;  // EraseCloseClicked
};

}  // namespace quarnel
