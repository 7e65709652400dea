#include "device/auto_run.h"

#include "device/main_state.h"

namespace quarnel {

const char* AutoStepName(AutoStep step) {
  switch (step) {
    case AutoStep::Connect:
      return "connect";
    case AutoStep::Download:
      return "download";
    case AutoStep::Save:
      return "save";
    case AutoStep::Erase:
      return "erase";
    case AutoStep::Agps:
      return "AGPS update";
  }
  return "";
}

void AutoRun::Begin(bool download, bool erase, bool agps, bool quit) {
  download_ = download;
  erase_ = erase;
  agps_ = agps;
  quiet_ = quit && Asked();
  for (Entry& e : entries_) e = Entry{};
  downloadOutcome_ = Outcome::Done;
  downloadDetail_.clear();
}

void AutoRun::DownloadStarting() {
  Of(AutoStep::Download) = Entry{};
  Of(AutoStep::Save) = Entry{};
  downloadOutcome_ = Outcome::Done;
  downloadDetail_.clear();
}

void AutoRun::StepOver(AutoStep step) {
  switch (step) {
    case AutoStep::Connect:
      break;
    case AutoStep::Download:
    case AutoStep::Save:
      st_.ScanAndDownload = false;
      break;
    case AutoStep::Erase:
      st_.AutoErase = false;
      break;
    case AutoStep::Agps:
      st_.AutoAgps = false;
      break;
  }
}

void AutoRun::Stop(bool keepDownload) {
  st_.AutoErase = false;
  st_.AutoAgps = false;
  st_.QuitWhenDone = false;
  if (!keepDownload) st_.ScanAndDownload = false;
}

bool AutoRun::Automatic(AutoStep step) const {
  switch (step) {
    case AutoStep::Connect:
      return true;  // only the automatic steps connect on their own
    case AutoStep::Download:
    case AutoStep::Save:
      return st_.ScanAndDownload;
    case AutoStep::Erase:
      return st_.AutoErase;
    case AutoStep::Agps:
      return st_.AutoAgps;
  }
  return false;
}

void AutoRun::Report(AutoStep step, Outcome outcome, const std::string& detail) {
  // Every download's outcome names its files; only the steps of the automatic run change the
  // run (a download started with the button, a save of the user's own, say nothing here).
  if (step == AutoStep::Download) {
    downloadOutcome_ = outcome;
    downloadDetail_ = outcome == Outcome::Done ? std::string() : detail;
  }
  if (!Automatic(step)) return;
  Entry& e = Of(step);
  e.reported = true;
  e.outcome = outcome;
  e.detail = detail;
  const bool failed = outcome == Outcome::Failed || outcome == Outcome::NoLogger;

  // The erase is not run, and says why, when what it would erase is not safely on disk.
  const auto skipErase = [this](const std::string& why) {
    if (!st_.AutoErase) return;
    st_.AutoErase = false;
    Entry& erase = Of(AutoStep::Erase);
    erase.reported = true;
    erase.outcome = Outcome::Incomplete;
    erase.detail = why;
    Say("The log was not erased: " + why + ".");
  };

  switch (step) {
    case AutoStep::Connect:
      if (outcome != Outcome::Done) {
        st_.ScanAndDownload = false;
        st_.AutoErase = false;
        st_.AutoAgps = false;
      }
      break;
    case AutoStep::Download:
      if (outcome == Outcome::Nothing) {
        // An empty log: nothing to save, and nothing to erase either.
        st_.ScanAndDownload = false;
        Of(AutoStep::Save) = Entry{true, Outcome::Nothing, detail};
        if (st_.AutoErase) {
          st_.AutoErase = false;
          Of(AutoStep::Erase) = Entry{true, Outcome::Nothing, "nothing to erase"};
        }
      } else if (outcome == Outcome::Incomplete) {
        skipErase("the download is incomplete");
      } else if (failed) {
        if (st_.AutoErase) skipErase("the download failed");
        st_.ScanAndDownload = false;
      }
      break;
    case AutoStep::Save:
      st_.ScanAndDownload = false;
      if (failed)
        skipErase("the log could not be saved");
      else if (downloadOutcome_ != Outcome::Done)
        skipErase("the download is incomplete");
      else if (st_.RescueMode)
        skipErase("the download ran in rescue mode");
      // An incomplete result is left on the screen for the user to look at.
      if (downloadOutcome_ != Outcome::Done) st_.QuitWhenDone = false;
      break;
    case AutoStep::Erase:
      st_.AutoErase = false;
      break;
    case AutoStep::Agps:
      st_.AutoAgps = false;
      break;
  }
  if (failed) st_.QuitWhenDone = false;  // a window stays open for the user
  if (outcome == Outcome::Nothing) {
    Say(std::string("Automatic ") + AutoStepName(step) + ": nothing to " + AutoStepName(step) +
        (detail.empty() ? "" : " (" + detail + ")") + ".");
  } else if (outcome != Outcome::Done) {
    std::string line = std::string("Automatic ") + AutoStepName(step) + ": ";
    line += outcome == Outcome::Incomplete ? "incomplete"
            : outcome == Outcome::NoLogger ? "no logger found"
                                           : "failed";
    if (!detail.empty()) line += " (" + detail + ")";
    Say(line + ".");
  }
}

int AutoRun::ExitStatus() const {
  if (!Asked()) return kExitDone;
  const Entry& connect = Of(AutoStep::Connect);
  if (connect.reported && connect.outcome == Outcome::NoLogger) return kExitNoLogger;
  bool incomplete = false;
  const auto check = [&incomplete](const Entry& e) {
    if (!e.reported || e.outcome == Outcome::Failed || e.outcome == Outcome::NoLogger) return false;
    if (e.outcome == Outcome::Incomplete) incomplete = true;
    return true;
  };
  if (download_ && !(check(Of(AutoStep::Download)) && check(Of(AutoStep::Save))))
    return kExitFailed;
  if (erase_ && !check(Of(AutoStep::Erase))) return kExitFailed;
  if (agps_ && !check(Of(AutoStep::Agps))) return kExitFailed;
  return incomplete ? kExitIncomplete : kExitDone;
}

std::vector<std::string> AutoRun::Problems() const {
  std::vector<std::string> lines;
  const auto add = [&](AutoStep step, bool asked) {
    const Entry& e = Of(step);
    if (!asked && !(e.reported && e.outcome != Outcome::Done)) return;
    std::string line = AutoStepName(step);
    if (!e.reported)
      line += ": not done";
    else if (e.outcome == Outcome::Done || e.outcome == Outcome::Nothing)
      return;
    else if (step == AutoStep::Erase && e.outcome == Outcome::Incomplete)
      line += ": not done";  // skipped to keep what is not safely saved
    else
      line += e.outcome == Outcome::Incomplete ? ": incomplete"
              : e.outcome == Outcome::NoLogger ? ": no logger found"
                                               : ": failed";
    if (e.reported && !e.detail.empty()) line += " (" + e.detail + ")";
    lines.push_back(line);
  };
  if (!Asked()) return lines;
  add(AutoStep::Connect, false);
  if (!lines.empty()) return lines;  // nothing else could run
  add(AutoStep::Download, download_);
  add(AutoStep::Save, download_);
  add(AutoStep::Erase, erase_);
  add(AutoStep::Agps, agps_);
  return lines;
}

}  // namespace quarnel
