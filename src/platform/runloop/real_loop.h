#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace nv::platform {

// A main loop of its own: one thread waiting on its fd sources and a wake-up eventfd (gathered in
// one epoll set), running posted work and due timers in order. Posting takes no lock: work posted
// goes on a list of its own that whoever serves the loop takes in, so that a thread preempted in
// the middle of a post (a worker below the main thread's priority, on a busy machine) never holds
// up the loop, nor another thread's post. Another event loop can serve it
// instead: readinessFd() is readable whenever a source is or work was posted, nextDue() says when
// the next work falls due, and runPending() serves what is ready.
class RealLoop final : public MainLoop {
 public:
  RealLoop();
  ~RealLoop() override;

  void post(std::function<void()> fn) override;
  void postAfter(double seconds, std::function<void()> fn) override;
  void postInputAfter(double seconds, std::function<void()> fn) override;
  void postInput(std::function<void()> fn) override { postInputAfter(0, std::move(fn)); }
  TimerRef schedule(double interval, bool repeats, std::function<void()> fn) override;
  double now() const override;
  int addFdSource(int fd, std::function<void()> onReadable) override;
  void removeFdSource(int id) override;
  void quit() override;
  bool quitRequested() const override { return quit_; }
  bool isMainThread() const override;
  bool workDue() const override;
  void runPending() override;
  bool runOnce(double limit) override;

  // Runs until quit() or leave(); returns on the calling thread, which becomes the main thread.
  void run();
  // Asks run() to return after the current round without quitting: what is queued stays queued.
  void leave();
  // For serving the loop from another event loop, on the main thread.
  int readinessFd() const { return epollFd_; }
  std::optional<double> nextDue() const;
  // One round that waits until `limit` (loop clock) at most for a source or due work, whatever
  // thread runs it; runOnce is this for the loop's own thread only.
  void serveUntil(double limit);
  // Runs the input work due now at the head of the queue, in order, up to the first other work
  // due: for serving input from inside other work of the main thread. Does nothing while the loop
  // is being served (a repaint that work asked for). True when it ran something.
  bool runDueInput();
  // Told of each piece of work the loop ran (a posted function, a timer, an fd source's callback)
  // and how long it took, on the thread that ran it: for a trace of what holds the loop. Empty
  // (the default) costs one test a piece. Set while nothing is being served.
  using WorkTimer = std::function<void(const std::function<void()>& work, double seconds)>;
  void setWorkTimer(WorkTimer timer) { workTimer_ = std::move(timer); }

 private:
  void runTimed(const std::function<void()>& fn);
  // Moves what was posted since the last call into the queue, in the order it was posted. Called
  // by whoever serves the loop (one thread at a time), under mutex_.
  void takePostedLocked() const;
  WorkTimer workTimer_;
  void postItem(double seconds, std::function<void()> fn, bool input);
  struct Posted {
    double due;
    std::function<void()> fn;
    bool input;
    Posted* next;
  };
  struct Queued {
    std::function<void()> fn;
    bool input;
  };
  // Newest first; pushed with a compare-and-swap.
  mutable std::atomic<Posted*> posted_{nullptr};
  void wake();
  // One round: waits (at most capMs when not negative) for fds or due work, then serves them.
  void pass(int capMs);
  std::atomic<std::thread::id> loopThread_{};
  std::atomic<bool> leave_{false};
  int epollFd_ = -1;
  mutable std::mutex mutex_;
  int wakeFd_ = -1;
  mutable std::uint64_t seq_ = 0;
  mutable std::multimap<std::pair<double, std::uint64_t>, Queued> queue_;
  // Set while pass() or runDueInput() runs work: neither starts inside the other.
  bool serving_ = false;
  std::map<int, std::pair<int, std::function<void()>>> fds_;
  int nextFdId_ = 1;
  std::atomic<bool> quit_{false};
};

// Background work on a small pool of threads, started on first use.
class ThreadQueue final : public GlobalQueue {
 public:
  // How the workers are scheduled against the other threads.
  enum class Workers {
    // As the thread that made the queue.
    Ordinary,
    // At the same weight (they share locks with the main thread, the heap's among them: a worker
    // below it, preempted holding one, would keep it waiting), but as batch work: a worker that
    // wakes never preempts a running thread.
    Batch,
  };
  explicit ThreadQueue(unsigned threads = 2, Workers workers = Workers::Ordinary);
  ~ThreadQueue() override;
  void async(std::function<void()> fn) override;
  // Waits until nothing is queued or running, up to deadline; false when work was left.
  bool waitIdleUntil(std::chrono::steady_clock::time_point deadline);
  // Runs fn once nothing is queued or running: at once on this thread when the queue is idle now,
  // else on the worker whose work leaves it idle. fn must be brief (hand work on elsewhere).
  void whenIdle(std::function<void()> fn);

 private:
  void worker(Workers workers);
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  int running_ = 0;
  std::deque<std::function<void()>> items_;
  std::vector<std::function<void()>> whenIdle_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nv::platform
