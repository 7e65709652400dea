// MainState: the one record of request flags, busy flags, counters and shared values that the
// idle step, the tick, the receive handler and the command exchanges share. It lives as long as
// the main window and is touched only on the loop thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quarnel {

struct MainState {
  // --- Loop control and busy flags ---
  bool InIdleStep = false;       // the idle step is running; set for good by the window's close
  bool InTick = false;           // the tick is running
  int32_t TickCount = 0;         // ticks since start
  bool SecondDue = false;        // set on every 20th tick, consumed by the idle step
  bool SlowPollDue = false;      // set every 160th tick when idle: run the last-sector probe
  bool Closing = false;          // the main window is closing; every wait and poll stops
  bool CommandBusy = false;      // a command exchange is in progress
  bool OperationBusy = false;    // a long device operation runs; periodic polls stay off
  bool AwaitNmeaResume = false;  // keep the wait cursor until NMEA arrives again
  bool InReceive = false;        // the receive handler is running

  // --- Requests (set by handlers, served by the idle step or the tick) ---
  bool DownloadRequest = false;
  bool StartLogRequest = false;
  bool StopLogRequest = false;
  bool DownloadFinished = false;
  bool CancelRequested = false;
  bool EraseRequest = false;
  bool ScanRequest = false;
  bool PortTextTrim = false;
  bool BaudTextSync = false;
  bool GeoidRequest = false;
  bool ScanDialogCloseRequest = false;

  // --- Command-line switches ---
  bool ScanAndDownload = false;  // /A
  bool AutoErase = false;        // /D
  bool AutoAgps = false;         // /G
  bool QuitWhenDone = false;     // /Q

  // --- Shared counters and values ---
  int32_t DownloadCounter = -1;  // -1: no download; else data lines received (or erase running)
  uint8_t ProbeVerdict = 0;      // 0 open failed, 1 waiting, 2 unrecognised, 3 NMEA, 4 SiRF,
                                 // 5 UBX, 6 MTK reply or MTK binary
  int32_t RmcFresh = 0, GgaFresh = 0, GnsFresh = 0;
  int32_t GpsGsaFresh = 0, OtherGsaFresh = 0;
  int32_t GpsGsvFresh = 0, OtherGsvFresh = 0;
  double ReceiverUtc = -1;  // UTC of the last valid RMC, -1 when none
  bool LoggerDetected = false;
  bool DeviceIdentified = false;
  bool BinaryMode = false;  // binary-mode (Holux block transfer) logger
  bool HoluxBusy = false;
  int32_t DecodedRecords = 0;
  bool GeoidBusy = false;

  // --- Receive assembler ---
  std::string RxBuffer;            // received bytes not yet cut into lines
  bool CaptureActive = false;      // raw capture of a binary block
  bool CaptureAwaitStart = false;  // capture waits for the first FF byte
  int32_t CaptureLength = 0;
  std::string CaptureBuffer;
  bool CaptureDone = false;
  bool BinAckSeen = false;       // MTK binary acknowledgement 04 24 0C 00 02 arrived
  uint16_t BinAckSequence = 0;   // the packet number it carries
  bool BinDoneSeen = false;      // 04 24 0C 00 01 arrived
  bool BinE8Seen = false;        // a binary packet with E8 as its 5th byte
  bool BinE9Seen = false;        // ... with E9
  bool SendEchoOff = false;      // no monitor echo of transmitted text (EPO upload)
  bool EpoBinaryActive = false;  // an EPO upload switched the receiver to binary output and has
                                 // not yet sent it back to NMEA output

  // --- Command channel ---
  bool AckOk = false;
  bool AckFailed = false;
  bool AckRejected = false;
  int32_t LastAckWaitMs = 0;  // how long the last SendAndWait waited (passes x 5 ms)
  bool BlockAckOk = false;
  bool BlockFailed = false;

  // --- Sentence dispatcher ---
  int32_t CurrentSentenceIndex = 0;
  int32_t LastSentenceIndex = 0;
  int32_t PrevSentenceIndex = 0;
  bool HoluxStreamOpen = false;  // a Holux transfer mode is on ("$PHLX859" seen)

  // --- Logger status (replies of the log status queries) ---
  int32_t RecordCount = 0;
  int32_t RecordPointer = 0;
  int32_t LogStatusFlags = 0;  // bit value 2: logging on; 4: stop when full
  int32_t FlashBytes = 0;
  int32_t LastSectorProbe = 0;              // 65535: the last sector is still erased
  std::array<uint8_t, 32> FailSectorMap{};  // one bit per sector, 0 marks a failed sector
  bool SlowLink = false;
  int32_t LogFormatMask = 0;  // record-content bit mask
  std::string FlashId;        // flash identifier reply, as the logger sends it ("C22016C2")

  // --- Download engine ---
  double DownloadStartTime = 0;
  bool RescueMode = false;
  // The whole log is read again, the image kept from the last download unused: --full for this
  // run (the window's CheckBoxFullRead counts as well).
  bool FullReadRequested = false;
  // The log is read at a faster rate than the link's (PMTK251, until the logger is powered off):
  // --fast for this run (the window's CheckBoxFast counts as well).
  bool FastRequested = false;
  // The rate the program switched the logger to for a fast download and the rate to put it back
  // to; both 0 while the logger runs at the rate it had. Left set when the link was lost before
  // the logger was put back, so that the next connection looks for it there and restores it.
  int32_t FastBaud = 0;
  int32_t FastRestoreBaud = 0;
  int32_t BlockSize = 0, BlocksPerFlush = 0;
  int32_t ReadAddress = 0;
  bool AwaitingBlock = false;
  int32_t BlockWaitTicks = 0;
  bool BlockAddressError = false;
  int32_t SectorChunkCount = 0;
  std::string PendingHex;
  std::string LogImage;  // hex text handed to the decoder
  int32_t FlushFormatMask = 0;
  int32_t AckedSinceFlush = 0;
  int32_t RetryCount = 0;
  int32_t SkippedBlocks = 0;
  int32_t InterBlockDelay = 0;
  int32_t InterBlockTicks = 0;
  bool NextBlockDue = false;
  bool EndOfDataSeen = false;
  bool StopRequested = false;

  // --- Holux replies ---
  int32_t HoluxRecordPoint = 0;
  int32_t HoluxDownloadSize = 0;
  bool HoluxEraseDone = false;
  bool HoluxSettingsAck = false;
  bool HoluxLogSetOk = false;
  int32_t HoluxTransferSize = 0;
  int32_t HoluxChunkLength = 0;
  int32_t HoluxChunkChecksum = 0;

  // --- Identity texts ---
  std::string ProductName;
  std::string ProductInfo;
  std::string FirmwareVersion;
  std::string ModelKey;
  bool HoluxM1000 = false;  // device property of the connected model

  // --- Properties of the connected model: the GpsModel row applied by ApplyModel ---
  std::string GpsDisplayName;   // display name in use; empty before identification
  int32_t FormatCode = 0;       // 0 MTK, 1-5 Holux record layouts, 6 two sets, 7-10 binary
  bool HoluxLayout = false;     // format codes 1 to 5
  bool HoluxLayoutB = false;    // 3: M-241 form
  bool HoluxLayoutC = false;    // 4: GPSport 245 form
  bool HoluxExtended = false;   // 3, 4 and 5
  bool HoluxDecoding = false;   // the log decoder reads Holux records (set at the release)
  bool TwoSettingSets = false;  // 6: two log-setting sets (i-Blue 747ProS)
  int32_t BinaryVariant = 0;    // block checksum variant of a binary-mode logger, 0 to 3
  int32_t FixOnlyMode = 0;      // 0 never; 1 records only fixes; 2 the same when mask bit 31
  bool ModelStopBeforeDownload = false;  // stop logging before a download
  int32_t EpoSegmentLimit = 28;          // most EPO segments (6 h, 1920 bytes each) accepted
  std::string ModelPollCommand;          // sent after opening and every 8 s when idle; empty: none
  bool MslAltitude = false;              // heights above mean sea level (else above the ellipsoid)
  int32_t StatusMask = 0;                // binary mode: record status bits that mark a record
  int32_t ModelFastBaud = 921600;        // highest rate of a fast download; 0: never switched

  // --- AGPS status ---
  int32_t AgpsSetCount = 0;
  double AgpsStart = 0;
  double AgpsEnd = 0;
  int32_t AgpsExpectedSets = 0;  // sets the last upload sent
  bool AgpsJustUploaded = false;

  // --- Settings the device layer reads ---
  int32_t MemoMaxLine = 5000;                   // monitor line limit
  std::string ShortDatePattern = "yyyy/mm/dd";  // the user's date order
};

}  // namespace quarnel
