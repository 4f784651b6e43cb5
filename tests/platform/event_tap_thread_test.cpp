/*
 * Checks that events posted from several threads at once reach the session complete, in each
 * thread's order, and that the tap list can be read from another thread while taps change. The
 * fixture's runUntil drives the main loop until a condition holds or a time limit passes. The
 * first test learns the tap's proxy from one event, then has four threads post 300 scroll events
 * each, even-numbered threads at the HID level and odd ones through the saved proxy. The second
 * test creates, enables, disables and invalidates taps on the main thread while a reader thread
 * walks the tap list and reads the cursor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "support/temp_home.h"

namespace nv::platform::events {
namespace {

// Field numbers the test sets itself: the posting thread, the event's place in that thread's run,
// and a mark the tap callback writes.
constexpr EventField kThread = 200;
constexpr EventField kSequence = 201;
constexpr EventField kSeenBy = 202;

class EventTapThreadTest : public test::HomeTest {
 protected:
  // Runs the main loop until pred holds; false after the time limit (the posting threads have
  // then lost events or stalled).
  template <class Pred>
  bool runUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Yielding only when the loop found nothing to run gives the posting threads time without
      // slowing a busy loop.
      if (loop().runUntilIdle() == 0) std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(EventTapThreadTest, EventsPostedFromOtherThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  TapProxy proxy;
  auto t = createTap(TapLocation::Hid, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                     [&](TapProxy p, EventType, Event& e) {
                       proxy = p;
                       e.setIntegerValueField(kSeenBy, 1);
                       return TapResult::pass();
                     });
  ASSERT_TRUE(t);
  t->runLoopSource()->addToMainLoop();
  // The proxy is handed to the threads only after the first event, as a scroll engine would.
  control::injectHidEvent(Event(type::kNull));
  // Running the loop delivers the null event, so the callback has stored the proxy; the session is
  // then emptied so the count below covers only threaded events.
  loop().runUntilIdle();
  control::takeSessionEvents();
  // The callback writes proxy on every event it sees on the main loop, so the threads get this
  // separate copy instead.
  const TapProxy saved = proxy;

  // Every thread spins on go so all four start posting together.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      for (int n = 0; n < kPerThread; ++n) {
        Event e = Event::create(SourceState::HidSystem);  // reads the cursor from this thread
        e.setType(type::kScrollWheel);
        e.setIntegerValueField(kThread, i);
        e.setIntegerValueField(kSequence, n);
        if (i % 2 == 0)
          post(TapLocation::Hid, e);
        else
          saved.post(e);  // enters behind the tap
        // Reading the tap list now and then mixes list reads with posting from the same threads.
        if (n % 50 == 0) (void)tapList();
      }
    });
  }
  go = true;
  // The result is kept rather than asserted here so the threads are joined first; a joinable
  // std::thread being destroyed would end the process.
  bool done = runUntil([&] { return control::sessionEvents().size() >= kThreads * kPerThread; });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(done);
  // Drains anything still queued, so a surplus event would show in the size check.
  loop().runUntilIdle();

  auto events = control::sessionEvents();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // next maps a thread number to the sequence it must show next, starting at 0 on first lookup;
  // thread 2's third event must carry 2.
  std::map<std::int64_t, std::int64_t> next;
  for (const auto& e : events) {
    auto thread = e.integerValueField(kThread);
    EXPECT_EQ(e.integerValueField(kSequence), next[thread]++) << "thread " << thread;
    // Events posted at the HID level pass the tap; those behind it do not.
    EXPECT_EQ(e.integerValueField(kSeenBy), thread % 2 == 0 ? 1 : 0);
  }
}

TEST_F(EventTapThreadTest, SwitchingTapsOnTheMainThreadWhileOthersReadTheListIsSafe) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      if (auto list = tapList())
        for (const auto& info : *list) (void)info.enabled;
      (void)cursorLocation();
    }
  });
  // Each tap stays referenced here for the whole loop.
  std::vector<EventTapRef> taps;
  for (int i = 0; i < 200; ++i) {
    auto t = createTap(TapLocation::Session, TapPlacement::HeadInsert, TapOptions::Default, kMaskAllEvents,
                       [](TapProxy, EventType, Event&) { return TapResult::pass(); });
    ASSERT_TRUE(t);
    t->runLoopSource()->addToMainLoop();
    t->enable(i % 2 == 0);
    warpCursor({double(i), double(i)});
    // i is 0, 3, 6 and so on up to 198, which is 67 invalidated taps.
    if (i % 3 == 0) t->invalidate();
    taps.push_back(t);
  }
  stop = true;
  reader.join();
  auto list = tapList();
  ASSERT_TRUE(list);
  // 200 created minus the 67 invalidated leaves 133 in the list.
  EXPECT_EQ(list->size(), 200u - 67u);
}

}  // namespace
}  // namespace nv::platform::events
