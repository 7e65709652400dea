// The MTK log download subsystem assembled: the decoder of the downloaded log, the status
// queries, log control and the download engine, and their wiring into the engine's entry
// points and the log panel's buttons.
#pragma once

#include "device/services.h"
#include "download/download_engine.h"
#include "download/log_control.h"
#include "download/log_status.h"
#include "export/log_decoder.h"

namespace quarnel {

class Download {
 public:
  Download(Services& svc, RecordStore& records)
      : decoder(records), status(svc), control(svc), engine(svc, decoder, status, control) {
    control.SetDownloadEngine(&engine);
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  LogDecoder decoder;
  LogStatus status;
  LogControl control;
  DownloadEngine engine;
};

// Fills the EngineHooks entries of the download subsystem (StartDownload, CancelDownload,
// BlockSupervision, RequestBlock, ReceiveDataLine, DecodeFinal, ResetNewestMarkIfPastEnd,
// WeekRolloverCorrected, ClearLogStatus, QueryLogStatus, LastSectorProbe, ShowFailSectors,
// StartLogging, StopLogging, EraseLog, OpenEraseDialog) and the click handlers of ButtonDownload,
// ButtonCancel, ButtonStartLog, ButtonStopLog, ButtonEraseLog and ButtonRefreshLog.
void InstallDownload(Services& svc, Download& d);

}  // namespace quarnel
