/*
 * Keeps the process-wide loop and queue pointers that setMainLoop and setGlobalQueue install, and
 * falls back to a RealLoop made on first use and to thread queues that are never freed when none
 * is installed. The background, memory-return and after-background entry points send work to the
 * installed queue when there is one, and otherwise to their own queues. scheduleWithPostAfter
 * builds a cancellable timer from a chain of postAfter steps that share one TimerState.
 * queuedWorkEnded checks only the process's own queues, all against one deadline.
 */
#include "platform/runloop/main_loop.h"

#include <atomic>
#include <cmath>

#include "platform/runloop/real_loop.h"

namespace nv::platform {
namespace {
// Null means the defaults below are in force; atomics let any thread read them while a test
// installs its own.
std::atomic<MainLoop*> gLoop{nullptr};
std::atomic<GlobalQueue*> gQueue{nullptr};

RealLoop& defaultLoop() {
  static RealLoop loop;
  return loop;
}
ThreadQueue& defaultQueue() {
  // Never destroyed: its destructor would join the workers at exit, and a worker may be waiting
  // on an outside tool; the program must end without waiting for it.
  static auto* queue = new ThreadQueue;
  return *queue;
}
class StepTimer final : public Timer {
 public:
  void invalidate() override { valid_ = false; }
  bool isValid() const override { return valid_; }

 private:
  std::atomic<bool> valid_{true};
};

struct TimerState {
  std::shared_ptr<StepTimer> timer;
  double interval;
  bool repeats;
  std::function<void()> fn;
};

// Each step posts one delayed callback that holds st, so the state lives while a step is pending;
// the loop is held by reference and must outlive the timer. A one-shot invalidates itself before
// fn runs, so fn sees isValid false. A repeating timer that fn invalidates is not posted again.
void scheduleStep(MainLoop& loop, const std::shared_ptr<TimerState>& st) {
  loop.postAfter(st->interval, [&loop, st] {
    if (!st->timer->isValid()) return;
    if (!st->repeats) st->timer->invalidate();
    st->fn();
    if (st->repeats && st->timer->isValid()) scheduleStep(loop, st);
  });
}
}  // namespace

TimerRef scheduleWithPostAfter(MainLoop& loop, double interval, bool repeats, std::function<void()> fn) {
  auto st = std::make_shared<TimerState>();
  st->timer = std::make_shared<StepTimer>();
  // Example: an interval of NaN or -2 becomes 0.001 s when repeating, and 0 (due at once) when it
  // is a one-shot.
  st->interval = std::isfinite(interval) && interval > 0 ? interval : (repeats ? 1e-3 : 0);
  st->repeats = repeats;
  st->fn = std::move(fn);
  scheduleStep(loop, st);
  return st->timer;
}

ThreadQueue& batchQueue() {
  // Never destroyed, as the default queue.
  static auto* queue = new ThreadQueue(2, ThreadQueue::Workers::Batch);
  return *queue;
}

GlobalQueue& backgroundQueue() {
  if (auto* q = gQueue.load()) return *q;
  return batchQueue();
}

ThreadQueue& ownMemoryReturnQueue() {
  // Never destroyed, as the default queue.
  static auto* queue = new ThreadQueue(1);
  return *queue;
}

GlobalQueue& memoryReturnQueue() {
  if (auto* q = gQueue.load()) return *q;
  return ownMemoryReturnQueue();
}

void afterBackgroundWork(std::function<void()> fn) {
  // The installed queue gets fn behind its queued work; otherwise fn waits for the batch queue to
  // be idle.
  if (auto* q = gQueue.load()) q->async(std::move(fn));
  else batchQueue().whenIdle(std::move(fn));
}

bool queuedWorkEnded(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // One deadline is shared by all three waits, and && stops at the first that times out. Example:
  // with a limit of 100 ms, if the first wait takes 80 ms, the other two share the remaining 20.
  return defaultQueue().waitIdleUntil(deadline) && batchQueue().waitIdleUntil(deadline) &&
         ownMemoryReturnQueue().waitIdleUntil(deadline);
}

MainLoop& mainLoop() {
  auto* l = gLoop.load();
  return l ? *l : defaultLoop();
}
GlobalQueue& globalQueue() {
  auto* q = gQueue.load();
  return q ? *q : defaultQueue();
}
void setMainLoop(MainLoop* loop) { gLoop = loop; }
void setGlobalQueue(GlobalQueue* queue) { gQueue = queue; }

}  // namespace nv::platform
