// The real loop and the background queue under concurrent use (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace nv::platform
