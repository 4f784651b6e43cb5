#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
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
