#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "executor/dock_swipe.h"
#include "actions/shortcut_list.h"
#include "actions/system_actions.h"
#include "actions/action_hooks.h"
#include "engine/display_link.h"
#include "platform/audio/audio_hardware.h"
#include "platform/runloop/main_loop.h"
#include "support/temp_home.h"

namespace nv::actions {
namespace {

class ActionsThreadTest : public test::HomeTest {
 protected:
  ActionsThreadTest() {
    engine::resetDisplayLink();
    resetDockSwipe();
  }
  ~ActionsThreadTest() override {
    engine::resetDisplayLink();
    resetDockSwipe();
    resetActionHooks();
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
  actionHooks().setMicItemVisible = [&](bool v) { shown.push_back(v); };
  toggleMicMute();
  for (auto& t : queue.threads) t.join();
  platform::setGlobalQueue(&loop_.queue());
  loop().runUntilIdle();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(platform::audio::control::controlValues(), std::vector<bool>{true});
}

}  // namespace
}  // namespace nv::actions
