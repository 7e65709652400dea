// Every entry point the device layer calls is installed by the engine: an empty entry does
// nothing when called, so one left out would drop its work without a trace.
#include <gtest/gtest.h>

#include <functional>

#include "support/engine_rig.h"

namespace quarnel {
namespace {

// A std::function converts to false when empty, so each check fails exactly for an entry the
// engine left unset.
TEST(EngineHooks, EveryEntryIsInstalled) {
  // Each row pairs a name for the failure message with a lambda without captures, which converts
  // to the plain function pointer the field holds.
  struct Entry {
    const char* name;
    bool (*installed)(const EngineHooks&);
  };
  // The rows must name every member of EngineHooks; the size check below is what notices a member
  // added without a row.
  const Entry entries[] = {
      {"EraseLog", [](const EngineHooks& h) { return static_cast<bool>(h.EraseLog); }},
      {"CancelDownload", [](const EngineHooks& h) { return static_cast<bool>(h.CancelDownload); }},
      {"StartDownload", [](const EngineHooks& h) { return static_cast<bool>(h.StartDownload); }},
      {"StartBinaryDownload",
       [](const EngineHooks& h) { return static_cast<bool>(h.StartBinaryDownload); }},
      {"StartLogging", [](const EngineHooks& h) { return static_cast<bool>(h.StartLogging); }},
      {"StopLogging", [](const EngineHooks& h) { return static_cast<bool>(h.StopLogging); }},
      {"DecodeFinal", [](const EngineHooks& h) { return static_cast<bool>(h.DecodeFinal); }},
      {"ResetNewestMarkIfPastEnd",
       [](const EngineHooks& h) { return static_cast<bool>(h.ResetNewestMarkIfPastEnd); }},
      {"SaveLog", [](const EngineHooks& h) { return static_cast<bool>(h.SaveLog); }},
      {"WeekRolloverCorrected",
       [](const EngineHooks& h) { return static_cast<bool>(h.WeekRolloverCorrected); }},
      {"ReceiverClockCorrection",
       [](const EngineHooks& h) { return static_cast<bool>(h.ReceiverClockCorrection); }},
      {"ScanThenDownload",
       [](const EngineHooks& h) { return static_cast<bool>(h.ScanThenDownload); }},
      {"PortScan", [](const EngineHooks& h) { return static_cast<bool>(h.PortScan); }},
      {"OpenEraseDialog",
       [](const EngineHooks& h) { return static_cast<bool>(h.OpenEraseDialog); }},
      {"AgpsUpdate", [](const EngineHooks& h) { return static_cast<bool>(h.AgpsUpdate); }},
      {"ClearLogStatus", [](const EngineHooks& h) { return static_cast<bool>(h.ClearLogStatus); }},
      {"HoluxNeedsKeepAlive",
       [](const EngineHooks& h) { return static_cast<bool>(h.HoluxNeedsKeepAlive); }},
      {"HoluxStatusPoll",
       [](const EngineHooks& h) { return static_cast<bool>(h.HoluxStatusPoll); }},
      {"LastSectorProbe",
       [](const EngineHooks& h) { return static_cast<bool>(h.LastSectorProbe); }},
      {"QueryLogStatus", [](const EngineHooks& h) { return static_cast<bool>(h.QueryLogStatus); }},
      {"AgeingStep", [](const EngineHooks& h) { return static_cast<bool>(h.AgeingStep); }},
      {"GeoidReload", [](const EngineHooks& h) { return static_cast<bool>(h.GeoidReload); }},
      {"CloseScanDialog",
       [](const EngineHooks& h) { return static_cast<bool>(h.CloseScanDialog); }},
      {"ModelPollCommand",
       [](const EngineHooks& h) { return static_cast<bool>(h.ModelPollCommand); }},
      {"BlockSupervision",
       [](const EngineHooks& h) { return static_cast<bool>(h.BlockSupervision); }},
      {"RequestBlock", [](const EngineHooks& h) { return static_cast<bool>(h.RequestBlock); }},
      {"ToNmeaPacket", [](const EngineHooks& h) { return static_cast<bool>(h.ToNmeaPacket); }},
      {"FreeRecordStore",
       [](const EngineHooks& h) { return static_cast<bool>(h.FreeRecordStore); }},
      {"SaveSettings", [](const EngineHooks& h) { return static_cast<bool>(h.SaveSettings); }},
      {"ReleaseModels", [](const EngineHooks& h) { return static_cast<bool>(h.ReleaseModels); }},
      {"QuitApplication",
       [](const EngineHooks& h) { return static_cast<bool>(h.QuitApplication); }},
      {"ReceiveDataLine",
       [](const EngineHooks& h) { return static_cast<bool>(h.ReceiveDataLine); }},
      {"BlockAnswered", [](const EngineHooks& h) { return static_cast<bool>(h.BlockAnswered); }},
      {"LiveSentence", [](const EngineHooks& h) { return static_cast<bool>(h.LiveSentence); }},
      {"IdentifyFromRelease",
       [](const EngineHooks& h) { return static_cast<bool>(h.IdentifyFromRelease); }},
      {"OnProductReply", [](const EngineHooks& h) { return static_cast<bool>(h.OnProductReply); }},
      {"OnVersionReply", [](const EngineHooks& h) { return static_cast<bool>(h.OnVersionReply); }},
      {"OnHoluxMemoryReply",
       [](const EngineHooks& h) { return static_cast<bool>(h.OnHoluxMemoryReply); }},
      {"IsOldM241Plus", [](const EngineHooks& h) { return static_cast<bool>(h.IsOldM241Plus); }},
      {"HoluxEntriesPerBlock",
       [](const EngineHooks& h) { return static_cast<bool>(h.HoluxEntriesPerBlock); }},
      {"DeviceDisplayName",
       [](const EngineHooks& h) { return static_cast<bool>(h.DeviceDisplayName); }},
      {"TwoSetLogSettings",
       [](const EngineHooks& h) { return static_cast<bool>(h.TwoSetLogSettings); }},
      {"ShowFailSectors",
       [](const EngineHooks& h) { return static_cast<bool>(h.ShowFailSectors); }},
      {"ShowRecordingMethod",
       [](const EngineHooks& h) { return static_cast<bool>(h.ShowRecordingMethod); }},
      {"ShowFlashSize", [](const EngineHooks& h) { return static_cast<bool>(h.ShowFlashSize); }},
      {"DetectAndOpen", [](const EngineHooks& h) { return static_cast<bool>(h.DetectAndOpen); }},
      {"ShowRecordContents",
       [](const EngineHooks& h) { return static_cast<bool>(h.ShowRecordContents); }},
      {"CapacityText", [](const EngineHooks& h) { return static_cast<bool>(h.CapacityText); }},
      {"RememberAutoLogValues",
       [](const EngineHooks& h) { return static_cast<bool>(h.RememberAutoLogValues); }},
      {"ReadTwoSetProfiles",
       [](const EngineHooks& h) { return static_cast<bool>(h.ReadTwoSetProfiles); }},
      {"DownloadSummary",
       [](const EngineHooks& h) { return static_cast<bool>(h.DownloadSummary); }},
  };
  // An entry added to EngineHooks without a row here makes the sizes differ.
  static_assert(sizeof(std::function<void()>) == sizeof(std::function<bool(int)>));
  // The equality holds only when EngineHooks is made of std::function members alone, all of one
  // size, as the static_assert above checks for two signatures. With the 51 rows listed,
  // sizeof(EngineHooks) must be 51 times sizeof(std::function<void()>); one member more or less
  // breaks it.
  EXPECT_EQ(std::size(entries) * sizeof(std::function<void()>), sizeof(EngineHooks))
      << "EngineHooks has entries this test does not list";
  // The hooks are read straight after the rig is built, with no further call, so building the
  // engine must already have installed every entry.
  test::EngineRig rig;
  // One failure per empty entry, each named, so several missing hooks show up in one run.
  for (const Entry& e : entries) EXPECT_TRUE(e.installed(rig.engine.hooks)) << e.name;
}

// The window title's progress: only while a download runs. A binary-mode logger's idle status
// poll reads its track list (HoluxBusy) long after its download ended.
TEST(EngineProgress, OnlyWhileADownloadRuns) {
  // The label's text stands for the last progress shown; ProgressText decides whether it is passed
  // on.
  test::EngineRig rig;
  rig.engine.main["LabelProgress"].SetText("100.0% (40 / 40)");
  // A counter of 0 counts as a download running, so the label's text is returned unchanged.
  rig.engine.state.DownloadCounter = 0;
  EXPECT_EQ(rig.engine.ProgressText(), "100.0% (40 / 40)");
  // A counter of -1 with HoluxBusy set is the idle state after a download, with the track-list
  // poll still busy; the text must be empty even though the label still holds the old percentage.
  rig.engine.state.DownloadCounter = -1;
  rig.engine.state.HoluxBusy = true;
  EXPECT_EQ(rig.engine.ProgressText(), "");
}

}  // namespace
}  // namespace quarnel
