#include "download/log_status.h"

#include "common/message_box.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "download/exchange.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int32_t kSectorBytes = 0x10000;
constexpr int32_t kErasedWord = 65535;
constexpr int32_t kStatusStopWhenFull = 4;
constexpr int32_t kSlowLinkMs = 250;  // an acknowledgement slower than this marks a slow link

}  // namespace

int CountFailedSectorBits(std::string_view mapText) {
  int zeros = 0;
  for (char c : mapText) {
    switch (c) {
      case '0':
        zeros += 4;
        break;
      case '1':
      case '2':
      case '4':
      case '8':
        zeros += 3;
        break;
      case '3':
      case '5':
      case '6':
      case '9':
      case 'A':
      case 'C':
        zeros += 2;
        break;
      case '7':
      case 'B':
      case 'D':
      case 'E':
        zeros += 1;
        break;
      default:
        break;
    }
  }
  return zeros;
}

std::string RecordCountText(int32_t recordCount, int32_t recordPointer, int32_t flashBytes,
                            int32_t lastSectorProbe, int32_t logStatusFlags) {
  std::string text = GroupThousands(recordCount);
  if (flashBytes == 0 || lastSectorProbe == 0) return text;
  if (lastSectorProbe == kErasedWord || (logStatusFlags & kStatusStopWhenFull) != 0) {
    const double percent = static_cast<double>(recordPointer) / flashBytes * 100.0;
    return text + FormatFloat(" (%3.1f%%", percent) + ")";
  }
  return text + " (100%)";
}

LogStatus::LogStatus(Services& svc) : svc_(svc), st_(svc.state) {}

void LogStatus::RefreshLogStatus() {
  if (st_.OperationBusy || !svc_.port.IsOpen() || st_.DownloadCounter >= 0) return;
  CommandScope busy(svc_);
  if (!svc_.port.IsOpen()) return;
  CommandChannel& ch = *svc_.channel;
  if (st_.BinaryMode) {
    ch.SendWithAck("$PHLX829");
    ch.SendWithAck("$PHLX833");
    ch.SendWithAck("$PHLX842,0");
    if (st_.HoluxBusy)
      ch.SendWithAck(holux::kQueryTracks);
    else
      CallHook(svc_.hooks.HoluxStatusPoll);
    return;
  }
  for (const char* query : {"$PMTK182,2,9,9F", "$PMTK182,2,3", "$PMTK182,2,4", "$PMTK182,2,5",
                            "$PMTK182,2,7", "$PMTK182,2,12"}) {
    if (!svc_.port.IsOpen() || !ch.SendWithAck(query)) return;
  }
}

void LogStatus::QueryLogSettings() {
  if (st_.BinaryMode || !svc_.port.IsOpen() || st_.Closing) return;
  CommandScope busy(svc_);
  CommandChannel& ch = *svc_.channel;
  auto send = [&](const char* query) { return svc_.port.IsOpen() && ch.SendWithAck(query); };

  if (!send("$PMTK182,2,9,9F")) return;
  CallHook(svc_.hooks.ShowFlashSize);
  if (!send(mtk::kQueryBitmask)) return;
  ch.PumpDelay(10);
  if (!send(mtk::kQueryBitmask)) return;

  CallHook(svc_.hooks.ShowRecordContents);
  const bool fixOnly =
      st_.FixOnlyMode == 1 || (st_.FixOnlyMode == 2 && (st_.LogFormatMask & INT32_MIN) != 0);
  if (fixOnly) {
    C("LabelGpsType")
        .SetText(st_.GpsDisplayName + (st_.MslAltitude ? " (MSL Alt)  Record only Fix data."
                                                       : "  Record only Fix data."));
  }

  if (!send("$PMTK182,2,3")) return;
  if (!send("$PMTK182,2,4")) return;
  st_.SlowLink = st_.LastAckWaitMs > kSlowLinkMs;
  if (!send("$PMTK182,2,5")) return;
  if (!send("$PMTK182,2,12")) return;

  if (st_.TwoSettingSets) {
    if (svc_.hooks.ReadTwoSetProfiles)
      svc_.hooks.ReadTwoSetProfiles();
    else
      send("$PTSI760,0");
  }
}

void LogStatus::QueryLogStatus() {
  if (!svc_.port.IsOpen() || st_.Closing) return;
  {
    CommandScope busy(svc_);
    CommandChannel& ch = *svc_.channel;
    if (ch.SendWithAck("$PMTK182,2,8")) ch.SendWithAck("$PMTK182,2,10");
  }
  if (st_.RecordCount >= 0) {
    C("LabelLogCount")
        .SetText(RecordCountText(st_.RecordCount, st_.RecordPointer, st_.FlashBytes,
                                 st_.LastSectorProbe, st_.LogStatusFlags));
  }
}

void LogStatus::LastSectorProbe() {
  const auto address = static_cast<uint32_t>(st_.FlashBytes - kSectorBytes);
  svc_.channel->SendBlockCommand("$PMTK182,7," + HexText(address) + ",2");
  st_.BlockAckOk = false;
  st_.BlockFailed = false;
}

void LogStatus::ShowFailSectors(const std::string& mapText) {
  const int zeros = CountFailedSectorBits(mapText);
  const int bits = 4 * static_cast<int>(mapText.size());
  const double percent = bits > 0 ? zeros * 100.0 / bits : 0.0;
  Control& label = C("LabelFailSector");
  label.SetText(FormatFloat("%1.1f%%", percent) + " (" + std::to_string(zeros) + "/" +
                std::to_string(bits) + ")");
  label.SetHint(mapText);
}

void LogStatus::ClearLogStatus() {
  for (const char* name : {"LabelLogCount", "LabelRecPoint", "LabelLogDistance", "LabelLogMethod",
                           "LabelLogSpeed", "LabelLogStatus", "LabelLogTime", "LabelLogVersion",
                           "LabelFlashID", "LabelFlashIDerr", "LabelFailSector"}) {
    if (Control* c = svc_.main.Find(name)) c->SetText("");
  }
}

void LogStatus::ButtonRefreshLogClick() {
  if (!svc_.port.IsOpen()) return;
  svc_.screen.SetCursor(CursorKind::Wait);
  RefreshLogStatus();
  QueryLogSettings();
  CallHook(svc_.hooks.RememberAutoLogValues);
  if (Control* bytes = svc_.main.Find("Label_LogBytes"))
    bytes->SetText(CallHook(svc_.hooks.CapacityText, st_.LogFormatMask));
  svc_.screen.SetCursor(CursorKind::Default);
}

}  // namespace quarnel
