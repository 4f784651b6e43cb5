// The real loop and the background queue under concurrent use (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/runloop/main_loop.h"
#include "platform/runloop/real_loop.h"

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

// Background work runs as batch work at the main thread's weight (it shares the heap's locks with
// it); the queue of ordinary work runs as the thread that made it.
TEST(ThreadQueue, WorkersRunInTheSchedulingClassAsked) {
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  const int ownPolicy = ::sched_getscheduler(0);
  struct Seen {
    std::atomic<int> policy{-100}, niceness{-100};
  };
  auto look = [](Seen& seen) {
    seen.policy = ::sched_getscheduler(0);
    seen.niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  };
  struct Case {
    ThreadQueue::Workers workers;
    int policy;
  };
  for (const Case& c : {Case{ThreadQueue::Workers::Ordinary, ownPolicy}, Case{ThreadQueue::Workers::Batch, SCHED_BATCH}}) {
    Seen seen;
    {
      ThreadQueue queue(1, c.workers);
      queue.async([&] { look(seen); });
    }
    EXPECT_EQ(seen.policy, c.policy);
    EXPECT_EQ(seen.niceness, base);
  }
  Seen background;
  std::atomic<bool> done{false};
  backgroundQueue().async([&] {
    look(background);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(done);
  EXPECT_EQ(background.policy, SCHED_BATCH) << "the background queue runs as batch work";
  EXPECT_EQ(background.niceness, base) << "at the weight of the thread that made it";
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
