/*
 * Runs the main loop on Qt's event loop. Posted work becomes queued invocations on this object,
 * and delayed work and timers become QTimers parented to it. Fd sources are socket notifiers kept
 * by id. post() and close() share one mutex, so after close() returns every later post is dropped,
 * postAfter's included.
 */
#include "platform/qt/qt_main_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace nv::platform::qt {

namespace {
class QtTimer final : public Timer {
 public:
  void invalidate() override { valid_ = false; }
  bool isValid() const override { return valid_; }

 private:
  std::atomic<bool> valid_{true};
};

// Clamps to the int range Qt timers take: 1.5 s gives 1500, a negative or NaN delay gives 0, and
// 1e7 s is capped at 2e9 ms.
int toMs(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<int>(std::lround(std::min(seconds * 1000.0, 2.0e9)));
}
}  // namespace

QtMainLoop::QtMainLoop() = default;
QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> fn) {
  // Queued invocation on this object's thread; safe from any thread.
  std::lock_guard lock(postMutex_);
  if (closed_) return;
  QMetaObject::invokeMethod(this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtMainLoop::close() {
  std::lock_guard lock(postMutex_);
  closed_ = true;
}

void QtMainLoop::postAfter(double seconds, std::function<void()> fn) {
  int ms = toMs(seconds);
  // The timer is started inside a post, so it is made on the loop's thread and is dropped after
  // close(). Its delay counts from when the post runs.
  post([this, ms, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(fn)); });
}

TimerRef QtMainLoop::schedule(double interval, bool repeats, std::function<void()> fn) {
  auto timer = std::make_shared<QtTimer>();
  auto* qtimer = new QTimer(this);
  // A repeating timer gets at least 1 ms, so schedule(0, true) waits 1 ms between firings.
  qtimer->setInterval(std::max(toMs(interval), repeats ? 1 : 0));
  qtimer->setSingleShot(!repeats);
  // Delays here are behaviour (long press, repeats, scripted input): no coarse slack.
  qtimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(qtimer, &QTimer::timeout, this, [timer, qtimer, repeats, fn = std::move(fn)] {
    if (!timer->isValid()) {
      qtimer->stop();
      qtimer->deleteLater();
      return;
    }
    // A one-shot timer reads invalid from inside its own callback. fn may also invalidate a
    // repeating one, which then stops below.
    if (!repeats) timer->invalidate();
    fn();
    if (!repeats || !timer->isValid()) {
      qtimer->stop();
      qtimer->deleteLater();
    }
  });
  qtimer->start();
  return timer;
}

double QtMainLoop::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int QtMainLoop::addFdSource(int fd, std::function<void()> onReadable) {
  int id = nextId_++;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [fn = std::move(onReadable)] { fn(); });
  notifiers_[id] = std::move(notifier);
  return id;
}

void QtMainLoop::removeFdSource(int id) {
  auto it = notifiers_.find(id);
  if (it == notifiers_.end()) return;
  it->second->setEnabled(false);
  // The notifier leaves the map at once but is deleted later, so removing a source from inside its
  // own callback leaves the notifier alive until that signal returns.
  it->second.release()->deleteLater();
  notifiers_.erase(it);
}

void QtMainLoop::quit() {
  quitRequested_ = true;
  QCoreApplication::quit();
}

bool QtMainLoop::isMainThread() const { return QThread::currentThread() == thread(); }

void QtMainLoop::runPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QtMainLoop::runOnce(double limit) {
  if (!isMainThread()) return false;
  auto* dispatcher = QCoreApplication::eventDispatcher();
  bool served = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
  // Nothing to do: yield a little rather than spin, without passing the limit.
  if (!served && now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace nv::platform::qt
