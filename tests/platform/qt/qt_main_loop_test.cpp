#include "platform/qt/loop/qt_main_loop.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace nv::platform::qt {
namespace {

int argc = 1;
char arg0[] = "qt_main_loop_tests";
char* argv[] = {arg0, nullptr};

// Qt's image work split across its thread pool runs at the main thread's priority, also after a
// worker below it used the pool first (a pool thread takes the niceness of the thread that made
// it, and the main thread's paints wait for the pool).
TEST(QtMainLoopTest, QtsThreadPoolRunsAtTheMainThreadsPriorityWhoeverUsesItFirst) {
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  const int mainNiceness = ::getpriority(PRIO_PROCESS, 0);
  if (mainNiceness >= 19) GTEST_SKIP() << "run at the lowest priority already: no thread can be below it";
  const int below = std::min(mainNiceness + 5, 19);
  std::atomic<int> poolNiceness{-100};
  std::thread([&] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), below);
    ASSERT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), below);
    QThreadPool::globalInstance()->start(
        [&] { poolNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
  }).join();
  EXPECT_EQ(poolNiceness, mainNiceness);
}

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
  // A repeating timer goes on under Qt: Qt's timer comes only after it has ticked there a few
  // times, however slowly a loaded machine runs the steps before (building the application).
  int ticksUnderQt = 0;
  bool timerRan = false;
  auto repeating = loop.schedule(0.002, true, [&] {
    if (!loop.servedByQt() || !timerRan || ++ticksUnderQt != 3) return;
    // Qt's own work runs too, and a source that becomes readable under Qt is served.
    QTimer::singleShot(0, [&] {
      order.push_back("Qt's timer");
      ASSERT_EQ(::write(fds[1], "2", 1), 1);
    });
  });
  // Work runs in the order it falls due: the timer set before the hand-over runs after the work
  // posted at the hand-over unless building the application took so long that it fell due first.
  double postedAtHandOver = 0;
  loop.post([&] {
    order.push_back(loop.servedByQt() ? "first under Qt" : "first");
    app = std::make_unique<QCoreApplication>(argc, argv);
    loop.handOverToQt();
    postedAtHandOver = loop.now();
    loop.post([&] { order.push_back(loop.servedByQt() ? "posted at the hand-over, under Qt" : "posted at the hand-over"); });
  });
  const double timerDue = loop.now() + 0.03;
  loop.postAfter(0.03, [&] {
    order.push_back(loop.servedByQt() ? "timer under Qt" : "timer");
    timerRan = true;
  });
  ASSERT_EQ(::write(fds[1], "1", 1), 1);
  EXPECT_EQ(loop.run(), 0);
  std::vector<std::string> expected{"fd 1", "first", "posted at the hand-over, under Qt", "timer under Qt",
                                    "Qt's timer", "fd 2"};
  // (Within a millisecond of each other the clock readings here cannot tell which fell due first.)
  if (std::abs(postedAtHandOver - timerDue) < 0.001) {
    ASSERT_EQ(order.size(), expected.size());
    if (order[2] == expected[3]) std::swap(expected[2], expected[3]);
  } else if (postedAtHandOver > timerDue) {
    std::swap(expected[2], expected[3]);
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ticksUnderQt, 3);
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

// A repaint's widgets are painted one event each inside one event of Qt's loop: the input due
// meanwhile is handed on between them, in order, never ahead of other work due before it, and
// never from inside the loop's own work. While it runs, the loop cannot be served from there.
TEST(QtMainLoopTest, InputDueDuringARepaintIsHandedOnBetweenItsPaintsInOrder) {
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  ASSERT_TRUE(loop.servedByQt());
  QObject widget;
  const auto paint = [&] {
    QEvent event(QEvent::Paint);
    QCoreApplication::sendEvent(&widget, &event);
  };
  std::vector<std::string> order;
  bool insideSeen = false, runOnceRefused = false;
  loop.postInput([&] {
    order.push_back("move 1");
    insideSeen = loop.servingInsideWindowWork();
    runOnceRefused = !loop.runOnce(loop.now() + 1);
  });
  loop.postInput([&] { order.push_back("move 2"); });
  loop.post([&] { order.push_back("other"); });
  loop.postInput([&] { order.push_back("move 3"); });
  loop.postInputAfter(30, [&] { order.push_back("move later"); });
  paint();
  EXPECT_EQ(order, (std::vector<std::string>{"move 1", "move 2"}));
  EXPECT_TRUE(insideSeen);
  EXPECT_TRUE(runOnceRefused);
  EXPECT_FALSE(loop.servingInsideWindowWork());
  // An event of another kind hands nothing on.
  QEvent other(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(&widget, &other);
  EXPECT_EQ(order.size(), 2U);
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"move 1", "move 2", "other", "move 3"}));

  // A paint inside the loop's own work (a repaint it asked for) leaves the input for later.
  order.clear();
  loop.post([&] {
    order.push_back("work starts");
    loop.postInput([&] { order.push_back("move 4"); });
    paint();
    order.push_back("work ends");
  });
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"work starts", "work ends", "move 4"}));
}

// The windows can be built before the loop runs (a settings file named at start, an alert): the
// hand-over asked then is kept, and Qt's events are served from the loop's start.
TEST(QtMainLoopTest, AHandOverAskedBeforeTheLoopRunsIsKept) {
  std::unique_ptr<QCoreApplication> app;  // outlives nothing of the loop's
  QtMainLoop loop;
  ASSERT_FALSE(loop.servedByQt());
  std::vector<std::string> order;
  loop.post([&] { order.push_back("posted before"); });
  app = std::make_unique<QCoreApplication>(argc, argv);
  loop.handOverToQt();
  loop.post([&] {
    order.push_back(loop.servedByQt() ? "posted, under Qt" : "posted, not under Qt");
    // Left to the loop alone, Qt's timer below would never come: end here.
    if (!loop.servedByQt()) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    order.push_back("Qt's timer");
    loop.quit();
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_TRUE(loop.servedByQt());
  EXPECT_EQ(order, (std::vector<std::string>{"posted before", "posted, under Qt", "Qt's timer"}));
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
