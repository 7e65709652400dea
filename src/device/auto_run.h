// The automatic run of the command-line switches (/A download and save, /D erase, /G AGPS
// update, /Q quit when done): every automatic step reports its outcome here, and this is the one
// place that decides what runs next and what the run's exit status is.
//
// The rules that protect the user's track:
// - the log is erased (/D together with /A) only after a download that is complete and a save
//   in which every chosen file was written;
// - a failed step cancels the steps that depend on it and lets a window stay open for the user
//   (QuitWhenDone cleared); a headless run then ends with a non-zero exit status.
//
// The MainState flags ScanAndDownload, AutoErase, AutoAgps and QuitWhenDone stay the requests
// the idle step serves; only this class clears them after a step has run. Whether anybody is
// watching (so that questions and windows wait for an answer) is this class's to say too.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarnel {

struct MainState;

enum class AutoStep { Connect, Download, Save, Erase, Agps };
enum class Outcome {
  Done,        // the step did all it was asked
  Incomplete,  // the step ended with part of its work (records known to be missing)
  Failed,      // the step did not do its work
  NoLogger,    // no logger was found to run the step on
  Nothing,     // there was nothing to do: the log is empty (counts as done)
};

// Exit statuses of an unattended run.
inline constexpr int kExitDone = 0;         // everything asked was done
inline constexpr int kExitFailed = 1;       // failed: nothing, or not everything, saved
inline constexpr int kExitIncomplete = 2;   // saved, but records are known to be missing
inline constexpr int kExitNoLogger = 3;     // no logger was found
inline constexpr int kExitInterrupted = 4;  // stopped by SIGINT or SIGTERM (headless program)

const char* AutoStepName(AutoStep step);

class AutoRun {
 public:
  explicit AutoRun(MainState& state) : st_(state) {}

  // The switches of this run (the window's first activation); the MainState flags are set by
  // the caller. `quit`: /Q with at least one step, the run answers every question itself.
  void Begin(bool download, bool erase, bool agps, bool quit);

  // One automatic step's outcome, with a text for the user (the reason of a failure, what is
  // missing). Clears the requests that must no longer run and, on a failure, QuitWhenDone.
  // Reports of steps that are not part of the automatic run (a download started with the
  // button, a save of the user's own) only keep the download's outcome for naming its files.
  void Report(AutoStep step, Outcome outcome, const std::string& detail = {});

  // A download (automatic or not) starts: its earlier outcomes are forgotten.
  void DownloadStarting();
  // The idle step has served the request of `step` (the erase window or the AGPS update ran,
  // or could not): the request is cleared; a step that reported nothing stays "not done".
  void StepOver(AutoStep step);
  // A stop from outside the program: the steps not begun are dropped (the erase above all), the
  // download's request too unless `keepDownload` (a running download or its save goes on), and
  // the program no longer ends by itself when the steps are done.
  void Stop(bool keepDownload);
  // No window is shown to anybody (the unattended program): every question is answered by the
  // run's rule, with or without switches.
  void NobodyWatches() { unwatched_ = true; }

  // Switches given: some automatic step was asked.
  bool Asked() const { return download_ || erase_ || agps_; }
  // The run answers questions and windows by its own rule (all tracks, no, cancel): /Q was given
  // with a step, or nobody watches the program. Stays true for the whole run, whatever failed.
  bool Unattended() const { return quiet_ || unwatched_; }
  // /Q with a step: the program ends when the steps are done.
  bool QuitAsked() const { return quiet_; }
  // The last download ended without every record (a hole, a lost link, a logger that stopped
  // answering, a track list cut short): its files get names of their own.
  bool DownloadIncomplete() const { return downloadOutcome_ == Outcome::Incomplete; }
  // What is missing from the last incomplete download; empty otherwise.
  const std::string& DownloadMissing() const { return downloadDetail_; }

  // The exit status for the steps asked: 0 all done, 1 a step failed or never ran, 2 saved but
  // incomplete, 3 no logger found.
  int ExitStatus() const;
  // One line per step that was asked and did not end as done, for the end of a headless run.
  std::vector<std::string> Problems() const;

  // Called with a line for the user whenever an outcome other than done is reported (the
  // monitor and the headless output).
  std::function<void(const std::string&)> announce;

 private:
  // The step is one the automatic run asked for and is running now.
  bool Automatic(AutoStep step) const;
  struct Entry {
    bool reported = false;
    Outcome outcome = Outcome::Done;
    std::string detail;
  };
  Entry& Of(AutoStep step) { return entries_[static_cast<size_t>(step)]; }
  const Entry& Of(AutoStep step) const { return entries_[static_cast<size_t>(step)]; }
  void Say(const std::string& line) const {
    if (announce) announce(line);
  }

  MainState& st_;
  bool download_ = false, erase_ = false, agps_ = false, quiet_ = false, unwatched_ = false;
  Entry entries_[5];
  Outcome downloadOutcome_ = Outcome::Done;
  std::string downloadDetail_;
};

}  // namespace quarnel
