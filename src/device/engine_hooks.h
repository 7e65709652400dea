// Entry points of the subsystems the device layer calls into: the download, log control,
// decoder, saving, port scan, AGPS, geoid, live fix and identification code. Each subsystem
// installs its entries when it is created; an entry left empty does nothing (the bool and text
// entries then answer false or empty).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace quarnel {

struct FieldArray;

struct EngineHooks {
  // --- Served by the idle step ---
  std::function<void()> EraseLog;             // the erase run of the erase dialog
  std::function<void()> CancelDownload;       // Cancel button / Esc during an MTK download
  std::function<void()> StartDownload;        // MTK download start sequence
  std::function<void()> StartBinaryDownload;  // binary-mode (Holux) point download
  std::function<void()> StartLogging;
  std::function<void()> StopLogging;
  // Hands the final part of the log (hex text) and its record-content mask to the decoder.
  std::function<void(const std::string& hex, int32_t formatMask)> DecodeFinal;
  // Resets the newest-record mark when it lies at or past the end of the record store.
  std::function<void()> ResetNewestMarkIfPastEnd;
  std::function<void()> SaveLog;                // saving after a completed download
  std::function<bool()> WeekRolloverCorrected;  // the decoder moved dates by 1024 weeks
  // The closing figures of the download just ended, for the status line ("" none).
  std::function<std::string()> DownloadSummary;
  std::function<void()> ReceiverClockCorrection;
  std::function<void()> ScanThenDownload;     // /A: connect (scanning if needed), download
  std::function<bool()> PortScan;             // scan for the receiver; true when found
  std::function<void()> OpenEraseDialog;      // shows the erase dialog modally
  std::function<void()> AgpsUpdate;           // the AGPS update run
  std::function<void()> ClearLogStatus;       // empties the logger status labels
  std::function<bool()> HoluxNeedsKeepAlive;  // binary-mode status poll replaced by "$PHLX701"
  std::function<void()> HoluxStatusPoll;
  std::function<void()> LastSectorProbe;
  std::function<void()> QueryLogStatus;
  std::function<void()> AgeingStep;  // live display ageing, once a second
  std::function<void()> GeoidReload;

  // --- Served by the tick ---
  std::function<void()> CloseScanDialog;
  std::function<std::string()> ModelPollCommand;  // periodic poll of the connected model
  std::function<void()> BlockSupervision;         // download block supervision
  std::function<void()> RequestBlock;             // next block request of the download

  // --- Window life cycle ---
  std::function<std::string(int baud)> ToNmeaPacket;  // binary packet back to NMEA output
  std::function<void()> FreeRecordStore;
  std::function<void()> SaveSettings;
  std::function<void()> ReleaseModels;
  std::function<void()> QuitApplication;  // ends the message loop once the window has closed

  // --- Receive path ---
  std::function<void(const std::string& line)> ReceiveDataLine;  // a log data line
  std::function<void()> BlockAnswered;  // the logger acknowledged or refused a log read

  // --- Dispatcher entries ---
  // Live fix sentences by table index (GGA, RMC, GSA of GPS / other / 67, GSV, GNS).
  std::function<void(int index, const FieldArray& fields)> LiveSentence;
  std::function<void(const FieldArray& fields, const std::string& line)> IdentifyFromRelease;
  std::function<void(const FieldArray& fields, const std::string& line)> OnProductReply;
  std::function<void(const FieldArray& fields)> OnVersionReply;
  std::function<void(const FieldArray& fields)> OnHoluxMemoryReply;
  std::function<bool()> IsOldM241Plus;
  std::function<int()> HoluxEntriesPerBlock;       // track entries per block of the layout
  std::function<std::string()> DeviceDisplayName;  // "Unknown GPS" until identified
  std::function<void(const std::string& f3, const std::string& f4)> TwoSetLogSettings;
  std::function<void(const std::string& mapText)> ShowFailSectors;
  // The logger's recording method (true: stop when full) from a status reply, for the panel.
  std::function<void(bool stopWhenFull)> ShowRecordingMethod;

  // --- Called by the log download and status routines ---
  std::function<void()> ShowFlashSize;       // FlashSize of LabelFlashID into FlashBytes
  std::function<bool()> DetectAndOpen;       // reopen the port and identify the device
  std::function<void()> ShowRecordContents;  // the record contents of LogFormatMask
  std::function<std::string(int32_t mask)> CapacityText;  // capacity text for Label_LogBytes
  std::function<void()> RememberAutoLogValues;  // the log panel's starting auto-log values
  std::function<void()> ReadTwoSetProfiles;     // profile query of two-set loggers
};

// Calls an optional entry; empty entries do nothing and give a default value.
template <typename R, typename... A, typename... B>
R CallHook(const std::function<R(A...)>& f, B&&... args) {
  if (f) return f(std::forward<B>(args)...);
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace quarnel
