// The real loop and the background queue under concurrent use (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/runloop/main_loop.h"
#include "platform/runloop/real_loop.h"
#include "support/thread_scheduling.h"

namespace nv::platform {
namespace {

TEST(RealLoop, WorkPostedFromManyThreadsRunsOnTheLoopThread) {
  RealLoop loop;
  int counter = 0;  // touched only on the loop thread
  std::thread::id loopThread;
  std::thread runner([&] {
    loopThread = std::this_thread::get_id();
    loop.run();
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i) loop.post([&] { ++counter; });
    });
  for (auto& p : posters) p.join();
  std::atomic<bool> sawLoopThread{false};
  loop.postAfter(0.01, [&] {
    sawLoopThread = std::this_thread::get_id() == loopThread;
    loop.quit();
  });
  runner.join();
  EXPECT_EQ(counter, 2000);
  EXPECT_TRUE(sawLoopThread);
}

// Posts go on a list of their own, taken in by whoever serves the loop: each thread's work keeps
// the order it was posted in, the loop's questions see it before it is served, and what was never
// served goes with the loop.
TEST(RealLoop, WorkPostedFromOtherThreadsKeepsEachThreadsOrderAndIsSeenBeforeItIsServed) {
  RealLoop loop;
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::vector<int>> ran(kThreads);  // touched only on this thread, which serves
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) loop.post([&, t, i] { ran[static_cast<std::size_t>(t)].push_back(i); });
    });
  for (auto& p : posters) p.join();
  EXPECT_TRUE(loop.workDue());
  EXPECT_TRUE(loop.nextDue().has_value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto all = [&] {
    std::size_t n = 0;
    for (const auto& r : ran) n += r.size();
    return n;
  };
  while (all() < kThreads * kEach && std::chrono::steady_clock::now() < deadline) loop.runPending();
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[static_cast<std::size_t>(i)] = i;
  for (const auto& r : ran) EXPECT_EQ(r, inOrder);
  EXPECT_FALSE(loop.nextDue().has_value());

  auto held = std::make_shared<int>(0);
  {
    RealLoop unserved;
    std::thread([&] { unserved.postAfter(5, [held] {}); }).join();
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1) << "work never served is freed with the loop";
}

TEST(RealLoop, DelayedWorkRunsInDueOrder) {
  RealLoop loop;
  std::vector<int> order;
  loop.postAfter(0.03, [&] {
    order.push_back(3);
    loop.quit();
  });
  loop.postAfter(0.01, [&] { order.push_back(1); });
  loop.postAfter(0.02, [&] { order.push_back(2); });
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadQueue, RunsEveryBlock) {
  std::atomic<int> done{0};
  {
    ThreadQueue queue(3);
    for (int i = 0; i < 100; ++i) queue.async([&] { ++done; });
  }  // the destructor finishes the queue
  EXPECT_EQ(done, 100);
}

// The end of the program waits for work under way, and no longer than it is told.
TEST(ThreadQueue, WaitsUntilIdleOrTheDeadline) {
  ThreadQueue queue(2);
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> done{0};
  queue.async([&] {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return release; });
    ++done;
  });
  for (int i = 0; i < 5; ++i) queue.async([&] { ++done; });
  EXPECT_FALSE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))
      << "a job is still held";
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(done, 6);
}

// One thread of this process as the system schedules it.
test::ThreadScheduling schedulingOf(pid_t tid) {
  for (auto& t : test::threadsOf(::getpid()))
    if (t.tid == tid) return t;
  return {};
}

// Holds a queue's workers inside jobs until released (or the holder goes).
class Held {
 public:
  // Queues n jobs that each wait for the release; their threads are known once they run.
  void hold(GlobalQueue& queue, int n) {
    for (int i = 0; i < n; ++i)
      queue.async([this] {
        std::unique_lock lock(mutex_);
        tids_.push_back(static_cast<pid_t>(::gettid()));
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        ++ended_;
        cv_.notify_all();
      });
  }
  // Waits until n jobs hold their workers; their threads.
  std::vector<pid_t> waitHolding(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return tids_.size() >= n; }));
    return tids_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool waitEnded(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_ >= n; });
  }
  ~Held() { release(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<pid_t> tids_;
  bool released_ = false;
  int ended_ = 0;
};

// Work a person waits on runs as batch work at the main thread's weight; work nobody waits on at
// the lowest priority the system has (and niceness 19 for what it starts); the queue of ordinary
// work as the thread that made it. Read back from /proc while a worker is held in its job.
TEST(ThreadQueue, WorkersRunInTheSchedulingClassAsked) {
  const test::ThreadScheduling own = schedulingOf(static_cast<pid_t>(::gettid()));
  ASSERT_EQ(own.tid, static_cast<pid_t>(::gettid())) << "no /proc/PID/task";
  const auto seenInJob = [](GlobalQueue& queue) {
    Held held;
    held.hold(queue, 1);
    const auto tids = held.waitHolding(1);
    const test::ThreadScheduling seen = tids.empty() ? test::ThreadScheduling{} : schedulingOf(tids.front());
    held.release();
    EXPECT_TRUE(held.waitEnded(1));
    return seen;
  };
  ThreadQueue ordinary(1, ThreadQueue::Workers::Ordinary), batch(1, ThreadQueue::Workers::Batch),
      idle(1, ThreadQueue::Workers::Idle);
  struct Case {
    const char* what;
    GlobalQueue& queue;
    int policy, niceness;
    const char* name;  // nullptr: any
  };
  const Case cases[] = {
      {"ordinary", ordinary, own.policy, own.niceness, nullptr},
      {"batch", batch, SCHED_BATCH, own.niceness, "nv-batch"},
      {"idle", idle, SCHED_IDLE, 19, "nv-idle"},
      {"the background queue", backgroundQueue(), SCHED_BATCH, own.niceness, "nv-batch"},
      {"the idle queue", idleQueue(), SCHED_IDLE, 19, "nv-idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ThreadScheduling seen = seenInJob(c.queue);
    EXPECT_EQ(seen.policy, c.policy);
    EXPECT_EQ(seen.niceness, c.niceness);
    if (c.name) {
      EXPECT_EQ(seen.name, c.name);
    }
  }
  const test::ThreadScheduling after = schedulingOf(static_cast<pid_t>(::gettid()));
  EXPECT_EQ(after.policy, own.policy) << "the thread that made the queues keeps its own";
  EXPECT_EQ(after.niceness, own.niceness);
}

// Handing work over never waits for a worker: while every worker of an idle queue is held inside
// a job, many threads still queue work and whenIdle() marks, and a wait for the queue ends at its
// deadline; once the workers are let go every job runs once, and the marks after all of them.
TEST(ThreadQueue, WorkHandedOverWhileEveryIdleWorkerIsHeldAllRunsAndMarksWaitForIt) {
  ThreadQueue queue(2, ThreadQueue::Workers::Idle);
  Held held;
  held.hold(queue, 2);
  ASSERT_EQ(held.waitHolding(2).size(), 2u);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<int>> ran(kThreads);
  std::mutex ranMutex;
  std::atomic<int> idleCalls{0}, ranWhenIdle{-1};
  std::atomic<int> ranCount{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.async([&, t, i] {
          std::lock_guard lock(ranMutex);
          ran[static_cast<std::size_t>(t)].push_back(i);
          ++ranCount;
        });
        if (i % 50 == 0) queue.whenIdle([&] { ++idleCalls; });
      }
    });
  for (auto& p : posters) p.join();  // returned with both workers still held
  queue.whenIdle([&] { ranWhenIdle = ranCount.load(); });
  EXPECT_FALSE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  EXPECT_EQ(idleCalls, 0) << "a mark ran while work was queued";
  held.release();
  ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(idleCalls, kThreads * (kEach / 50)) << "every mark runs once the queue is idle";
  EXPECT_EQ(ranWhenIdle, kThreads * kEach) << "the last mark ran after every job";
  std::lock_guard lock(ranMutex);
  for (auto r : ran) {
    std::sort(r.begin(), r.end());
    ASSERT_EQ(r.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)], i) << "each job ran once";
  }
}

// What an idle worker ran is freed by the thread that hands the next work over, not by the
// worker (a worker without a core, stopped while freeing a block of the main thread's heap, would
// hold that heap's lock); the queue's end frees what is left.
TEST(ThreadQueue, WhatAnIdleWorkerRanIsFreedByTheThreadHandingWorkOver) {
  struct Marker {
    std::atomic<pid_t>* freedOn;
    explicit Marker(std::atomic<pid_t>* f) : freedOn(f) {}
    Marker(const Marker&) = default;
    ~Marker() {
      if (freedOn) *freedOn = static_cast<pid_t>(::gettid());
    }
  };
  const auto self = static_cast<pid_t>(::gettid());
  std::atomic<pid_t> freedOn{0}, ranOn{0};
  {
    ThreadQueue queue(1, ThreadQueue::Workers::Idle);
    {
      auto marker = std::make_shared<Marker>(&freedOn);
      queue.async([marker, &ranOn] { ranOn = static_cast<pid_t>(::gettid()); });
    }
    ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    ASSERT_NE(ranOn, 0);
    EXPECT_NE(ranOn, self);
    EXPECT_EQ(freedOn, 0) << "kept until work is handed over again";
    queue.async([] {});
    EXPECT_EQ(freedOn, self) << "freed by the thread handing work over";
    freedOn = 0;
    {
      auto marker = std::make_shared<Marker>(&freedOn);
      queue.async([marker] {});
    }
    ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  }
  EXPECT_EQ(freedOn, self) << "the queue's end frees the rest";
}

// At the end, work not yet begun is dropped, whenIdle()'s marks still run, and the workers end
// once the job under way has (the process's last thread tears its memory down: not an idle one).
TEST(ThreadQueue, AtTheEndWorkNotBegunIsDroppedAndTheWorkersEnd) {
  ThreadQueue queue(1, ThreadQueue::Workers::Idle);
  Held held;
  held.hold(queue, 1);
  const auto tids = held.waitHolding(1);
  ASSERT_EQ(tids.size(), 1u);
  std::atomic<int> ran{0}, marks{0};
  for (int i = 0; i < 5; ++i) queue.async([&] { ++ran; });
  queue.whenIdle([&] { ++marks; });
  EXPECT_FALSE(queue.ending());
  EXPECT_FALSE(queue.endWorkersUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))
      << "the job under way is waited for";
  EXPECT_TRUE(queue.ending()) << "what a long job asks";
  queue.async([&] { ++ran; });
  held.release();
  ASSERT_TRUE(queue.endWorkersUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_TRUE(held.waitEnded(1)) << "the job under way ended";
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(schedulingOf(tids.front()).tid, 0) << "the worker's thread is gone";
}

// What runs after the background work waits for the idle work too (icons still being decoded
// free their memory when they end).
TEST(ThreadQueue, AfterBackgroundWorkWaitsForTheIdleWorkToo) {
  Held held;
  held.hold(idleQueue(), 1);
  ASSERT_EQ(held.waitHolding(1).size(), 1u);
  std::mutex mutex;
  std::condition_variable cv;
  bool ran = false;
  afterBackgroundWork([&] {
    std::lock_guard lock(mutex);
    ran = true;
    cv.notify_all();
  });
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(ran) << "idle work is under way";
  }
  held.release();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ran; }));
}

// What waits for the queue to be idle runs once the work queued before it has ended, whichever
// worker ends last, and at once on a queue with nothing to do.
TEST(ThreadQueue, WhenIdleRunsOnceEveryWorkQueuedHasEnded) {
  ThreadQueue queue(2);
  std::atomic<bool> ranAtOnce{false};
  queue.whenIdle([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce) << "nothing queued";

  std::mutex mutex;
  std::condition_variable cv;
  int released = 0;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i)
    queue.async([&, i] {
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return released > i; });
      }
      ++ended;
    });
  std::atomic<int> endedWhenIdle{-1};
  queue.whenIdle([&] { endedWhenIdle = ended.load(); });
  const auto release = [&](int n) {
    {
      std::lock_guard lock(mutex);
      released = n;
    }
    cv.notify_all();
  };
  release(2);  // the first two end; the third, queued behind them, runs and waits
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ended < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(endedWhenIdle, -1) << "work is still running";
  release(3);
  ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  while (endedWhenIdle == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(endedWhenIdle, 3);
}

// Memory is handed back at the main thread's priority, and not behind the background work: with
// every background worker held (icons being read, a scan), it still runs.
TEST(ThreadQueue, MemoryReturnRunsAtTheMainThreadsPriorityWhileTheBackgroundIsBusy) {
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // One more than the background queue's workers: every one held, one more waiting.
  for (int i = 0; i < 3; ++i)
    backgroundQueue().async([&] {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    });
  std::atomic<int> seen{-100};
  std::atomic<bool> done{false};
  memoryReturnQueue().async([&] {
    seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(done) << "not queued behind the background work";
  EXPECT_EQ(seen, base);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  // The held work ends before the test's locals go.
  ASSERT_TRUE(queuedWorkEnded(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace nv::platform
