#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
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

// Work on a small pool of threads, started on first use. Handing work over takes no lock: the
// workers may run far below the thread that hands it (idle work under load), and one of them
// preempted while holding a lock the main thread needs would keep input waiting for as long as
// the machine leaves it without a core.
class ThreadQueue final : public GlobalQueue {
 public:
  // How the workers are scheduled against the other threads.
  enum class Workers {
    // As the thread that made the queue.
    Ordinary,
    // At the same weight, but as batch work: a worker that wakes never preempts a running thread.
    // For work a person waits on (a scan, a search, a save).
    Batch,
    // At the lowest priority the system has (SCHED_IDLE, and niceness 19 for whatever they
    // start): they run only on a core nothing else wants, so that under load they never take one
    // from input or the X server. For work nobody waits on. The function objects they ran are
    // freed by the next thread that hands work over (or the queue's end), not by the worker: a
    // worker preempted while freeing a block of another thread's heap would hold that heap's
    // lock.
    Idle,
  };
  explicit ThreadQueue(unsigned threads = 2, Workers workers = Workers::Ordinary);
  ~ThreadQueue() override;
  void async(std::function<void()> fn) override;
  // Waits until nothing is queued or running, up to deadline; false when work was left. Takes no
  // lock a worker holds.
  bool waitIdleUntil(std::chrono::steady_clock::time_point deadline);
  // Runs fn once everything queued before it has ended: at once on this thread when nothing is
  // queued or running, else on the worker whose work leaves the queue idle. fn must be brief
  // (hand work on elsewhere).
  void whenIdle(std::function<void()> fn);
  // For the end of the process: work queued from now on, or queued and not yet begun, is dropped
  // unrun (whenIdle()'s marks still run), and the workers end once the job under way (if any)
  // has. True when every worker has ended by deadline; the queue runs nothing more either way.
  // The last thread of a process to end tears its memory down, at its own priority: an idle
  // worker left to do it on a busy machine keeps the process from ending for a long time.
  bool endWorkersUntil(std::chrono::steady_clock::time_point deadline);
  // True once endWorkersUntil() was called: a long job may stop early.
  bool ending() const { return dropping_; }

 private:
  struct Posted {
    std::function<void()> fn;
    bool waitsForIdle;  // a whenIdle() call's: kept until the queue is idle, not run in turn
    Posted* next;
  };
  void push(std::function<void()> fn, bool waitsForIdle);
  // Moves what was posted since the last call to the end of items_, oldest first; under mutex_.
  void takePostedLocked();
  // Frees what idle workers ran (on the calling thread).
  void freeFinished();
  void worker(Workers workers);
  // Newest first; pushed with a compare-and-swap, taken whole by a worker.
  std::atomic<Posted*> posted_{nullptr};
  // Run by idle workers and not yet freed; pushed and taken as posted_.
  std::atomic<Posted*> finished_{nullptr};
  // One release a post (and one a worker at the end): a worker takes one for each item it runs.
  std::counting_semaphore<> signal_{0};
  // Posted and not yet ended (whenIdle()'s marks among them): the queue is idle at zero.
  std::atomic<long> outstanding_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropping_{false};
  // Workers not yet returned.
  std::atomic<int> live_{0};
  // The workers' own: never taken by a thread handing work over or waiting for the queue.
  std::mutex mutex_;
  std::deque<std::unique_ptr<Posted>> items_;
  std::vector<std::function<void()>> whenIdle_;
  std::vector<std::thread> threads_;
};

}  // namespace nv::platform
