/*
 * Stress tests notification delivery across threads. In the first test three threads each post 200
 * numbered notices to the distributed center and call the control surface, while the main thread
 * adds and removes observers and drains the loop; every thread's notices must all arrive, in
 * posting order. In the second test three threads activate applications, and a main-thread
 * observer must get each activation notice once with a launched application's record. In both, the
 * main thread drains until the work is done or 30 s pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/inputsources/input_sources.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"

namespace nv::platform::workspace {
namespace {

class NotificationThreadTest : public test::HomeTest {};

TEST_F(NotificationThreadTest, NoticesPostedFromOtherThreadsReachMainLoopObserversInEachThreadsOrder) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 200;
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  int total = 0;
  auto center = distributedNotificationCenter();
  center.addObserver("tick", [&](const Notification& n) {
    // userInfo carries the posting thread and its sequence number, so each thread's arrivals can
    // be checked for order.
    seen[*n.value<std::int64_t>("thread")].push_back(*n.value<std::int64_t>("n"));
    ++total;
  });
  // Observers come and go on the main thread meanwhile.
  std::vector<NotificationCenter::Token> extra;

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      for (std::int64_t n = 0; n < kPerThread; ++n) {
        Notification note;
        note.name = "tick";
        note.userInfo["thread"] = std::int64_t{i};
        note.userInfo["n"] = n;
        center.post(note);
        // True at n = 0, 40, 80, 120 and 160, so 5 launches per thread, which the final count
        // relies on.
        if (n % 40 == 0) {
          control::launchApplication({});  // the control surface from another thread
          (void)inputsources::currentKeyboardInputSource();
        }
      }
    });
  }
  go = true;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (total < kThreads * kPerThread && std::chrono::steady_clock::now() < end) {
    extra.push_back(center.addObserver("tick", [](const Notification&) {}));
    // Keeps at most 5 extra observers by removing the oldest, so observers change while delivery
    // is going on.
    if (extra.size() > 5) {
      center.removeObserver(extra.front());
      extra.erase(extra.begin());
    }
    // Yields when nothing was delivered, letting the posting threads run.
    if (loop().runUntilIdle() == 0) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  // A last drain after the joins collects notices posted after the loop's final pass.
  loop().runUntilIdle();

  ASSERT_EQ(total, kThreads * kPerThread);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(seen[i].size(), static_cast<std::size_t>(kPerThread));
    for (int n = 0; n < kPerThread; ++n) EXPECT_EQ(seen[i][n], n);
  }
  // 5 launches per thread, each with its own pid.
  EXPECT_EQ(runningApplications().size(), 1u + kThreads * 5u);
}

// Activations on other threads post the applications' kept notices while the main loop delivers
// them: each reaches the observer, once, with its application's record.
TEST_F(NotificationThreadTest, KeptActivationNoticesPostedFromOtherThreadsReachTheObserver) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 300;
  std::vector<RunningApplication> apps;
  // Six applications, two for each thread.
  for (int i = 0; i < 2 * kThreads; ++i) {
    RunningApplication a;
    a.bundleIdentifier = "org.example.app" + std::to_string(i);
    apps.push_back(*control::launchApplication(a));
  }
  loop().runUntilIdle();
  int delivered = 0;
  bool allLaunched = true;
  notificationCenter().addObserver(kDidActivateApplicationNotification, [&](const Notification& n) {
    const auto* app = n.value<RunningApplication>(kApplicationKey);
    allLaunched = allLaunched && app && std::find(apps.begin(), apps.end(), *app) != apps.end();
    ++delivered;
  });
  std::atomic<bool> go{false};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Thread i alternates between apps 2i and 2i + 1, so thread 1 uses apps 2 and 3; 3 threads
      // of 300 calls should deliver 900 notices.
      for (int n = 0; n < kPerThread; ++n) activate(apps[static_cast<std::size_t>(2 * i + n % 2)].processIdentifier);
      --running;
    });
  go = true;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // running counts the threads still activating; once it reaches zero only the final drain
  // remains.
  while (running > 0 && std::chrono::steady_clock::now() < end)
    if (loop().runUntilIdle() == 0) std::this_thread::yield();
  for (auto& t : threads) t.join();
  loop().runUntilIdle();
  EXPECT_TRUE(allLaunched);
  // Each call activates another application than the one in front: a thread's own two take turns,
  // and the other threads activate other ones.
  EXPECT_EQ(delivered, kThreads * kPerThread);
  ASSERT_TRUE(frontmostApplication());
  EXPECT_NE(std::find(apps.begin(), apps.end(), *frontmostApplication()), apps.end());
}

}  // namespace
}  // namespace nv::platform::workspace
