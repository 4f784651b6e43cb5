#include "platform/runloop/manual_loop.h"

#include <poll.h>

#include <algorithm>
#include <cmath>

namespace nv::platform {

ManualLoop::ManualLoop() = default;
ManualLoop::~ManualLoop() = default;

std::uint64_t ManualLoop::enqueue(double due, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  auto s = ++seq_;
  queue_.push({due, s}, std::move(fn), due <= now_.load(std::memory_order_relaxed));
  return s;
}

void ManualLoop::post(std::function<void()> fn) { enqueue(now_.load(), std::move(fn)); }

void ManualLoop::postAfter(double seconds, std::function<void()> fn) {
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
    auto* front = queue_.front();
    if (!front || front->first > now_.load()) return false;
    fn = queue_.pop();
  }
  fn();
  return true;
}

void ManualLoop::discardPending() {
  DueQueue dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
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
    target = now_.load() + seconds;
  }
  runUntilIdle();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto* front = queue_.front();
      if (!front || front->first > target) break;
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
  if (auto* front = queue_.front(); front && front->first <= limit)
    now_.store(std::max(now_.load(), front->first), std::memory_order_release);
  else
    now_.store(std::max(now_.load(), limit), std::memory_order_release);
  return true;
}

bool ManualLoop::workDue() const {
  std::vector<pollfd> pfds;
  {
    std::lock_guard lock(mutex_);
    if (auto* front = queue_.front(); front && front->first <= now_.load()) return true;
    for (const auto& [id, v] : fds_) pfds.push_back({v.first, POLLIN, 0});
  }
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
  for (auto [id, fd] : ids) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      auto it = fds_.find(id);
      if (it == fds_.end()) continue;
      fn = it->second.second;
    }
    fn();
    ++ran;
  }
  return ran;
}

std::size_t ManualLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualQueue::async(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(fn));
}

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

ScopedManualLoop::~ScopedManualLoop() {
  setMainLoop(nullptr);
  setGlobalQueue(nullptr);
}

}  // namespace nv::platform
