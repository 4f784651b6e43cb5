/*
 * Drives DockObserver through the workspace and accessibility controls. launchDock starts a
 * process under the Dock's bundle identifier, notice posts an accessibility notification for a pid
 * and drains the loop, and dockState() is read after each notice. Observation needs accessibility
 * trust and a running Dock. It follows the Dock across a quit and relaunch, and stopObserving
 * removes its listeners.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/dock_observer.h"
#include "platform/accessibility/trust.h"
#include "platform/axobserver/ax_observer.h"
#include "platform/workspace/workspace.h"
#include "synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ws = platform::workspace;
namespace ax = platform::axobserver;

class DockObserverTest : public test::SynthesisTest {
 protected:
  std::int32_t launchDock() {
    ws::RunningApplication dock;
    dock.processIdentifier = 0;
    dock.bundleIdentifier = "com.apple.dock";
    dock.localizedName = "Dock";
    auto app = ws::control::launchApplication(dock);
    EXPECT_TRUE(app);
    return app ? app->processIdentifier : -1;
  }
  void notice(std::int32_t pid, const std::string& name) {
    ax::control::postNotification(pid, name);
    // Draining the loop lets the observer's callback run before the state is read.
    loop().runUntilIdle();
  }
};

TEST_F(DockObserverTest, NoticesSetTheDockState) {
  auto pid = launchDock();
  DockObserver::shared().startObserving();
  struct Case {
    const char* notice;
    int state;
  } cases[] = {{"AXExposeShowAllWindows", 1}, {"AXExposeExit", 0},        {"AXExposeShowFrontWindows", 2},
               {"AXSomethingElse", 2},        {"AXExposeExit", 0},        {"AXLaunchpadShown", 3},
               {"AXFocusedUIElementChanged", 3}, {"AXLaunchpadHidden", 0}, {"AXExposeShowDesktop", 4},
               {"AXExposeExit", 0}};
  // Unrecognised notices such as AXSomethingElse and AXFocusedUIElementChanged leave the state as
  // it was, so 2 and 3 persist until the next exit or hide.
  for (const auto& c : cases) {
    notice(pid, c.notice);
    EXPECT_EQ(dockState(), c.state) << c.notice;
  }
  // Another application's notices are not the Dock's.
  notice(pid + 1000, "AXExposeShowAllWindows");
  // The notice comes from a pid the observer is not watching, so the state stays at the 0 set by
  // the last exit.
  EXPECT_EQ(dockState(), 0);
}

TEST_F(DockObserverTest, WithoutAccessibilityNothingIsObservedAndTheStateStays) {
  auto pid = launchDock();
  platform::accessibility::control::setTrusted(false);
  DockObserver::shared().startObserving();
  EXPECT_FALSE(DockObserver::shared().observing());
  notice(pid, "AXExposeShowAllWindows");
  EXPECT_EQ(dockState(), 0);
}

TEST_F(DockObserverTest, ADockThatQuitsAndComesBackTwoSecondsLaterIsObservedAgain) {
  auto first = launchDock();
  DockObserver::shared().startObserving();
  notice(first, "AXLaunchpadShown");
  ASSERT_EQ(dockState(), 3);

  ws::control::quitApplication(first);
  loop().runUntilIdle();
  EXPECT_FALSE(DockObserver::shared().observing());
  EXPECT_EQ(dockState(), 3) << "the state is not reset when observation stops";
  // The retry half a second later finds no Dock yet.
  loop().advance(0.6);
  EXPECT_FALSE(DockObserver::shared().observing());

  // Two seconds after the quit, a new Dock starts with a new pid. It is observed once the loop
  // drains, with a single AXExposeExit listener.
  loop().advance(1.4);
  auto second = launchDock();
  loop().runUntilIdle();
  ASSERT_TRUE(DockObserver::shared().observing());
  EXPECT_EQ(DockObserver::shared().dockPid(), second);
  EXPECT_NE(second, first);
  notice(second, "AXLaunchpadHidden");
  EXPECT_EQ(dockState(), 0);
  notice(second, "AXExposeShowDesktop");
  EXPECT_EQ(dockState(), 4);
  EXPECT_EQ(ax::control::listenerCount(second, "AXExposeExit"), 1);
}

TEST_F(DockObserverTest, ADockBackWithinHalfASecondIsObservedOnce) {
  auto first = launchDock();
  DockObserver::shared().startObserving();
  ws::control::quitApplication(first);
  loop().runUntilIdle();
  auto second = launchDock();
  // The Dock came back before the half-second retry; advancing past the retry still leaves one
  // listener, not two.
  loop().advance(1.0);
  EXPECT_EQ(DockObserver::shared().dockPid(), second);
  EXPECT_EQ(ax::control::listenerCount(second, "AXExposeShowAllWindows"), 1);
  notice(second, "AXExposeShowAllWindows");
  EXPECT_EQ(dockState(), 1);
}

TEST_F(DockObserverTest, StartingBeforeTheDockRunsObservesItWhenItLaunches) {
  DockObserver::shared().startObserving();
  EXPECT_FALSE(DockObserver::shared().observing());
  auto pid = launchDock();
  loop().runUntilIdle();
  EXPECT_TRUE(DockObserver::shared().observing());
  notice(pid, "AXExposeShowFrontWindows");
  EXPECT_EQ(dockState(), 2);
}

TEST_F(DockObserverTest, StoppingRemovesTheNotices) {
  auto pid = launchDock();
  loop().runUntilIdle();
  DockObserver::shared().startObserving();
  DockObserver::shared().stopObserving();
  EXPECT_EQ(ax::control::listenerCount(pid, "AXExposeExit"), 0);
  notice(pid, "AXExposeShowAllWindows");
  EXPECT_EQ(dockState(), 0);
}

}  // namespace
}  // namespace nv::actions
