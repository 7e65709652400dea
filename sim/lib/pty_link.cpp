#include "lib/pty_link.h"

#include <algorithm>
#include <utility>

namespace quarnel::sim {

namespace {

// How often unwritten output is retried while the client is not reading, ms.
constexpr int kRetryMs = 1;

// What a UART makes of bytes sent at another rate: framing noise, clear of "$", CR and LF.
char Garble(char c) {
  return static_cast<char>(0xF0 | (static_cast<unsigned char>(c) & 0x0F));
}

std::string Garbled(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = Garble(c);
  return out;
}

}  // namespace

PtyLink::PtyLink(PollEventLoop& loop, PtyDevice& pty, int staleMs)
    : loop_(loop), pty_(pty), staleMs_(staleMs), start_(std::chrono::steady_clock::now()) {
  watch_ = loop_.AddReadWatch(pty_.MasterFd(), [this] { OnReadable(); });
}

PtyLink::~PtyLink() {
  if (watch_ >= 0) loop_.RemoveWatch(watch_);
}

int64_t PtyLink::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void PtyLink::Schedule(int64_t delayMs, std::function<void()> fn) {
  schedule_.emplace(NowMs() + std::max<int64_t>(0, delayMs), std::move(fn));
}

void PtyLink::SetBaud(int baud) {
  // The first rate set is the power-on rate: the terminal starts there for clients that set none.
  if (baud_ == 0 && baud > 0) pty_.SetClientBaud(baud);
  baud_ = baud;
}

bool PtyLink::RatesDiffer() const {
  const int client = pty_.ClientBaud();
  return baud_ > 0 && client > 0 && client != baud_;
}

void PtyLink::Send(std::string_view bytes) {
  if (hungUp_) return;
  if (pending_.empty()) lastTakenMs_ = NowMs();
  if (RatesDiffer()) {
    pending_.append(Garbled(bytes));
  } else {
    pending_.append(bytes);
  }
  if (pending_.size() > kMaxPendingBytes) {
    const size_t drop = pending_.size() - kMaxPendingBytes;
    pending_.erase(0, drop);
    lostBytes_ += drop;
  }
  Flush();
}

void PtyLink::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  pending_.clear();
  if (watch_ >= 0) loop_.RemoveWatch(watch_);
  watch_ = -1;
  pty_.Close();
}

void PtyLink::Flush() {
  if (hungUp_ || pending_.empty()) return;
  bool error = false;
  const size_t n = pty_.Write(pending_, error);
  if (error) {
    HangUp();
    return;
  }
  pending_.erase(0, n);
  if (n > 0) {
    lastTakenMs_ = NowMs();
  } else if (NowMs() - lastTakenMs_ >= staleMs_) {
    lostBytes_ += pending_.size();
    pending_.clear();
    pty_.DropUnread();
  }
}

void PtyLink::OnReadable() {
  for (;;) {
    bool error = false;
    const std::string bytes = pty_.Read(error);
    if (error) {
      HangUp();
      return;
    }
    if (bytes.empty()) return;
    if (logger_) logger_->OnBytes(RatesDiffer() ? Garbled(bytes) : bytes);
    if (hungUp_) return;
  }
}

int PtyLink::RunDue() {
  // Callbacks scheduled with no delay by a running callback run in this same pass, after those
  // already due; their keys are never below the current time, so the loop ends.
  while (!schedule_.empty() && schedule_.begin()->first <= NowMs()) {
    auto fn = std::move(schedule_.begin()->second);
    schedule_.erase(schedule_.begin());
    fn();
  }
  Flush();
  int wait = -1;
  if (!schedule_.empty()) {
    wait = static_cast<int>(std::clamp<int64_t>(schedule_.begin()->first - NowMs(), 0, 60000));
  }
  if (!pending_.empty()) wait = wait < 0 ? kRetryMs : std::min(wait, kRetryMs);
  return wait;
}

void PtyLink::Serve() {
  while (!loop_.QuitRequested()) {
    loop_.ProcessPendingEvents();
    if (loop_.QuitRequested()) break;
    const int wait = RunDue();
    if (loop_.QuitRequested()) break;
    loop_.WaitForEvents(wait);
  }
}

}  // namespace quarnel::sim
