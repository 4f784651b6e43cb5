/*
 * Checks how the program's action wiring behaves over a test home. It covers work deferred while a
 * window repaints, start-up bringing up the event connection, the Dock observer and the Shortcuts
 * list, and sleep or quit letting go of held modifiers and clicks. SetUp clears every shared piece
 * the actions touch and only then installs the actions. TearDown clears the same pieces plus the
 * engine and the device layer, so nothing a test leaves behind reaches the next one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/shell.h"
#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "actions/shortcut_list.h"
#include "app/action_wiring.h"
#include "app/event_taps.h"
#include "app/lifecycle.h"
#include "app/startup.h"
#include "devices/device_hooks.h"
#include "engine/engine.h"
#include "platform/hidpost/event_status.h"
#include "platform/home/home.h"
#include "platform/workspace/workspace.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;

class ActionWiringTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetEventTaps();
    resetLifecycle();
    actions::installShell(nullptr);
    actions::resetClicks();
    actions::resetDockObserver();
    // Installed after every reset, so the actions wire into fresh shared state.
    installActions();
  }
  void TearDown() override {
    actions::resetDockObserver();
    actions::resetClicks();
    actions::installShell(nullptr);
    // The shared Shortcuts list outlives a test, and StartUp fills it, so it is emptied here.
    actions::ShortcutList::shared().setNames({});
    resetEventTaps();
    resetLifecycle();
    engine::resetEngine();
    devices::resetDeviceLayer();
  }
};

// What an action shows from input handed on inside a window's repaint waits for the loop's next
// turn: the widgets being painted must not change under the paint. Elsewhere it shows at once.
TEST_F(ActionWiringTest, WhatInputShowsFromInsideARepaintWaitsForTheLoopsNextTurn) {
  std::vector<std::string> order;
  // While the loop says it serves window work, whenGuiApplicationReady queues its callback instead
  // of running it, so "input handed on" is recorded first.
  loop().setServingInsideWindowWork(true);
  whenGuiApplicationReady([&] { order.push_back("shown"); });
  order.push_back("input handed on");
  loop().setServingInsideWindowWork(false);
  loop().runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"input handed on", "shown"}));
  order.clear();
  // With the flag cleared, the callback runs before whenGuiApplicationReady returns, so the order
  // already holds "shown" on the next line.
  whenGuiApplicationReady([&] { order.push_back("shown"); });
  EXPECT_EQ(order, (std::vector<std::string>{"shown"}));
}

TEST_F(ActionWiringTest, StartUpBringsTheActionsUp) {
  auto tool = platform::home() / "Root/usr/bin/shortcuts";
  fs::create_directories(tool.parent_path());
  // The script prints the names split by CR LF and then LF, so the exact expected list below also
  // checks that the trailing carriage return is dropped.
  std::ofstream(tool) << "#!/bin/sh\nprintf 'Resize\\r\\nShare\\n'\n";
  fs::permissions(tool, fs::perms::owner_all);
  platform::workspace::RunningApplication dock;
  dock.processIdentifier = 0;
  dock.bundleIdentifier = "com.apple.dock";
  // The Dock is registered as running before launch finishes, which is what lets observing() be
  // true afterwards.
  platform::workspace::control::launchApplication(dock);
  loop().runUntilIdle();

  finishLaunching({});
  loop().runUntilIdle();
  // Start-up opens exactly one event-posting connection.
  EXPECT_EQ(platform::hidpost::control::openConnectionCount(), 1);
  EXPECT_TRUE(actions::DockObserver::shared().observing());
  // The Shortcuts list loads in the background.
  loop_.queue().drain();
  EXPECT_EQ(actions::ShortcutList::shared().names(), (std::vector<std::string>{"Resize", "Share"}));
}

TEST_F(ActionWiringTest, SleepAndQuitReleaseWhatTheProgramHolds) {
  // The same round runs twice, ending first with a sleep and then with a quit.
  for (bool quit : {false, true}) {
    actions::postModClick(0x100000, 0, 0, 1, false);
    actions::postModClick(0, 0, 3, 1, false);
    loop().runUntilIdle();
    ASSERT_EQ(platform::hidpost::control::globalModifierFlags(), 0x100000u);
    ASSERT_NE(actions::heldClick().dragType, 0);
    if (quit)
      prepareForTermination();
    else
      onSystemSleep();
    EXPECT_EQ(platform::hidpost::control::globalModifierFlags(), 0u) << quit;
    EXPECT_EQ(actions::heldClick(), actions::HeldClick{}) << quit;
    // Lets delayed work from the first round's release finish before the second round posts again.
    loop().advance(0.1);
  }
}

}  // namespace
}  // namespace nv::app
