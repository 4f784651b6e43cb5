#include "platform/qt/loop/qt_main_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThreadPool>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cxxabi.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

namespace nv::platform::qt {

// With NIMBREVAXON_LOOP_TRACE=MS in the environment, each time due work is served more than MS
// milliseconds late, a line on standard error says what the main thread did since the previous
// serving: its CPU time, how long it slept in its poll and how late it woke from it, its context
// switches (waits it made, and preemptions), and the longest Qt event and the longest piece of the
// loop's own work it ran meanwhile. Lateness with little CPU and a late wake is the machine's
// scheduling; lateness with CPU or blocking waits in an event is the program's.
class QtMainLoop::Trace final : public QObject {
 public:
  Trace(double threshold, const RealLoop& queue) : threshold_(threshold), queue_(queue) { reset(seconds()); }

  static double seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    const double now = seconds();
    woke(now);
    closeSegment(now);
    segmentName_ = std::string(object->metaObject()->className()) + "/" + std::to_string(static_cast<int>(event->type()));
    // Timers are told apart by name where they have one.
    if (event->type() == QEvent::Timer && !object->objectName().isEmpty()) {
      segmentName_ += '(';
      segmentName_ += object->objectName().toStdString();
      segmentName_ += ')';
    }
    segmentStart_ = now;
    return false;
  }
  void awake() {
    const double now = seconds();
    woke(now);
    closeSegment(now);
    segmentName_ = "(event loop)";
    segmentStart_ = now;
  }
  void aboutToBlock() {
    const double now = seconds();
    closeSegment(now);
    segmentName_.clear();
    blockedSince_ = now;
  }
  void work(const std::function<void()>& fn, double took) {
    if (took <= longestWork_) return;
    longestWork_ = took;
    longestWorkName_ = demangle(fn.target_type().name());
  }
  // At each serving of due work: a line when it was served late.
  void serving() {
    const double now = seconds();
    woke(now);
    closeSegment(now);
    const double dueAt = queue_.nextDue().value_or(0);
    const double late = dueAt > 0 ? now - dueAt : 0;
    if (late * 1000 > threshold_) {
      rusage use{};
      ::getrusage(RUSAGE_THREAD, &use);
      std::fprintf(stderr,
                   "loop trace: at %.3f served %.1f ms late; since %.1f ms before: cpu %.1f ms, slept %.1f ms (woke %.1f ms "
                   "after due), waits %ld, preempted %ld; longest event %s %.1f ms; longest work %s %.1f ms\n",
                   now, late * 1000, (now - since_) * 1000, (cpuSeconds() - cpu_) * 1000, slept_ * 1000, wokeLate_ * 1000,
                   use.ru_nvcsw - voluntary_, use.ru_nivcsw - involuntary_,
                   longestEventName_.empty() ? "-" : longestEventName_.c_str(), longestEvent_ * 1000,
                   longestWorkName_.empty() ? "-" : longestWorkName_.c_str(), longestWork_ * 1000);
    }
    reset(now);
    segmentName_ = "(after serving)";
    segmentStart_ = now;
  }

 private:
  static double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  static std::string demangle(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
  }
  // The first sign of life after the event loop blocked ends its sleep: the wake, an event
  // dispatched or a serving, whichever comes first.
  void woke(double now) {
    if (blockedSince_ <= 0) return;
    slept_ += now - std::max(blockedSince_, since_);
    const double dueAt = queue_.nextDue().value_or(0);
    if (dueAt > 0 && now - dueAt > wokeLate_) wokeLate_ = now - dueAt;
    blockedSince_ = 0;
  }
  void closeSegment(double now) {
    if (segmentName_.empty()) return;
    if (now - segmentStart_ > longestEvent_) {
      longestEvent_ = now - segmentStart_;
      longestEventName_ = segmentName_;
    }
    segmentName_.clear();
  }
  void reset(double now) {
    rusage use{};
    ::getrusage(RUSAGE_THREAD, &use);
    since_ = now;
    cpu_ = cpuSeconds();
    voluntary_ = use.ru_nvcsw;
    involuntary_ = use.ru_nivcsw;
    slept_ = 0;
    wokeLate_ = 0;
    longestEvent_ = 0;
    longestEventName_.clear();
    longestWork_ = 0;
    longestWorkName_.clear();
  }

  double threshold_;
  const RealLoop& queue_;
  double since_ = 0, cpu_ = 0, slept_ = 0, wokeLate_ = 0, blockedSince_ = 0;
  long voluntary_ = 0, involuntary_ = 0;
  std::string segmentName_;
  double segmentStart_ = 0;
  double longestEvent_ = 0, longestWork_ = 0;
  std::string longestEventName_, longestWorkName_;
};

namespace {

// Qt splits large fills, scalings and conversions of images across its global thread pool while
// the calling thread waits for the pieces. A pool thread is made by the thread that first finds
// the pool short of one, and takes that thread's scheduling niceness: made by a worker below the
// main thread's priority (an icon decoded in the background), it would then paint the main
// thread's pieces at that priority, and on a busy machine the main thread waited for it (80 ms
// seen in one paint). So the pool's threads are all made here, on the main thread, and kept.
void makePoolThreadsAtTheMainThreadsPriority() {
  static bool made = false;
  if (made) return;
  made = true;
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool) return;
  pool->setExpiryTimeout(-1);
  // Each piece waits until all have started, so that each takes a thread of its own, made now.
  const int threads = std::max(1, pool->maxThreadCount());
  auto started = std::make_shared<std::atomic<int>>(0);
  auto all = std::make_shared<QSemaphore>(0);
  for (int i = 0; i < threads; ++i)
    pool->start([started, all, threads] {
      if (started->fetch_add(1) + 1 == threads) all->release(threads - 1);
      else all->acquire();
    });
}

}  // namespace

// A window's repaint paints its widgets one by one, all in one event of Qt's loop: on a busy
// machine tens of milliseconds. The pointer's moves due meanwhile are handed on between two
// widgets' paints instead of after the whole repaint.
class QtMainLoop::PaintWatch final : public QObject {
 public:
  explicit PaintWatch(QtMainLoop& loop) : loop_(loop) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) loop_.serveInputInsidePaint();
    return QObject::eventFilter(watched, event);
  }

 private:
  QtMainLoop& loop_;
};

QtMainLoop::QtMainLoop() {
  if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread()) attachToQt();
}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> fn) { postAfter(0, std::move(fn)); }

void QtMainLoop::postAfter(double seconds, std::function<void()> fn) { postItem(seconds, std::move(fn), false); }

void QtMainLoop::postInputAfter(double seconds, std::function<void()> fn) { postItem(seconds, std::move(fn), true); }

void QtMainLoop::postItem(double seconds, std::function<void()> fn, bool input) {
  const auto put = [&] {
    if (input) queue_.postInputAfter(seconds, std::move(fn));
    else queue_.postAfter(seconds, std::move(fn));
  };
  // Safe from any thread: the queue wakes whoever serves it. The main thread, which alone closes
  // the loop, takes no lock: it must never wait for a worker preempted in the middle of its post.
  if (isMainThread()) {
    if (!closed_) put();
    return;
  }
  std::lock_guard lock(postMutex_);
  if (closed_) return;
  put();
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

void QtMainLoop::serveInputInsidePaint() {
  if (insideWindowWork_ || !isMainThread()) return;
  bool ran = false;
  {
    insideWindowWork_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{insideWindowWork_};
    ran = queue_.runDueInput();
  }
  if (ran) armForNextDue();
}

void QtMainLoop::attachToQt() {
  makePoolThreadsAtTheMainThreadsPriority();
  context_ = std::make_unique<QObject>();
  if (const char* trace = std::getenv("NIMBREVAXON_LOOP_TRACE"); trace && *trace) {
    trace_ = std::make_unique<Trace>(std::atof(trace), queue_);
    QCoreApplication::instance()->installEventFilter(trace_.get());
    queue_.setWorkTimer([trace = trace_.get()](const std::function<void()>& fn, double took) { trace->work(fn, took); });
  }
  notifier_ = new QSocketNotifier(queue_.readinessFd(), QSocketNotifier::Read, context_.get());
  QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { serve(); });
  dueTimer_ = new QTimer(context_.get());
  dueTimer_->setObjectName(QStringLiteral("due"));
  dueTimer_->setSingleShot(true);
  // Delays here are behaviour (long press, repeats, scripted input): no coarse slack.
  dueTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(dueTimer_, &QTimer::timeout, context_.get(), [this] { serve(); });
  paintWatch_ = std::make_unique<PaintWatch>(*this);
  QCoreApplication::instance()->installEventFilter(paintWatch_.get());
  // Qt serves the notifier and the timer after the events it posted (a window's repaints after
  // the input events that caused them), so input due meanwhile would wait for both batches: it is
  // also served as each pass of Qt's loop begins and before it waits.
  if (auto* dispatcher = QCoreApplication::eventDispatcher()) {
    const auto serveIfDue = [this] {
      if (queue_.workDue()) serve();
    };
    // The trace's wake before the serving (timed against the work that was due), its sleep after.
    if (trace_)
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, context_.get(), [this] { trace_->awake(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, context_.get(), serveIfDue);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(), serveIfDue);
    if (trace_)
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(), [this] { trace_->aboutToBlock(); });
  }
  armForNextDue();
}

void QtMainLoop::serve() {
  if (trace_) trace_->serving();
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
  if (insideWindowWork_) return;
  if (!servedByQt()) {
    queue_.runPending();
    return;
  }
  serve();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtMainLoop::runOnce(double limit) {
  // Input handed on inside a repaint does not serve the loop from there: the rest of its work
  // (and Qt's events) may change the very widgets being painted.
  if (!isMainThread() || insideWindowWork_) return false;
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
