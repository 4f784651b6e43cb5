#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/shell.h"
#include "actions/shortcut_list.h"
#include "actions/system_actions.h"
#include "engine/display_link.h"
#include "engine/synthetic_gestures.h"
#include "executor/dock_swipe.h"
#include "platform/audio/audio_hardware.h"
#include "platform/events/event_tap.h"
#include "platform/machine_file.h"
#include "platform/runloop/main_loop.h"
#include "support/fake_shell.h"
#include "support/frame_hammer.h"
#include "support/session_checker.h"
#include "support/temp_home.h"

namespace nv::actions {
namespace {

using test::FrameHammer;

class ActionsThreadTest : public test::HomeTest {
 protected:
  ActionsThreadTest() {
    engine::resetDisplayLink();
    resetDockSwipe();
  }
  ~ActionsThreadTest() override {
    engine::resetDisplayLink();
    resetDockSwipe();
    actions::installShell(nullptr);
  }
};

// The display link's thread runs the swipe frame while the main thread starts and turns swipes.
TEST_F(ActionsThreadTest, SwipeFramesAndSpacesStepsShareTheSwipeState) {
  std::atomic<bool> stop{false};
  std::thread link([&] {
    while (!stop.load()) swipeFrame();
  });
  for (int i = 0; i < 200; ++i) {
    spaceSwipeStep(2 + i % 2, i % 3 == 0 ? -1 : 1);
    (void)dockSwipeState();
    loop().runUntilIdle();
  }
  stop = true;
  link.join();
  loop().runUntilIdle();
  const auto s = dockSwipeState();
  EXPECT_TRUE(s.motion == 2 || s.motion == 3);
  EXPECT_TRUE(s.direction == 1 || s.direction == -1);
}


// A Spaces step on the main thread meets the end of the swipe that the link's thread animates:
// the step either continues the running swipe (its end, then the next swipe's beginning) or
// begins a new one, and every swipe that began ends, in order, whichever thread got there first.
TEST_F(ActionsThreadTest, ASpacesStepArrivingAsTheSwipeEndsLeavesNoSwipeOpen) {
  namespace ev = platform::events;
  using namespace std::chrono_literals;
  // Room to step either way from the middle Space.
  std::string items;
  for (int i = 0; i < 5; ++i)
    items += "<dict><key>ManagedSpaceID</key><integer>" + std::to_string(100 + i) + "</integer></dict>";
  test::writeMachineDescription(
      "<key>ManagedDisplaySpaces</key><array><dict><key>Display Identifier</key><string>Main</string>"
      "<key>Spaces</key><array>" + items + "</array><key>Current Space</key><dict><key>ManagedSpaceID</key>"
      "<integer>102</integer></dict></dict></array>");
  // Every Dock swipe event as it reaches the applications, in order.
  std::vector<test::SessionEvent> record;
  ev::setSessionObserver([&record](const ev::Event& e) {
    if (e.type() != ev::type::kDockControl) return;
    test::SessionEvent s;
    s.type = e.type();
    s.fields[132] = static_cast<double>(e.integerValueField(ev::field::kGesturePhase));
    record.push_back(s);
  });
  auto& d = engine::sharedDLinkPara();
  constexpr int kRounds = 2000;
  int faulty = 0;
  std::map<std::string, int> kinds;  // rounds with each kind of fault
  std::size_t began = 0;
  // The two threads hand over by waking each other, never by spinning or yielding: on a loaded
  // machine each yield can give the core away for a whole time slice, and a thread that slept is
  // the one the scheduler runs first when it is woken.
  struct LinkSide {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    bool stop = false;
    // After a change the other thread waits for (made outside the lock): taking the lock first
    // means that thread either has not yet looked, or already waits and is woken.
    void tell() {
      { std::lock_guard lock(mutex); }
      changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& done) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, 5s, done);
    }
  } side;
  {
    // The link's side serves frames back to back while its client is on, each counted as it
    // begins, and sleeps while it is off.
    std::thread link([&] {
      for (;;) {
        {
          std::unique_lock lock(side.mutex);
          side.changed.wait(lock, [&] { return side.stop || d.swipeLinkEn.load(); });
          if (side.stop) return;
          ++side.frames;
        }
        side.changed.notify_all();
        swipeFrame();
        side.tell();
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      const int step = round % 2 ? 1 : -1;
      spaceSwipeStep(swipe::kHorizontal, step);
      side.tell();
      // The second step comes after none to nine of the link's frames (a Spaces step takes
      // seven): while the swipe runs, as its last frame ends it, or after.
      int after = 0;
      {
        std::lock_guard lock(side.mutex);
        after = side.frames + round % 10;
      }
      if (!side.waitFor([&] { return side.frames >= after || !d.swipeLinkEn.load(); })) {
        ADD_FAILURE() << "round " << round << ": the link's frames stopped";
        break;
      }
      spaceSwipeStep(swipe::kHorizontal, step);
      side.tell();
      // The round is over once the link's client is off: what it began has ended by then.
      if (!side.waitFor([&] { return !d.swipeLinkEn.load(); })) {
        ADD_FAILURE() << "round " << round << ": the swipe never ended";
        break;
      }
      loop().runUntilIdle();
      for (const auto& s : record) began += s.field(132) == engine::phase::kBegan;
      auto faults = test::checkSession(record);
      if (!faults.empty()) {
        ++faulty;
        // Each kind of fault once per round (the record's events carry no time).
        std::set<std::string> seen;
        for (const auto& f : faults) {
          const auto at = f.find(": ");
          seen.insert(at == std::string::npos ? f : f.substr(at + 2));
        }
        for (const auto& f : seen) ++kinds[f];
      }
      record.clear();
    }
    {
      std::lock_guard lock(side.mutex);
      side.stop = true;
    }
    side.changed.notify_all();
    link.join();
  }
  ev::setSessionObserver(nullptr);
  EXPECT_GT(began, static_cast<std::size_t>(kRounds)) << "no step continued a running swipe";
  std::string found;
  for (const auto& [what, rounds] : kinds) found += "\n  " + std::to_string(rounds) + " with " + what;
  EXPECT_EQ(faulty, 0) << "rounds with faults, of " << kRounds << ":" << found;
}

// The start-up queue replaces the Shortcuts names while the main thread reads them.
TEST_F(ActionsThreadTest, ShortcutNamesAreReplacedWholeWhileRead) {
  std::thread writer([] {
    for (int i = 0; i < 500; ++i) ShortcutList::shared().setNames({"A" + std::to_string(i), "B"});
  });
  for (int i = 0; i < 500; ++i) {
    auto names = ShortcutList::shared().names();
    EXPECT_TRUE(names.empty() || names.size() == 2u);
    (void)ShortcutList::shared().contains("B");
  }
  writer.join();
  ShortcutList::shared().setNames({});
}

// The microphone is flipped on a real background queue; its display comes back to the main loop.
TEST_F(ActionsThreadTest, MicMuteWorksOffTheMainThreadAndShowsOnTheMainLoop) {
  class ThreadQueue : public platform::GlobalQueue {
   public:
    void async(std::function<void()> fn) override { threads.emplace_back(std::move(fn)); }
    std::vector<std::thread> threads;
  } queue;
  platform::setGlobalQueue(&queue);
  std::vector<bool> shown;
  nv::test::fakeShell().on.setMicItemVisible = [&](bool v) { shown.push_back(v); };
  toggleMicMute();
  for (auto& t : queue.threads) t.join();
  platform::setGlobalQueue(&loop_.queue());
  loop().runUntilIdle();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(platform::audio::control::controlValues(), std::vector<bool>{true});
}

}  // namespace
}  // namespace nv::actions
