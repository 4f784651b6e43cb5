#include "platform/qt/loop/qt_main_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace nv::platform::qt {

QtMainLoop::QtMainLoop() {
  if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread()) attachToQt();
}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> fn) { postAfter(0, std::move(fn)); }

void QtMainLoop::postAfter(double seconds, std::function<void()> fn) {
  // Safe from any thread: the queue wakes whoever serves it.
  std::lock_guard lock(postMutex_);
  if (closed_) return;
  queue_.postAfter(seconds, std::move(fn));
}

void QtMainLoop::close() {
  std::lock_guard lock(postMutex_);
  closed_ = true;
}

TimerRef QtMainLoop::schedule(double interval, bool repeats, std::function<void()> fn) {
  return scheduleWithPostAfter(*this, interval, repeats, std::move(fn));
}

double QtMainLoop::now() const { return queue_.now(); }

int QtMainLoop::addFdSource(int fd, std::function<void()> onReadable) {
  return queue_.addFdSource(fd, std::move(onReadable));
}

void QtMainLoop::removeFdSource(int id) { queue_.removeFdSource(id); }

void QtMainLoop::quit() {
  quitRequested_ = true;
  queue_.quit();
  if (servedByQt()) QCoreApplication::quit();
}

void QtMainLoop::handOverToQt() {
  if (servedByQt() || !QCoreApplication::instance()) return;
  handOver_ = true;
  queue_.leave();
}

int QtMainLoop::run() {
  if (!servedByQt()) {
    // The queue's own run() would forget a quit or a hand-over asked before it started (the
    // windows built before the loop runs, for a settings file or an alert at start): Qt's events
    // would then never be served.
    if (!quitRequested_ && !handOver_) queue_.run();
    if (quitRequested_ || !handOver_) return 0;
    attachToQt();
  }
  if (quitRequested_) return 0;
  return QCoreApplication::exec();
}

void QtMainLoop::attachToQt() {
  context_ = std::make_unique<QObject>();
  notifier_ = new QSocketNotifier(queue_.readinessFd(), QSocketNotifier::Read, context_.get());
  QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { serve(); });
  dueTimer_ = new QTimer(context_.get());
  dueTimer_->setSingleShot(true);
  // Delays here are behaviour (long press, repeats, scripted input): no coarse slack.
  dueTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(dueTimer_, &QTimer::timeout, context_.get(), [this] { serve(); });
  // Qt serves the notifier and the timer after the events it posted (a window's repaints after
  // the input events that caused them), so input due meanwhile would wait for both batches: it is
  // also served as each pass of Qt's loop begins and before it waits.
  if (auto* dispatcher = QCoreApplication::eventDispatcher()) {
    const auto serveIfDue = [this] {
      if (queue_.workDue()) serve();
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, context_.get(), serveIfDue);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(), serveIfDue);
  }
  armForNextDue();
}

void QtMainLoop::serve() {
  queue_.runPending();
  armForNextDue();
}

void QtMainLoop::armForNextDue() {
  auto due = queue_.nextDue();
  if (!due) {
    dueTimer_->stop();
    return;
  }
  double wait = *due - queue_.now();
  int ms = wait <= 0 ? 0 : static_cast<int>(std::ceil(std::min(wait, 2.0e6) * 1000.0));
  dueTimer_->start(ms);
}

void QtMainLoop::runPending() {
  if (!servedByQt()) {
    queue_.runPending();
    return;
  }
  serve();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtMainLoop::runOnce(double limit) {
  if (!isMainThread()) return false;
  if (!servedByQt()) {
    queue_.serveUntil(limit);
    return true;
  }
  // Qt's own events (windows, the toolkit's timers) and this loop's work, without passing the limit.
  serve();
  auto* dispatcher = QCoreApplication::eventDispatcher();
  bool served = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
  if (!served && now() < limit) {
    // Nothing of Qt's: wait for this loop's work (no longer than its next due item) a
    // millisecond at most, so that Qt's events are not kept waiting.
    queue_.serveUntil(std::min(limit, now() + 0.001));
    armForNextDue();
  }
  return true;
}

}  // namespace nv::platform::qt
