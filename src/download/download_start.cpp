#include "download/download_start.h"

#include "device/commands.h"
#include "download/exchange.h"
#include "download/log_control.h"
#include "download/log_status.h"

namespace quarnel {

namespace {

constexpr int32_t kStatusLogging = 2;

}  // namespace

bool StartSequence::Run(const std::function<void(const std::string&)>& status, Failure& failure) {
  MainState& st = svc_.state;
  if (st.ModelStopBeforeDownload) {
    status("Stop Logging.");
    control_.StopLogging();
    if ((st.LogStatusFlags & kStatusLogging) != 0) control_.StopLogging();
  }
  struct Query {
    const char* status;
    const char* query;
    Failure failure;
  };
  static const Query kQueries[] = {
      {"Reading Fail sector info.",
       mtk::kQueryFailSectors,
       {"No response for Fail-sector information.", "不良セクター情報の応答がありません。"}},
      {"Reading BitMask info.",
       mtk::kQueryBitmask,
       {"No response for bitmask information.", "ビットマスク情報の応答がありません。"}},
      {"Reading Logger status.",
       mtk::kQueryStatus,
       {"No response for status information.", "ステータス情報の応答がありません。"}},
  };
  for (const Query& q : kQueries) {
    status(q.status);
    bool ok;
    {
      CommandScope busy(svc_);
      ok = svc_.channel->SendWithAck(q.query);
    }
    if (!ok) {
      failure = q.failure;
      return false;
    }
  }
  status_.QueryLogStatus();
  status("Reading record number.");
  if (st.RecordCount <= 0) {
    failure = {"No valid data.", "有効なデータがありません。", true};
    return false;
  }
  return true;
}

}  // namespace quarnel
