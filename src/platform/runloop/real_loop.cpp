#include "platform/runloop/real_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nv::platform {

namespace {
double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

RealLoop::RealLoop() { wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

RealLoop::~RealLoop() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void RealLoop::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void RealLoop::post(std::function<void()> fn) { postAfter(0, std::move(fn)); }

void RealLoop::postAfter(double seconds, std::function<void()> fn) {
  double due = monotonicSeconds() + (std::isfinite(seconds) && seconds > 0 ? seconds : 0);
  {
    std::lock_guard lock(mutex_);
    queue_.emplace(std::make_pair(due, ++seq_), std::move(fn));
  }
  wake();
}

TimerRef RealLoop::schedule(double interval, bool repeats, std::function<void()> fn) {
  return scheduleWithPostAfter(*this, interval, repeats, std::move(fn));
}

double RealLoop::now() const { return monotonicSeconds(); }

int RealLoop::addFdSource(int fd, std::function<void()> onReadable) {
  std::lock_guard lock(mutex_);
  int id = nextFdId_++;
  fds_[id] = {fd, std::move(onReadable)};
  wake();
  return id;
}

void RealLoop::removeFdSource(int id) {
  std::lock_guard lock(mutex_);
  fds_.erase(id);
}

void RealLoop::quit() {
  quit_ = true;
  wake();
}

void RealLoop::run() {
  quit_ = false;
  loopThread_ = std::this_thread::get_id();
  while (!quit_) pass(-1);
  loopThread_ = std::thread::id{};
}

bool RealLoop::isMainThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void RealLoop::runPending() { pass(0); }

bool RealLoop::runOnce(double limit) {
  if (!isMainThread()) return false;
  double wait = limit - monotonicSeconds();
  pass(wait <= 0 ? 0 : static_cast<int>(std::ceil(std::min(wait, 0.05) * 1000)));
  return true;
}

void RealLoop::pass(int capMs) {
  {
    std::vector<pollfd> pfds{{wakeFd_, POLLIN, 0}};
    std::vector<int> ids;
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, v] : fds_) {
        pfds.push_back({v.first, POLLIN, 0});
        ids.push_back(id);
      }
      if (!queue_.empty()) {
        double wait = queue_.begin()->first.first - monotonicSeconds();
        timeoutMs = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));
      }
    }
    if (capMs >= 0 && (timeoutMs < 0 || timeoutMs > capMs)) timeoutMs = capMs;
    ::poll(pfds.data(), pfds.size(), timeoutMs);
    if (pfds[0].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] auto n = ::read(wakeFd_, &v, sizeof v);
    }
    for (std::size_t i = 1; i < pfds.size() && !quit_; ++i) {
      if (!(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(ids[i - 1]);
        if (it == fds_.end()) continue;
        fn = it->second.second;
      }
      fn();
    }
    // Run what is due now; work posted meanwhile waits for the next round so fds get a turn.
    double t = monotonicSeconds();
    for (;;) {
      if (quit_) break;
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.first > t) break;
        fn = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
      }
      fn();
    }
  }
}

ThreadQueue::ThreadQueue(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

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

void ThreadQueue::worker() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !items_.empty(); });
      if (items_.empty()) return;
      fn = std::move(items_.front());
      items_.pop_front();
    }
    fn();
  }
}

}  // namespace nv::platform
