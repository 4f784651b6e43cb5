#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/manual_loop.h"
#include "platform/runloop/real_loop.h"

namespace nv::platform {
namespace {

TEST(ManualLoop, RunsWorkInTimeOrderThenPostingOrder) {
  ManualLoop loop;
  std::vector<std::string> ran;
  loop.postAfter(0.3, [&] { ran.push_back("b@0.3"); });
  loop.postAfter(0.1, [&] { ran.push_back("a@0.1"); });
  loop.postAfter(0.3, [&] { ran.push_back("c@0.3"); });
  loop.post([&] {
    ran.push_back("now");
    loop.post([&] { ran.push_back("posted by now"); });
  });
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "posted by now"}));
  loop.advance(0.2);
  EXPECT_EQ(ran.back(), "a@0.1");
  EXPECT_DOUBLE_EQ(loop.now(), 0.2);
  loop.advance(0.1);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "posted by now", "a@0.1", "b@0.3", "c@0.3"}));
}

// Work due now is kept apart from the timers; everything must still run by due time, then by
// the order it was queued, whichever side it waits on.
TEST(ManualLoop, WorkPostedForNowKeepsItsPlaceAmongTimers) {
  ManualLoop loop;
  std::vector<std::string> ran;
  loop.postAfter(0.1, [&] {
    ran.push_back("t1");
    loop.post([&] { ran.push_back("p1"); });
    loop.postAfter(0, [&] { ran.push_back("p2"); });
    loop.postAfter(0.05, [&] { ran.push_back("t4@0.15"); });
  });
  loop.postAfter(0.1, [&] { ran.push_back("t2"); });
  loop.post([&] { ran.push_back("now"); });
  loop.postAfter(0.1, [&] { ran.push_back("t3"); });
  loop.advance(0.2);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "t1", "t2", "t3", "p1", "p2", "t4@0.15"}));

  // A wait inside served work moves the clock to a timer without running it: work posted then is
  // due at the same time but was queued after it.
  ran.clear();
  loop.postAfter(0.1, [&] { ran.push_back("timer"); });
  loop.post([&] {
    loop.runOnce(loop.now() + 1);
    loop.post([&] { ran.push_back("posted later"); });
  });
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"timer", "posted later"}));
  EXPECT_DOUBLE_EQ(loop.now(), 0.3);
}

// Many pieces of work queued at once, some posted by served work: none lost, none reordered.
TEST(ManualLoop, ManyPostsForNowRunInPostingOrder) {
  ManualLoop loop;
  std::vector<int> ran;
  std::function<void(int)> chain = [&](int i) {
    ran.push_back(i);
    if (i % 10 == 0 && i < 300) loop.post([&, i] { chain(i + 1000); });
  };
  for (int i = 0; i < 300; ++i) loop.post([&, i] { chain(i); });
  EXPECT_EQ(loop.pendingCount(), 300u);
  EXPECT_EQ(loop.runUntilIdle(), 330);
  ASSERT_EQ(ran.size(), 330u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(ran[i], i);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(ran[300 + k], 1000 + 10 * k);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

// What work holds goes when it has run, is dropped, or the loop goes, not when its storage is
// next used.
TEST(ManualLoop, WorkIsFreedWhenRunDroppedOrWithTheLoop) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto loop = std::make_unique<ManualLoop>();
  loop->post([held] {});
  loop->runUntilIdle();
  held.reset();
  EXPECT_TRUE(watch.expired());

  held = std::make_shared<int>(1);
  watch = held;
  loop->post([held] {});
  loop->postAfter(1, [held] {});
  held.reset();
  loop->discardPending();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(loop->pendingCount(), 0u);

  held = std::make_shared<int>(2);
  watch = held;
  loop->post([held] {});
  loop->postAfter(1, [held] {});
  held.reset();
  loop.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ManualLoop, WorkSeesTheClockAtItsDueTime) {
  ManualLoop loop;
  double seen = -1;
  loop.postAfter(0.25, [&] { seen = loop.now(); });
  loop.advance(1.0);
  EXPECT_DOUBLE_EQ(seen, 0.25);
  EXPECT_DOUBLE_EQ(loop.now(), 1.0);
}

TEST(ManualLoop, RepeatingTimersFireUntilInvalidated) {
  ManualLoop loop;
  int ticks = 0;
  TimerRef timer = loop.schedule(0.5, true, [&] {
    if (++ticks == 3) timer->invalidate();
  });
  loop.advance(10);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer->isValid());

  int once = 0;
  auto single = loop.schedule(0.1, false, [&] { ++once; });
  auto cancelled = loop.schedule(0.1, false, [&] { once += 100; });
  cancelled->invalidate();
  loop.advance(1);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(single->isValid());
}

TEST(ManualLoop, FdSourcesRunWhenReadable) {
  ManualLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int calls = 0;
  int id = loop.addFdSource(fds[0], [&] {
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
    ++calls;
  });
  EXPECT_EQ(loop.pollFdSources(), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(loop.pollFdSources(), 1);
  EXPECT_EQ(calls, 1);
  loop.removeFdSource(id);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(loop.pollFdSources(), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// What lets waiting work step aside: queued work that is due, or a readable source; not work
// due later, and not a source with nothing to read.
template <class Loop>
void checkWorkDue(Loop& loop, const std::function<void()>& runAll) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int id = loop.addFdSource(fds[0], [&] {
    char c;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
  });
  EXPECT_FALSE(loop.workDue());
  loop.postAfter(30, [] {});
  EXPECT_FALSE(loop.workDue());
  loop.post([] {});
  EXPECT_TRUE(loop.workDue());
  runAll();
  EXPECT_FALSE(loop.workDue());
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_TRUE(loop.workDue());
  runAll();
  EXPECT_FALSE(loop.workDue());
  loop.removeFdSource(id);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ManualLoop, WorkDueIsDueWorkOrAReadableSource) {
  ManualLoop loop;
  checkWorkDue(loop, [&] {
    loop.pollFdSources();
    loop.runUntilIdle();
  });
}

TEST(RealLoop, WorkDueIsDueWorkOrAReadableSource) {
  RealLoop loop;
  checkWorkDue(loop, [&] { loop.runPending(); });
}

TEST(ManualLoop, ScopedLoopIsTheMainLoopForItsLifetime) {
  {
    ScopedManualLoop scoped;
    EXPECT_EQ(&mainLoop(), &scoped.loop());
    int ran = 0;
    globalQueue().async([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(scoped.queue().drain(), 1);
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(dynamic_cast<ManualLoop*>(&mainLoop()), nullptr);
}

}  // namespace
}  // namespace nv::platform
