/*
 * Runs a single-threaded event loop on epoll, plus a small pool of worker threads. Any thread can
 * post work without a lock by pushing it onto an atomic list and writing to an eventfd. Whichever
 * thread serves the loop moves that list into a queue ordered by due time and post order. It waits
 * in epoll_wait until the earliest due time, then runs the callbacks of ready fd sources, then the
 * work due at that moment. run() repeats these rounds on its own thread, while serveUntil,
 * runPending, workDue and nextDue let another loop drive the same rounds. ThreadQueue's workers
 * take functions from a deque under one mutex and count the ones running, so that idle waiters and
 * whenIdle callbacks can tell when nothing is left.
 */
#include "platform/runloop/real_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

namespace nv::platform {

namespace {
// Steady-clock seconds as a double, used for every due time and for now(). Its epoch is
// unspecified, so only differences between two readings mean anything.
double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The wake-up eventfd's mark in the epoll set; fd sources carry their ids, which start at 1.
constexpr std::uint64_t kWakeMark = 0;

// The wake eventfd goes into the epoll set with mark 0, which fd source ids never take, so pass()
// can tell a wake-up from a ready source by the event's data alone.
RealLoop::RealLoop() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeMark;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
}

RealLoop::~RealLoop() {
  // Frees work that was posted but never taken into queue_. The exchange reads next before the
  // delete, so no node is touched after it is freed.
  for (Posted* p = posted_.exchange(nullptr); p;) delete std::exchange(p, p->next);
  if (epollFd_ >= 0) ::close(epollFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Adding 1 to the eventfd counter makes it readable. Several wakes before pass() reads it merge
// into one readiness, and the write's result is ignored.
void RealLoop::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void RealLoop::post(std::function<void()> fn) { postAfter(0, std::move(fn)); }

void RealLoop::postAfter(double seconds, std::function<void()> fn) { postItem(seconds, std::move(fn), false); }

void RealLoop::postInputAfter(double seconds, std::function<void()> fn) { postItem(seconds, std::move(fn), true); }

void RealLoop::postItem(double seconds, std::function<void()> fn, bool input) {
  // NaN, infinite, zero and negative delays all count as zero. For example, a call with seconds =
  // -3 gets a due time of now and runs on the next round.
  double due = monotonicSeconds() + (std::isfinite(seconds) && seconds > 0 ? seconds : 0);
  auto* p = new Posted{due, std::move(fn), input, posted_.load(std::memory_order_relaxed)};
  // This is a lock-free push. When another thread changed the head first, compare_exchange_weak
  // stores that new head in p->next and the loop retries. The release order publishes fn before
  // the node becomes visible, and the acquire in takePostedLocked pairs with it.
  while (!posted_.compare_exchange_weak(p->next, p, std::memory_order_release, std::memory_order_relaxed)) {
  }
  // The wake makes a loop that is blocked in epoll_wait recompute its timeout, so it sees the new
  // item.
  wake();
}

void RealLoop::takePostedLocked() const {
  // Takes the whole list in one exchange, so posts that arrive during the move start a new list
  // and are never lost.
  Posted* p = posted_.exchange(nullptr, std::memory_order_acquire);
  if (!p) return;
  // Oldest first, so that work posted at the same time keeps its order.
  Posted* oldest = nullptr;
  while (p) {
    Posted* next = p->next;
    p->next = oldest;
    oldest = p;
    p = next;
  }
  while (oldest) {
    std::unique_ptr<Posted> item(std::exchange(oldest, oldest->next));
    // ++seq_ breaks ties between equal due times. Two posts due at 10.0 get the keys (10.0, 7) and
    // (10.0, 8), and the multimap runs them in that order.
    queue_.emplace(std::make_pair(item->due, ++seq_), Queued{std::move(item->fn), item->input});
  }
}

TimerRef RealLoop::schedule(double interval, bool repeats, std::function<void()> fn) {
  return scheduleWithPostAfter(*this, interval, repeats, std::move(fn));
}

double RealLoop::now() const { return monotonicSeconds(); }

// Ids start at 1 and are never reused, and the epoll data carries the id rather than the fd. A
// source removed and a later one on the same fd number therefore stay distinct.
int RealLoop::addFdSource(int fd, std::function<void()> onReadable) {
  std::lock_guard lock(mutex_);
  int id = nextFdId_++;
  fds_[id] = {fd, std::move(onReadable)};
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = static_cast<std::uint64_t>(id);
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
  wake();
  return id;
}

// An unknown or already removed id does nothing. When an event for this id was already collected
// by pass(), the lookup there fails and its callback is skipped.
void RealLoop::removeFdSource(int id) {
  std::lock_guard lock(mutex_);
  auto it = fds_.find(id);
  if (it == fds_.end()) return;
  // An fd its owner already closed has left the set by itself; the call then fails harmlessly.
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second.first, nullptr);
  fds_.erase(it);
}

void RealLoop::quit() {
  quit_ = true;
  wake();
}

void RealLoop::leave() {
  leave_ = true;
  wake();
}

// Records the calling thread for isMainThread and runOnce. pass(-1) waits with no cap, until the
// next due time, a ready source or a wake. quit_ stays set afterwards, so quitRequested still
// reports it.
void RealLoop::run() {
  quit_ = false;
  leave_ = false;
  loopThread_ = std::this_thread::get_id();
  while (!quit_ && !leave_) pass(-1);
  leave_ = false;
  loopThread_ = std::thread::id{};
}

// Runs nothing itself. It checks the queue head's due time under the lock, then polls copies of
// the source fds with a zero timeout after releasing the lock.
bool RealLoop::workDue() const {
  std::vector<pollfd> pfds;
  {
    std::lock_guard lock(mutex_);
    takePostedLocked();
    if (!queue_.empty() && queue_.begin()->first.first <= monotonicSeconds()) return true;
    for (const auto& [id, v] : fds_) pfds.push_back({v.first, POLLIN, 0});
  }
  if (pfds.empty()) return false;
  if (::poll(pfds.data(), pfds.size(), 0) <= 0) return false;
  for (const auto& p : pfds)
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) return true;
  return false;
}

std::optional<double> RealLoop::nextDue() const {
  std::lock_guard lock(mutex_);
  takePostedLocked();
  // Empty means nothing is queued. Readiness of fd sources is not reflected in the result.
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.first;
}

void RealLoop::serveUntil(double limit) {
  double wait = limit - monotonicSeconds();
  // The wait is capped at 50 ms and at the limit, rounded up to whole milliseconds. For example,
  // 0.2 s left gives 50, 0.0123 s gives 13, 0.0001 s gives 1, and a passed limit gives 0.
  pass(wait <= 0 ? 0 : static_cast<int>(std::ceil(std::min(wait, 0.05) * 1000)));
}

bool RealLoop::isMainThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void RealLoop::runPending() { pass(0); }

bool RealLoop::runOnce(double limit) {
  // On any other thread this returns false without serving anything.
  if (!isMainThread()) return false;
  serveUntil(limit);
  return true;
}

namespace {
// Sets a flag for a scope; a scope inside one that set it leaves it set.
class FlagScope {
 public:
  // outer_ records whether this scope is the one that set the flag, and only that scope clears it.
  explicit FlagScope(bool& flag) : flag_(flag), outer_(!flag) { flag_ = true; }
  ~FlagScope() {
    if (outer_) flag_ = false;
  }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool outer_;
};
}  // namespace

void RealLoop::pass(int capMs) {
  // A pass inside a pass (a wait that keeps the loop served) is one.
  FlagScope serving(serving_);
  {
    // The timeout is -1 (block) when the queue is empty, otherwise the milliseconds until the head
    // falls due, rounded up so the wait does not end just before that. For example, 2.3 ms becomes
    // 3.
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      takePostedLocked();
      if (!queue_.empty()) {
        double wait = queue_.begin()->first.first - monotonicSeconds();
        timeoutMs = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));
      }
    }
    // The cap only ever shortens the wait. capMs 0 makes the wait non-blocking, and a negative cap
    // is ignored.
    if (capMs >= 0 && (timeoutMs < 0 || timeoutMs > capMs)) timeoutMs = capMs;
    // At most 64 events are taken per round. Sources beyond that stay ready and show up again on
    // the next epoll_wait.
    epoll_event events[64];
    int n = ::epoll_wait(epollFd_, events, 64, timeoutMs);
    std::vector<int> ready;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeMark) {
        std::uint64_t v;
        // Reading the eventfd resets its counter. Without the read it would stay readable and
        // every later wait would return at once.
        [[maybe_unused]] auto r = ::read(wakeFd_, &v, sizeof v);
      } else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ready.push_back(static_cast<int>(events[i].data.u64));
      }
    }
    // Sources in the order they were added, as a poll over them would serve them.
    std::sort(ready.begin(), ready.end());
    // Each callback is copied under the lock and run without it, so it may post work or add and
    // remove sources itself. A quit stops the remaining callbacks.
    for (int id : ready) {
      if (quit_) break;
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(id);
        if (it == fds_.end()) continue;
        fn = it->second.second;
      }
      runTimed(fn);
    }
    // Run what is due now; work posted meanwhile waits for the next round so fds get a turn.
    double t = monotonicSeconds();
    {
      std::lock_guard lock(mutex_);
      takePostedLocked();
    }
    for (;;) {
      if (quit_) break;
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        // The queue is sorted, so the first item due after t ends the loop. The item is moved out
        // and erased before it runs, so work it starts never sees it again.
        if (queue_.empty() || queue_.begin()->first.first > t) break;
        fn = std::move(queue_.begin()->second.fn);
        queue_.erase(queue_.begin());
      }
      runTimed(fn);
    }
  }
}

// Refuses when a pass or another runDueInput is already running work. It then runs queued items
// while the head is due by t and marked as input, stopping at the first head that is not input
// even if input work follows it.
bool RealLoop::runDueInput() {
  if (serving_) return false;
  FlagScope serving(serving_);
  bool ran = false;
  const double t = monotonicSeconds();
  for (;;) {
    if (quit_) break;
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      takePostedLocked();
      if (queue_.empty() || queue_.begin()->first.first > t || !queue_.begin()->second.input) break;
      fn = std::move(queue_.begin()->second.fn);
      queue_.erase(queue_.begin());
    }
    runTimed(fn);
    ran = true;
  }
  return ran;
}

// Without a timer the work is simply called. With one, the work's duration on the loop clock is
// measured and reported together with the function.
void RealLoop::runTimed(const std::function<void()>& fn) {
  if (!workTimer_) {
    fn();
    return;
  }
  const double start = monotonicSeconds();
  fn();
  workTimer_(fn, monotonicSeconds() - start);
}

ThreadQueue::ThreadQueue(unsigned threads, Workers workers) {
  // All worker threads start here. Each one captures the scheduling choice by value.
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, workers] { worker(workers); });
}

// stop_ is set under the mutex that the workers wait on. A worker returns only once the deque is
// empty, so work already queued still runs before the joins complete.
ThreadQueue::~ThreadQueue() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void runThisThreadAsBatchWork() {
  // Linux keeps the policy per thread (0: the calling one). Failing to set it only costs the main
  // thread some preemptions by a waking worker.
  const sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);
}

void ThreadQueue::worker(Workers workers) {
  if (workers == Workers::Batch) runThisThreadAsBatchWork();
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !items_.empty(); });
      // Being woken by stop_ with items still queued keeps the worker taking them. It exits only
      // when the deque is empty.
      if (items_.empty()) return;
      fn = std::move(items_.front());
      items_.pop_front();
      // The count goes up under the same lock that took the item. An idle check therefore never
      // sees an empty deque with zero running while an item is in hand.
      ++running_;
    }
    fn();
    fn = nullptr;  // what it held goes before the queue counts it done
    std::vector<std::function<void()>> idleNow;
    {
      std::lock_guard lock(mutex_);
      --running_;
      // Idle callbacks are taken under the lock and run outside it on this worker. Each one
      // therefore runs once, by the worker that left the queue idle.
      if (items_.empty() && running_ == 0) idleNow.swap(whenIdle_);
    }
    idle_.notify_all();
    for (auto& f : idleNow) f();
  }
}

void ThreadQueue::whenIdle(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    // Idle means nothing queued and nothing running. Otherwise fn waits for the worker that brings
    // both to zero.
    if (!items_.empty() || running_ != 0) {
      whenIdle_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

bool ThreadQueue::waitIdleUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Returns the predicate's value when the wait ends, so a deadline reached while work remains
  // gives false.
  return idle_.wait_until(lock, deadline, [this] { return items_.empty() && running_ == 0; });
}

}  // namespace nv::platform
