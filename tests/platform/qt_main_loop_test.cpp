#include "platform/qt/qt_main_loop.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace nv::platform::qt {
namespace {

int argc = 1;
char arg0[] = "qt_main_loop_tests";
char* argv[] = {arg0, nullptr};

TEST(QtMainLoopTest, WorkPostedFromAWorkerRunsUntilTheLoopIsClosedAndIsDroppedAfter) {
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  std::atomic<int> ran{0};
  std::thread([&] { loop.post([&] { ++ran; }); }).join();
  loop.runPending();
  EXPECT_EQ(ran, 1);

  // At the end of the program a worker's answer may still come: it is dropped, not queued on a
  // loop that will never run it again.
  loop.close();
  std::thread([&] { loop.post([&] { ++ran; }); }).join();
  loop.post([&] { ++ran; });
  loop.postAfter(0, [&] { ++ran; });
  loop.runPending();
  EXPECT_EQ(ran, 1);
}

// Workers posting while the main thread closes the loop: each post either lands before the close
// or is dropped, never half done.
TEST(QtMainLoopTest, PostsRacingTheCloseAreSafe) {
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  std::atomic<int> ran{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 500; ++i) loop.post([&] { ++ran; });
    });
  go = true;
  loop.close();
  for (auto& t : workers) t.join();
  loop.runPending();
  EXPECT_LE(ran, 2000);
}

}  // namespace
}  // namespace nv::platform::qt
