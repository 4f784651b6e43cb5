/*
 * Runs tests' work only on request, against a virtual clock. Work is kept in two stores under one
 * mutex: a ring for work already due when queued, and a multimap keyed by (due, sequence) for the
 * rest. frontKeyLocked and popFrontLocked merge the two by key, so equal due times run in the
 * order queued. Callbacks always run after the mutex is released, so they may post more work. The
 * clock only moves forward, and only in advance and runOnce. ManualQueue is a locked FIFO drained
 * on the caller's thread; ScopedManualLoop installs both globally for its lifetime.
 */
#include "platform/runloop/manual_loop.h"

#include <poll.h>

#include <algorithm>
#include <cmath>

namespace nv::platform {

ManualLoop::ManualLoop() = default;
ManualLoop::~ManualLoop() = default;

std::uint64_t ManualLoop::enqueue(double due, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // Sequence numbers start at 1 and break ties between equal due times.
  auto s = ++seq_;
  // Work due already goes on the ring when that keeps the ring in key order (a post from another
  // thread may have read the clock before it moved); the rest waits in the timer queue.
  if (due <= now_.load(std::memory_order_relaxed) &&
      (nowHead_ == nowTail_ || nowSlot(nowTail_ - 1).key.first <= due)) {
    // When the ring is full it doubles (0 to 16, then 16 to 32 and so on), staying a power of two
    // so that nowSlot's mask works. Live items are moved to start at index 0.
    if (nowCountLocked() == nowRing_.size()) {
      std::vector<NowItem> bigger(std::max<std::size_t>(16, nowRing_.size() * 2));
      std::size_t n = 0;
      for (auto i = nowHead_; i != nowTail_; ++i) bigger[n++] = std::move(nowSlot(i));
      nowRing_.swap(bigger);
      nowHead_ = 0;
      nowTail_ = n;
    }
    auto& slot = nowSlot(nowTail_++);
    slot.key = {due, s};
    slot.fn = std::move(fn);
  } else {
    queue_.emplace(Key{due, s}, std::move(fn));
  }
  return s;
}

const ManualLoop::Key* ManualLoop::frontKeyLocked() const {
  const Key* ring = nowHead_ != nowTail_ ? &nowSlot(nowHead_).key : nullptr;
  const Key* timers = queue_.empty() ? nullptr : &queue_.begin()->first;
  if (!ring) return timers;
  if (!timers) return ring;
  return *timers < *ring ? timers : ring;
}

std::function<void()> ManualLoop::popFrontLocked() {
  std::function<void()> fn;
  // The ring wins ties and loses only to a strictly smaller timer key. Example: ring (5, 7)
  // against timer (5, 3) serves the timer first.
  if (nowHead_ != nowTail_ && (queue_.empty() || !(queue_.begin()->first < nowSlot(nowHead_).key))) {
    auto& slot = nowSlot(nowHead_++);
    fn = std::move(slot.fn);
    slot.fn = nullptr;  // what it holds goes with the work, not with the slot's next use
  } else {
    fn = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
  }
  return fn;
}

void ManualLoop::post(std::function<void()> fn) { enqueue(now_.load(), std::move(fn)); }

void ManualLoop::postAfter(double seconds, std::function<void()> fn) {
  // A non-finite or negative delay counts as 0, which puts the work on the ring.
  enqueue(now_.load() + (std::isfinite(seconds) && seconds > 0 ? seconds : 0), std::move(fn));
}

TimerRef ManualLoop::schedule(double interval, bool repeats, std::function<void()> fn) {
  return scheduleWithPostAfter(*this, interval, repeats, std::move(fn));
}

// Read without the lock: the stream asks the time twice per tap and event.
double ManualLoop::now() const { return now_.load(std::memory_order_acquire); }

int ManualLoop::addFdSource(int fd, std::function<void()> onReadable) {
  std::lock_guard lock(mutex_);
  int id = nextFdId_++;
  fds_[id] = {fd, std::move(onReadable)};
  return id;
}

void ManualLoop::removeFdSource(int id) {
  std::lock_guard lock(mutex_);
  fds_.erase(id);
}

void ManualLoop::quit() { quitRequested_ = true; }

bool ManualLoop::runOneDue() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    auto* front = frontKeyLocked();
    // Nothing is queued, or the earliest item lies in the future: false ends runUntilIdle's loop.
    if (!front || front->first > now_.load()) return false;
    fn = popFrontLocked();
  }
  fn();
  return true;
}

// The stores are swapped out under the lock and destroyed after it is released, so the callbacks'
// captures are destroyed without the mutex held.
void ManualLoop::discardPending() {
  decltype(queue_) dropped;
  decltype(nowRing_) droppedNow;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    droppedNow.swap(nowRing_);
    nowHead_ = nowTail_ = 0;
  }
}

int ManualLoop::runUntilIdle() {
  int n = 0;
  while (runOneDue()) ++n;
  return n;
}

void ManualLoop::advance(double seconds) {
  double target;
  {
    std::lock_guard lock(mutex_);
    // The target is fixed from the clock at the call, before any callback moves it.
    target = now_.load() + seconds;
  }
  runUntilIdle();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto* front = frontKeyLocked();
      if (!front || front->first > target) break;
      // Jumps to the next due time, never backwards. Example: now 0, advance(1), items at 0.3 and
      // 2: the clock goes to 0.3 and that item runs, then the loop stops because 2 > 1, and the
      // clock ends at 1.
      now_.store(std::max(now_.load(), front->first), std::memory_order_release);
    }
    runUntilIdle();
  }
  std::lock_guard lock(mutex_);
  // A callback may have advanced the clock further itself (a wait that serves the loop).
  now_.store(std::max(now_.load(), target), std::memory_order_release);
}

void ManualLoop::runPending() {
  runUntilIdle();
  pollFdSources();
}

bool ManualLoop::runOnce(double limit) {
  if (!isMainThread()) return false;
  if (runOneDue()) return true;
  std::lock_guard lock(mutex_);
  // Nothing ran: the clock jumps to the next item if it is due by limit, else to limit. True is
  // returned even when only the clock moved.
  if (auto* front = frontKeyLocked(); front && front->first <= limit)
    now_.store(std::max(now_.load(), front->first), std::memory_order_release);
  else
    now_.store(std::max(now_.load(), limit), std::memory_order_release);
  return true;
}

bool ManualLoop::workDue() const {
  std::vector<pollfd> pfds;
  {
    std::lock_guard lock(mutex_);
    if (auto* front = frontKeyLocked(); front && front->first <= now_.load()) return true;
    for (const auto& [id, v] : fds_) pfds.push_back({v.first, POLLIN, 0});
  }
  // A timeout of 0 keeps poll from blocking; a poll error counts as nothing readable.
  if (pfds.empty() || ::poll(pfds.data(), pfds.size(), 0) <= 0) return false;
  for (const auto& p : pfds)
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) return true;
  return false;
}

int ManualLoop::pollFdSources() {
  std::vector<std::pair<int, int>> ids;  // id, fd
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, v] : fds_) ids.emplace_back(id, v.first);
  }
  int ran = 0;
  // Works from a snapshot, so a handler may add or remove sources. Each id is looked up again
  // under the lock, and one removed meanwhile is skipped.
  for (auto [id, fd] : ids) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      auto it = fds_.find(id);
      if (it == fds_.end()) continue;
      // Copied, not moved: the source keeps its handler for later polls, and the copy survives
      // removal during the call.
      fn = it->second.second;
    }
    fn();
    ++ran;
  }
  return ran;
}

std::size_t ManualLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + nowCountLocked();
}

void ManualQueue::async(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(fn));
}

// Also runs work that drained work queues, until the deque is empty.
int ManualQueue::drain() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return n;
      fn = std::move(items_.front());
      items_.pop_front();
    }
    fn();
    ++n;
  }
}

std::size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

ScopedManualLoop::ScopedManualLoop() {
  setMainLoop(&loop_);
  setGlobalQueue(&queue_);
}

// Sets both pointers to null, so mainLoop() and globalQueue() return to the process defaults.
ScopedManualLoop::~ScopedManualLoop() {
  setMainLoop(nullptr);
  setGlobalQueue(nullptr);
}

}  // namespace nv::platform
