#include "download/download.h"

#include "download/progress_view.h"

namespace quarnel {

void InstallDownload(Services& svc, Download& d) {
  EngineHooks& h = svc.hooks;
  DownloadEngine& e = d.engine;
  LogStatus& s = d.status;
  LogControl& c = d.control;
  LogDecoder& dec = d.decoder;

  h.StartDownload = [&e] { e.StartDownload(); };
  h.CancelDownload = [&e] { e.CancelDownload(); };
  h.BlockSupervision = [&e] { e.BlockSupervision(); };
  h.BlockAnswered = [&e] { e.BlockAnswered(); };
  h.RequestBlock = [&e] { e.RequestBlock(); };
  h.ReceiveDataLine = [&e](const std::string& line) { e.ReceiveDataLine(line); };
  e.events = PanelProgressEvents(svc.main);
  // The engine hands every accepted byte over itself; what the finishing step passes is empty.
  h.DecodeFinal = [&e](const std::string&, int32_t) { e.HandOver(); };
  h.ResetNewestMarkIfPastEnd = [&dec] { dec.FinishDownload(); };
  h.WeekRolloverCorrected = [&dec] { return dec.WeekRolloverCorrected(); };
  h.DownloadSummary = [&e] { return e.Summary(); };

  h.ClearLogStatus = [&s] { s.ClearLogStatus(); };
  h.QueryLogStatus = [&s] { s.QueryLogStatus(); };
  h.LastSectorProbe = [&s] { s.LastSectorProbe(); };
  h.ShowFailSectors = [&s](const std::string& map) { s.ShowFailSectors(map); };

  h.StartLogging = [&c] { c.StartLogging(); };
  h.StopLogging = [&c] { c.StopLogging(); };
  h.EraseLog = [&c] { c.EraseLog(); };
  h.OpenEraseDialog = [&c] { c.OpenEraseDialog(); };

  Form& f = svc.main;
  f["ButtonDownload"].OnClick = [&e] { e.ButtonDownloadClick(); };
  f["ButtonCancel"].OnClick = [&e] { e.ButtonCancelClick(); };
  f["ButtonStartLog"].OnClick = [&c] { c.ButtonStartLogClick(); };
  f["ButtonStopLog"].OnClick = [&c] { c.ButtonStopLogClick(); };
  f["ButtonEraseLog"].OnClick = [&c] { c.ButtonEraseLogClick(); };
  if (Control* refresh = f.Find("ButtonRefreshLog"))
    refresh->OnClick = [&s] { s.ButtonRefreshLogClick(); };
}

}  // namespace quarnel
