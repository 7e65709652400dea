#include "platform/qt_event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

namespace quarnel {

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}

// The context object owns every timer and notifier, so they go with it.
QtEventLoop::~QtEventLoop() = default;

bool QtEventLoop::RunPosted() {
  std::deque<Callback> batch;
  {
    std::lock_guard lock(posted_mutex_);
    batch.swap(posted_);
  }
  for (auto& cb : batch) {
    if (cb) cb();
  }
  return !batch.empty();
}

// A queued call on the context object: it wakes a blocked wait and runs the posted callbacks
// even when nobody pumps through ProcessPendingEvents.
void QtEventLoop::Wake() {
  QMetaObject::invokeMethod(
      context_.get(), [this] { RunPosted(); }, Qt::QueuedConnection);
}

void QtEventLoop::ProcessPendingEvents() {
  RunPosted();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::WaitForEvents(int maxMs) {
  {
    std::lock_guard lock(posted_mutex_);
    if (!posted_.empty()) return;
  }
  if (quit_) return;
  // The bound is a timer event of its own: Qt's wait returns when it fires.
  QTimer bound;
  bound.setSingleShot(true);
  bound.setTimerType(Qt::PreciseTimer);
  if (maxMs >= 0) bound.start(maxMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventLoop::Post(Callback cb) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(cb));
  }
  Wake();
}

int QtEventLoop::AddTimer(int intervalMs, Callback cb) {
  const int id = next_id_++;
  Timer& t = timers_[id];
  t.cb = std::make_shared<Callback>(std::move(cb));
  t.timer = new QTimer(context_.get());
  t.timer->setTimerType(Qt::PreciseTimer);
  t.timer->setInterval(intervalMs < 1 ? 1 : intervalMs);
  QObject::connect(t.timer, &QTimer::timeout, context_.get(), [this, id] { OnTimer(id); });
  t.timer->start();
  return id;
}

void QtEventLoop::OnTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end() || it->second.running) return;
  auto cb = it->second.cb;  // the callback may replace or stop its own timer
  it->second.running = true;
  (*cb)();
  it = timers_.find(id);
  if (it != timers_.end()) it->second.running = false;
}

void QtEventLoop::SetTimerEnabled(int id, bool enabled) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QTimer* timer = it->second.timer;
  if (!enabled) {
    timer->stop();
  } else if (!timer->isActive()) {
    timer->start();
  }
}

int QtEventLoop::AddReadWatch(int fd, Callback cb) {
  const int id = next_id_++;
  Watch& w = watches_[id];
  w.cb = std::make_shared<Callback>(std::move(cb));
  w.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
  QObject::connect(w.notifier, &QSocketNotifier::activated, context_.get(),
                   [this, id] { OnReadable(id); });
  w.notifier->setEnabled(true);
  return id;
}

// The notifier is switched off while its callback runs: the callback may pump the loop before
// it has read what is waiting, and the descriptor would report readable again at once.
void QtEventLoop::OnReadable(int id) {
  auto it = watches_.find(id);
  if (it == watches_.end() || it->second.running || !it->second.enabled) return;
  auto cb = it->second.cb;
  it->second.running = true;
  it->second.notifier->setEnabled(false);
  (*cb)();
  it = watches_.find(id);
  if (it == watches_.end()) return;
  it->second.running = false;
  it->second.notifier->setEnabled(it->second.enabled);
}

void QtEventLoop::SetWatchEnabled(int id, bool enabled) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  it->second.enabled = enabled;
  if (!it->second.running) it->second.notifier->setEnabled(enabled);
}

void QtEventLoop::RemoveWatch(int id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  QSocketNotifier* notifier = it->second.notifier;
  notifier->setEnabled(false);
  // Deleted later: the notifier may be the one whose signal is on the stack.
  notifier->deleteLater();
  watches_.erase(it);
}

void QtEventLoop::Run(std::function<void(bool& done)> idle) {
  while (!quit_) {
    RunPosted();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Objects whose deletion was deferred go now: this is the outermost level of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (quit_) break;
    bool done = true;
    if (idle) idle(done);
    if (quit_) break;
    if (done) WaitForEvents(-1);
  }
}

void QtEventLoop::Quit() {
  quit_ = true;
  Wake();
}

}  // namespace quarnel
