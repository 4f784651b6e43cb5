#include "platform/qt/loop/qt_main_loop.h"

#include <QCoreApplication>
#include <QTimer>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>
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

// The program takes input before its toolkit is loaded: the loop serves its queue itself until the
// application exists, then from Qt's event loop, with nothing dropped or reordered at the change.
TEST(QtMainLoopTest, HandsItsQueueOverToQtsEventLoopWithoutLosingOrReorderingWork) {
  std::unique_ptr<QCoreApplication> app;  // outlives nothing of the loop's
  QtMainLoop loop;
  EXPECT_FALSE(loop.servedByQt());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::string> order;
  int id = loop.addFdSource(fds[0], [&] {
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    order.push_back(std::string("fd ") + c);
    if (c == '2') loop.quit();
  });
  int ticks = 0;
  auto repeating = loop.schedule(0.002, true, [&] { ++ticks; });
  loop.post([&] {
    order.push_back(loop.servedByQt() ? "first under Qt" : "first");
    app = std::make_unique<QCoreApplication>(argc, argv);
    loop.handOverToQt();
    loop.post([&] { order.push_back(loop.servedByQt() ? "posted at the hand-over, under Qt" : "posted at the hand-over"); });
  });
  loop.postAfter(0.03, [&] {
    order.push_back(loop.servedByQt() ? "timer under Qt" : "timer");
    // Qt's own work runs too, and a source that becomes readable under Qt is served.
    QTimer::singleShot(0, [&] {
      order.push_back("Qt's timer");
      ASSERT_EQ(::write(fds[1], "2", 1), 1);
    });
  });
  ASSERT_EQ(::write(fds[1], "1", 1), 1);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"fd 1", "first", "posted at the hand-over, under Qt", "timer under Qt",
                                             "Qt's timer", "fd 2"}));
  EXPECT_GT(ticks, 3);
  repeating->invalidate();
  loop.removeFdSource(id);
  ::close(fds[0]);
  ::close(fds[1]);
}

// Input waits for no more than one batch of the toolkit's work: work of the loop that is due when
// a pass of Qt's event loop begins runs before the events Qt had posted meanwhile (a window's
// repaint after its input events), not after them.
TEST(QtMainLoopTest, DueWorkRunsBeforeTheEventsQtPostedMeanwhile) {
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  ASSERT_TRUE(loop.servedByQt());
  std::vector<std::string> order;
  QObject receiver;
  for (int pass = 0; pass < 2; ++pass) {
    QMetaObject::invokeMethod(&receiver, [&] { order.push_back("Qt's"); }, Qt::QueuedConnection);
    loop.post([&] { order.push_back("loop's"); });
    QCoreApplication::processEvents(pass == 0 ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"loop's", "Qt's", "loop's", "Qt's"}));
}

TEST(QtMainLoopTest, AQuitBeforeTheHandOverEndsTheLoopWithoutAnApplication) {
  {
    QtMainLoop loop;
    loop.post([&] { loop.quit(); });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_FALSE(loop.servedByQt());
  }
  // Asked before the loop ran, the quit is not forgotten.
  QtMainLoop loop;
  loop.quit();
  EXPECT_EQ(loop.run(), 0);
}

}  // namespace
}  // namespace nv::platform::qt
