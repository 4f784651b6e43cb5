/*
 * These tests check the workspace layer against a machine description written into a temporary
 * home. That file declares running applications, the frontmost one, windows and event taps, and
 * the workspace lists them after this process itself. Control functions launch and quit
 * applications, add and remove windows, and post sleep, wake and session notices. Notices reach
 * observers only when the main loop runs. The fixture's watch subscribes to both notification
 * centres and logs each notice's name together with the application's pid. The tests also cover
 * the generation counters that readers use to keep cached results, separate workspaces per home,
 * process descriptions, and a forked child's view of itself.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine_file.h"
#include "platform/bundle/bundle.h"
#include "platform/workspace/process_info.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"

namespace nv::platform::workspace {
namespace {

// Read once at load time, so in the forked child this still holds the parent's pid.
const std::int32_t kSelf = static_cast<std::int32_t>(::getpid());

// The four entries are: a full record at 501, one with no pid, a bare one at 777, and a second 501
// record. The 501 application is in front.
constexpr const char* kTwoApps = R"(
  <key>RunningApplications</key><array>
    <dict><key>pid</key><integer>501</integer><key>bundleIdentifier</key><string>com.apple.finder</string>
          <key>bundlePath</key><string>/System/Library/CoreServices/Finder.app</string>
          <key>localizedName</key><string>Finder</string>
          <key>executablePath</key><string>/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder</string></dict>
    <dict><key>bundleIdentifier</key><string>no.pid.App</string></dict>
    <dict><key>pid</key><integer>777</integer><key>localizedName</key><string>bare tool</string></dict>
    <dict><key>pid</key><integer>501</integer><key>bundleIdentifier</key><string>duplicate.App</string></dict>
  </array>
  <key>FrontmostApplication</key><integer>501</integer>)";

class WorkspaceTest : public test::HomeTest {
 protected:
  // Records "name" (and the pid of the application key, when there is one) for every notice of
  // the workspace's and the application's centres.
  void watch() {
    // Records the pid only when the notice carries an application, so the application centre's
    // will/resign notices are logged by name alone.
    auto record = [this](const Notification& n) {
      std::string entry = n.name;
      if (auto* app = n.value<RunningApplication>(kApplicationKey))
        entry += " " + std::to_string(app->processIdentifier);
      log.push_back(entry);
      notices.push_back(n);
    };
    // An empty name observes every notice, which is why watch also sees notices with other names.
    notificationCenter().addObserver("", record);
    applicationNotificationCenter().addObserver("", record);
  }
  std::vector<std::string> log;
  std::vector<Notification> notices;
};

TEST_F(WorkspaceTest, ThisProgramAndTheDeclaredApplicationsRun) {
  test::writeMachineDescription(kTwoApps);
  auto apps = runningApplications();
  // There are three entries: this program first, then the declared ones in file order. The entry
  // without a pid and the second 501 record are dropped, so 501 keeps the Finder record.
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0], currentApplication());
  EXPECT_EQ(apps[0].processIdentifier, kSelf);
  EXPECT_EQ(apps[0].bundleIdentifier, bundle::identifier());
  EXPECT_EQ(apps[0].executablePath, bundle::executablePath());
  EXPECT_EQ(apps[1].processIdentifier, 501);
  EXPECT_EQ(apps[1].localizedName, "Finder");
  EXPECT_EQ(apps[1].bundlePath, std::filesystem::path("/System/Library/CoreServices/Finder.app"));
  EXPECT_EQ(apps[2].processIdentifier, 777);
  // The bare entry declared no bundle fields, so both optionals are empty.
  EXPECT_FALSE(apps[2].bundleIdentifier);
  EXPECT_FALSE(apps[2].bundlePath);

  EXPECT_EQ(runningApplications("com.apple.finder").size(), 1u);
  // This program's own identifier matches only this program's entry.
  EXPECT_EQ(runningApplications(bundle::identifier()).size(), 1u);
  EXPECT_EQ(runningApplication(777)->localizedName, "bare tool");
  EXPECT_FALSE(runningApplication(778));
  // The front application comes from the FrontmostApplication key, not from list order.
  EXPECT_EQ(frontmostApplication()->processIdentifier, 501);
}

TEST_F(WorkspaceTest, LaunchAndQuitPostTheirNoticesWithTheApplication) {
  watch();
  RunningApplication app;
  app.bundleIdentifier = "com.example.Editor";
  app.localizedName = "Editor";
  app.bundlePath = "/Applications/Editor.app";
  // The record has no pid, so launching assigns one that is positive and not this program's.
  auto launched = control::launchApplication(app);
  ASSERT_TRUE(launched);
  EXPECT_GT(launched->processIdentifier, 0);
  EXPECT_NE(launched->processIdentifier, kSelf);
  // Relaunching the returned record fails because its pid is now in use.
  EXPECT_FALSE(control::launchApplication(*launched)) << "its pid is taken";
  EXPECT_TRUE(log.empty()) << "notices arrive on the main loop";
  loop().runUntilIdle();
  const auto pid = launched->processIdentifier;
  EXPECT_EQ(runningApplication(pid), launched);

  ASSERT_EQ(notices.size(), 1u);
  const auto& n = notices[0];
  EXPECT_EQ(n.name, kDidLaunchApplicationNotification);
  ASSERT_TRUE(n.value<std::int64_t>(kProcessIdentifierKey));
  EXPECT_EQ(*n.value<std::int64_t>(kProcessIdentifierKey), pid);
  EXPECT_EQ(*n.value<RunningApplication>(kApplicationKey), *launched);
  EXPECT_EQ(*n.value<std::string>(kBundleIdentifierKey), "com.example.Editor");
  EXPECT_EQ(*n.value<std::string>(kApplicationNameKey), "Editor");
  EXPECT_EQ(*n.value<std::string>(kApplicationPathKey), "/Applications/Editor.app");
  // Reading a value as a different type than the one stored gives absent rather than a converted
  // value.
  EXPECT_FALSE(n.value<std::string>(kProcessIdentifierKey)) << "another kind reads as absent";

  EXPECT_TRUE(terminate(pid));
  // The second call fails because the application has already gone.
  EXPECT_FALSE(terminate(pid));
  loop().runUntilIdle();
  EXPECT_FALSE(runningApplication(pid));
  EXPECT_EQ(log.back(), std::string(kDidTerminateApplicationNotification) + " " + std::to_string(pid));
}

TEST_F(WorkspaceTest, ThisProgramAndPidsBelowTwoAreNeverTerminated) {
  // This program, init's pid 1, 0 and negative pids are all refused.
  for (std::int32_t pid : {kSelf, 1, 0, -1}) EXPECT_FALSE(terminate(pid)) << pid;
}

TEST_F(WorkspaceTest, ActivationChangesTheFrontmostApplicationOnceAndTellsThisProgram) {
  test::writeMachineDescription(kTwoApps);
  watch();
  // Activating 501 posts no notice because it is already in front.
  EXPECT_TRUE(activate(501));  // already in front: no notice
  hideCurrentApplication();
  EXPECT_TRUE(activate(kSelf));
  // Activating this program also unhides it after the hide above.
  EXPECT_FALSE(isCurrentApplicationHidden());
  EXPECT_TRUE(activate(777));
  // Activating 777 a second time posts nothing because it is already in front.
  EXPECT_TRUE(activate(777));
  // Pid 12345 is not running, so activation fails and posts nothing.
  EXPECT_FALSE(activate(12345));
  loop().runUntilIdle();
  const std::string self = std::to_string(kSelf);
  // Expected order: the will-become-active notice (application centre, no pid), this program's
  // activation, the will-resign notice when 777 takes over, then 777's activation. There are no
  // entries for the repeat calls or the failed one.
  EXPECT_EQ(log, (std::vector<std::string>{kApplicationWillBecomeActiveNotification,
                                           std::string(kDidActivateApplicationNotification) + " " + self,
                                           kApplicationWillResignActiveNotification,
                                           std::string(kDidActivateApplicationNotification) + " 777"}));
  EXPECT_EQ(frontmostApplication()->processIdentifier, 777);
}

// The workspace keeps each application's activation notice to post it again: every notice must
// still carry the record the application has when it is activated.
TEST_F(WorkspaceTest, EveryActivationNoticeCarriesTheApplicationsRecordOfThatTime) {
  test::writeMachineDescription(kTwoApps);
  watch();
  // Copies the record now, because the relaunch below replaces what 501 describes.
  const auto finder = *runningApplication(501);
  EXPECT_TRUE(activate(777));
  EXPECT_TRUE(activate(501));
  EXPECT_TRUE(activate(777));
  EXPECT_TRUE(activate(501));
  // The application quits and another one starts under its pid.
  ASSERT_TRUE(control::quitApplication(501));
  RunningApplication other;
  other.processIdentifier = 501;
  other.bundleIdentifier = "org.example.Other";
  ASSERT_TRUE(control::launchApplication(other));
  EXPECT_TRUE(activate(501));
  // The one listed after the application that quit keeps its own notice.
  EXPECT_TRUE(activate(777));
  loop().runUntilIdle();
  std::vector<RunningApplication> activated;
  for (const auto& n : notices)
    if (n.name == kDidActivateApplicationNotification) {
      // Each activation notice carries only the application key, so a stale or mixed record would
      // show up in the comparison below.
      ASSERT_EQ(n.userInfo.size(), 1u) << "the application only";
      activated.push_back(*n.value<RunningApplication>(kApplicationKey));
    }
  const auto bare = *runningApplication(777);
  // Every activation of 777 carries its bare record. Activations of 501 carry the Finder record
  // before the quit and the other application's record after it.
  EXPECT_EQ(activated, (std::vector<RunningApplication>{bare, finder, bare, finder, other, bare}));
}

// A kept activation notice outlives the workspace that kept it while its posts wait on the main
// loop: they run without reaching the centre that has gone, and one the loop drops unrun leaves
// nothing lost behind (the leak check at the end of the run).
TEST_F(WorkspaceTest, KeptNoticesWaitingOnTheLoopOutliveTheWorkspaceThatKeptThem) {
  test::writeMachineDescription(kTwoApps);
  watch();
  EXPECT_TRUE(activate(777));
  EXPECT_TRUE(activate(501));
  EXPECT_TRUE(activate(777));  // 777's kept notice posted a second time
  // Three posts are still waiting on the loop when the workspace that kept their notices is
  // rebuilt.
  control::reset();
  loop().runUntilIdle();
  // The observers were added to the centre that reset replaced, so the waiting posts reach no one.
  EXPECT_TRUE(log.empty()) << "the centre has gone";
  watch();
  EXPECT_TRUE(activate(777));
  // Drops the post queued by the activation above without running it.
  loop().discardPending();
  control::reset();
  watch();
  // In the rebuilt workspace 501 is in front again, so activating 777 posts once more.
  EXPECT_TRUE(activate(777));
  loop().runUntilIdle();
  // Only the post from after the second reset arrives. The dropped one never reaches the observers
  // that watch added in between.
  EXPECT_EQ(log, (std::vector<std::string>{std::string(kDidActivateApplicationNotification) + " 777"}));
}

// The workspace of each home is its own: after a change of home, an activation is looked up in,
// and announced by, the new home's workspace, and the previous home's observers hear nothing more.
TEST_F(WorkspaceTest, AnActivationAfterAChangeOfHomeIsTheNewHomesOnly) {
  test::writeMachineDescription(kTwoApps);
  watch();
  EXPECT_TRUE(activate(777));
  loop().runUntilIdle();
  ASSERT_EQ(log, (std::vector<std::string>{std::string(kDidActivateApplicationNotification) + " 777"}));
  // Changes the home while the first home's observers remain registered.
  test::TempHome other;
  test::writeMachineDescription(R"(
    <key>RunningApplications</key><array>
      <dict><key>pid</key><integer>777</integer><key>localizedName</key><string>another tool</string></dict>
      <dict><key>pid</key><integer>888</integer></dict>
    </array>
    <key>FrontmostApplication</key><integer>888</integer>)");
  std::vector<std::string> otherLog;
  // Registered on the new home's centre. The 888 record has no name, so value_or turns it into an
  // empty string.
  notificationCenter().addObserver(kDidActivateApplicationNotification, [&](const Notification& n) {
    otherLog.push_back(n.value<RunningApplication>(kApplicationKey)->localizedName.value_or(""));
  });
  EXPECT_EQ(frontmostApplication()->processIdentifier, 888) << "the new home's own front application";
  EXPECT_FALSE(activate(501)) << "an application of the previous home only";
  // 888 is in front, so 777, then 888, then 777 each post an activation.
  EXPECT_TRUE(activate(777));
  EXPECT_TRUE(activate(888));
  EXPECT_TRUE(activate(777));
  loop().runUntilIdle();
  EXPECT_EQ(otherLog, (std::vector<std::string>{"another tool", "", "another tool"}));
  // The first home's log still holds only the activation from before the change.
  EXPECT_EQ(log.size(), 1u) << "the previous home's observers";
}

TEST_F(WorkspaceTest, SleepWakeAndSessionNoticesArriveInOrder) {
  watch();
  // Four control posts are queued before the loop runs, and they are delivered in the order they
  // were posted.
  control::postWillSleep();
  control::postDidWake();
  control::postSessionDidResignActive();
  control::postSessionDidBecomeActive();
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{kWillSleepNotification, kDidWakeNotification,
                                           kSessionDidResignActiveNotification, kSessionDidBecomeActiveNotification}));
}

TEST_F(WorkspaceTest, ObserversSeeTheirNamesOnlyAndNotAfterRemoval) {
  auto center = notificationCenter();
  std::vector<std::string> seen;
  NotificationCenter::Token second = 0;
  // Removing an observer during a delivery takes effect within that same delivery. The will-sleep
  // notice matches neither observer's name.
  center.addObserver(kDidWakeNotification, [&](const Notification& n) {
    seen.push_back("first " + n.name);
    center.removeObserver(second);  // before its turn: it is not called
  });
  second = center.addObserver(kDidWakeNotification, [&](const Notification&) { seen.push_back("second"); });
  control::postWillSleep();
  control::postDidWake();
  loop().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{std::string("first ") + kDidWakeNotification}));
}

// The kept activation notices, posted again and again, reach the observers there are at each
// delivery: one added since gets them, one an earlier observer removes before its turn does not,
// nor one removed while a post waits on the loop.
TEST_F(WorkspaceTest, KeptNoticesReachTheObserversThereAreAtEachDelivery) {
  test::writeMachineDescription(kTwoApps);
  auto center = notificationCenter();
  std::vector<std::string> seen;
  // Captures seen by reference, and the observer's label and follow-up action by value, so each
  // observer keeps its own copies.
  auto recorder = [&](std::string who, std::function<void()> then = {}) {
    return [&seen, who, then](const Notification& n) {
      seen.push_back(who + " " + std::to_string(n.value<RunningApplication>(kApplicationKey)->processIdentifier));
      if (then) then();
    };
  };
  // 501 starts in front, so each round activates 777 and then 501, giving one post each.
  auto round = [&] {
    seen.clear();
    EXPECT_TRUE(activate(777));
    EXPECT_TRUE(activate(501));
    loop().runUntilIdle();
    return seen;
  };
  using Seen = std::vector<std::string>;
  NotificationCenter::Token second = 0;
  bool removeSecond = false;
  auto first = center.addObserver(kDidActivateApplicationNotification,
                                  recorder("first", [&] { if (removeSecond) center.removeObserver(second); }));
  // Never fires, because only activations happen during the rounds.
  center.addObserver(kDidWakeNotification, recorder("other name"));
  EXPECT_EQ(round(), (Seen{"first 777", "first 501"}));
  second = center.addObserver(kDidActivateApplicationNotification, recorder("second"));
  EXPECT_EQ(round(), (Seen{"first 777", "second 777", "first 501", "second 501"}));
  removeSecond = true;
  // The first observer removes the second at each post, before the second's turn comes.
  EXPECT_EQ(round(), (Seen{"first 777", "first 501"}));
  auto third = center.addObserver(kDidActivateApplicationNotification, recorder("third"));
  center.removeObserver(first);
  // The first observer, removed, sees nothing more. The third, added since, sees both posts.
  EXPECT_EQ(round(), (Seen{"third 777", "third 501"}));
  seen.clear();
  EXPECT_TRUE(activate(777));
  // Removing the observer after the post is queued but before the loop runs means nothing is
  // delivered to it.
  center.removeObserver(third);
  loop().runUntilIdle();
  EXPECT_TRUE(seen.empty());
}

TEST_F(WorkspaceTest, WindowsAreFoundFrontToBackAndGoWithTheirApplication) {
  test::writeMachineDescription(std::string(kTwoApps) + R"(
    <key>Windows</key><array>
      <dict><key>number</key><integer>10</integer><key>pid</key><integer>777</integer>
            <key>x</key><real>100</real><key>y</key><real>100</real>
            <key>width</key><real>50</real><key>height</key><real>50</real><key>layer</key><integer>3</integer></dict>
      <dict><key>number</key><integer>11</integer><key>pid</key><integer>501</integer>
            <key>ownerName</key><string>Finder</string>
            <key>x</key><real>0</real><key>y</key><real>0</real>
            <key>width</key><real>400</real><key>height</key><real>300</real></dict>
      <dict><key>pid</key><integer>501</integer></dict>
    </array>)");
  // Window 10 (owned by 777, layer 3) spans 100 to 150 on both axes. Window 11 (Finder) spans 0 to
  // 400 by 0 to 300. The entry without a number is dropped.
  ASSERT_EQ(windowList().size(), 2u);
  // Windows are searched front to back in file order, so at (120,120) window 10 wins over window
  // 11 beneath it.
  EXPECT_EQ(windowAt({120, 120})->number, 10u);
  EXPECT_EQ(windowAt({120, 120})->layer, 3);
  EXPECT_EQ(windowAt({10, 10})->ownerName, "Finder");
  // Window bounds are half-open: with x 0 and width 400, x 400 falls outside.
  EXPECT_EQ(windowAt({400, 10}), std::nullopt) << "the right edge is outside";
  std::vector<events::Rect> covering{{{1, 1}, 1, 1}};
  // The covering list is replaced, not appended to: the starting rectangle is gone and only the
  // bounds of the window in front that overlaps 11 remain.
  EXPECT_EQ(windowAt({10, 10}, covering)->number, 11u);
  EXPECT_EQ(covering, (std::vector<events::Rect>{{{100, 100}, 50, 50}})) << "the window in front that overlaps it";
  EXPECT_EQ(windowAt({120, 120}, covering)->number, 10u);
  // Nothing lies in front of window 10, so covering comes back empty.
  EXPECT_TRUE(covering.empty());
  EXPECT_EQ(windowAt({400, 10}, covering), std::nullopt);
  EXPECT_TRUE(covering.empty());

  WindowInfo front;
  front.number = 12;
  front.ownerPid = 501;
  front.bounds = {{110, 110}, 10, 10};
  control::addWindow(front);
  // A window added later goes in front of windows 10 and 11, both of which also contain (115,115).
  EXPECT_EQ(windowAt({115, 115})->number, 12u);
  EXPECT_TRUE(control::removeWindow(12));
  // Window 12 was already removed, so a second removal reports false.
  EXPECT_FALSE(control::removeWindow(12));

  EXPECT_TRUE(control::quitApplication(777));
  // Quitting 777 takes its window 10 with it, so the point falls through to window 11.
  EXPECT_EQ(windowAt({120, 120})->number, 11u);
}

// Readers keep what lies under the pointer while this number stays: it must move with every
// change of the windows, the running or active applications, the machine description and the
// accessibility focus, and stay otherwise. They keep which window lies under a point while the
// layout generation stays: the same, but activations leave it alone.
TEST_F(WorkspaceTest, TheWindowServerGenerationMovesWithEveryChangeUnderThePointer) {
  test::writeMachineDescription(std::string(kTwoApps) + R"(
    <key>Windows</key><array>
      <dict><key>number</key><integer>7</integer><key>pid</key><integer>501</integer>
        <key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>100</real><key>height</key><real>100</real></dict>
    </array>)");
  // Builds the lists before any counter is read, so each step measures only its own effect.
  windowList();
  // moves: the window server's generation; layout: the windows' layout generation, which an
  // activation leaves alone.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool moves, layout;
  };
  const Step steps[] = {
      {"looking", [] { windowAt({10, 10}); frontmostApplication(); runningApplications(); }, false, false},
      {"a window opens", [] { control::addWindow({8, 777, "", {{0, 0}, 50, 50}, 0}); }, true, true},
      {"a window moves", [] { control::addWindow({8, 777, "", {{20, 20}, 50, 50}, 0}); }, true, true},
      {"a window closes", [] { control::removeWindow(8); }, true, true},
      {"no such window closes", [] { control::removeWindow(99); }, false, false},
      {"an application launches", [] { control::launchApplication({}); }, true, true},
      {"another application is activated", [] { activate(777); }, true, false},
      {"the active one again", [] { activate(777); }, false, false},
      {"this program is activated", [] { activate(kSelf); }, true, false},
      {"this program resigns", [] { resignCurrentApplication(); }, true, false},
      {"an application quits", [] { control::quitApplication(501); }, true, true},
      {"this program is hidden", [] { hideCurrentApplication(); }, true, true},
      {"the machine description is read again", [] { Machine::reload(); }, true, true},
      {"a machine value changes (accessibility trust)", [] { accessibility::control::setTrusted(false); }, true, true},
      {"the workspace is built anew", [] { control::reset(); windowList(); }, true, true},
  };
  // Each step compares both counters before and after. Activations move only the server
  // generation, while changes to windows, applications, visibility or the machine description move
  // both counters.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const auto before = windowServerGeneration();
    const auto layoutBefore = windowLayoutGeneration();
    s.act();
    EXPECT_EQ(windowServerGeneration() != before, s.moves);
    EXPECT_EQ(windowLayoutGeneration() != layoutBefore, s.layout);
  }
}

TEST_F(WorkspaceTest, ARewriteOfTheMachineDescriptionIsFollowedWhileTheProgramRuns) {
  const auto window = [](int number, int pid, int x) {
    return "<dict><key>number</key><integer>" + std::to_string(number) + "</integer><key>pid</key><integer>" +
           std::to_string(pid) + "</integer><key>x</key><real>" + std::to_string(x) +
           "</real><key>y</key><real>0</real><key>width</key><real>100</real><key>height</key><real>100</real></dict>";
  };
  const auto app = [](int pid, const char* id) {
    return "<dict><key>pid</key><integer>" + std::to_string(pid) + "</integer><key>bundleIdentifier</key><string>" +
           id + "</string></dict>";
  };
  const auto description = [](const std::string& apps, const std::string& windows, const char* os = "15.0") {
    return "<key>OSVersion</key><string>" + std::string(os) + "</string><key>RunningApplications</key><array>" + apps +
           "</array><key>Windows</key><array>" + windows + "</array>";
  };
  // Rewritten and read again, as the program's watchers do; the workspace is not built anew.
  const auto rewrite = [&](const std::string& body) {
    // Writes machine.plist in place, then reloads it, then runs the loop so the resulting notices
    // are delivered before checks.
    std::ofstream out(home() / "machine.plist", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << body << "</dict></plist>\n";
    out.close();
    Machine::reload();
    loop().runUntilIdle();
  };
  const auto numbers = [] {
    std::vector<std::uint32_t> out;
    for (const auto& w : windowList()) out.push_back(w.number);
    return out;
  };
  // Starts with 501 and 777 running, window 1 at x 0 and window 2 at x 50.
  test::writeMachineDescription(description(app(501, "a.A") + app(777, "b.B"), window(1, 501, 0) + window(2, 777, 50)));
  watch();

  // 777 disappears and 888 appears, so one quits and one launches. Window 2 goes with 777, and
  // window 1 moves to x 200.
  rewrite(description(app(501, "a.A") + app(888, "c.C"), window(3, 888, 0) + window(1, 501, 200)));
  EXPECT_EQ(log, (std::vector<std::string>{std::string(kDidTerminateApplicationNotification) + " 777",
                                           std::string(kDidLaunchApplicationNotification) + " 888"}));
  EXPECT_FALSE(runningApplication(777));
  EXPECT_EQ(runningApplication(888)->bundleIdentifier, "c.C");
  // Windows follow the file's new order: 3, then 1.
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(windowAt({250, 10})->number, 1u) << "moved";

  // The same pid, another application: it quits and the new one launches.
  log.clear();
  // A different bundle identifier under the same pid counts as one application quitting and
  // another launching.
  rewrite(description(app(501, "d.D") + app(888, "c.C"), window(3, 888, 0) + window(1, 501, 200)));
  EXPECT_EQ(log, (std::vector<std::string>{std::string(kDidTerminateApplicationNotification) + " 501",
                                           std::string(kDidLaunchApplicationNotification) + " 501"}));
  EXPECT_EQ(runningApplication(501)->bundleIdentifier, "d.D");

  // A rewrite that leaves both lists as they were touches neither (a window the control surface
  // opened stays).
  log.clear();
  // Window 9 belongs to 888. The launch adds an application the file never declared.
  control::addWindow({9, 888, "", {{500, 500}, 10, 10}, 0});
  const auto launched = control::launchApplication({});
  loop().runUntilIdle();
  log.clear();
  // Only the OS version changes, so the application and window lists stay as they were.
  rewrite(description(app(501, "d.D") + app(888, "c.C"), window(3, 888, 0) + window(1, 501, 200), "14.7"));
  EXPECT_TRUE(log.empty());
  // The control surface's window stays in front of the file's windows.
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{9, 3, 1}));
  EXPECT_TRUE(runningApplication(launched->processIdentifier));

  // Emptied: every declared application quits and no window is left.
  rewrite(description("", ""));
  // Declared applications quit in list order. Window 9 goes with 888, so the window list ends
  // empty.
  EXPECT_EQ(log, (std::vector<std::string>{std::string(kDidTerminateApplicationNotification) + " 501",
                                           std::string(kDidTerminateApplicationNotification) + " 888"}));
  EXPECT_TRUE(windowList().empty());
  EXPECT_TRUE(runningApplication(launched->processIdentifier)) << "not the file's to quit";
}

TEST_F(WorkspaceTest, DeclaredProcessesAreDescribedByTheMachineOthersByTheSystem) {
  test::writeMachineDescription(std::string(kTwoApps) + R"(
    <key>EventTaps</key><array>
      <dict><key>tappingProcess</key><integer>4242</integer>
            <key>path</key><string>/usr/local/bin/tapper</string></dict>
      <dict><key>tappingProcess</key><integer>4343</integer><key>name</key><string>Hidden</string></dict>
    </array>)");
  // The tap's declared path gives both the executable path and its file name as the process name.
  EXPECT_EQ(processExecutablePath(4242), std::filesystem::path("/usr/local/bin/tapper"));
  EXPECT_EQ(processName(4242), "tapper");
  EXPECT_FALSE(processExecutablePath(4343)) << "declared without a path: unreadable";
  // With no path declared, the name comes from the entry's name key.
  EXPECT_EQ(processName(4343), "Hidden");
  EXPECT_EQ(processExecutablePath(501),
            std::filesystem::path("/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"));
  EXPECT_FALSE(processExecutablePath(777));
  // 777 declares neither an executable path nor a tap, so its localized name is not used as a
  // process name.
  EXPECT_FALSE(processName(777));

  EXPECT_EQ(processExecutablePath(kSelf), bundle::executablePath());
  auto name = processName(kSelf);
  ASSERT_TRUE(name);
  // This program's name is taken from the system, cut to 15 characters of the executable's file
  // name.
  EXPECT_EQ(*name, bundle::executablePath().filename().string().substr(0, 15));
  EXPECT_FALSE(processExecutablePath(0));
}

TEST_F(WorkspaceTest, TheActivationPolicyIsKept) {
  EXPECT_EQ(activationPolicy(), ActivationPolicy::Regular);
  setActivationPolicy(ActivationPolicy::Accessory);
  EXPECT_EQ(activationPolicy(), ActivationPolicy::Accessory);
}


// Asked at every activation, without building the applications' records: it must say what
// frontmostApplication says of the pid.
TEST_F(WorkspaceTest, WhetherAnApplicationIsFrontmostAgreesWithTheFrontmostApplication) {
  test::writeMachineDescription(kTwoApps);
  // Checks that isFrontmost gives the same answer as the full lookup, including when nothing is in
  // front.
  auto agrees = [](std::int32_t pid) {
    auto front = frontmostApplication();
    return isFrontmost(pid) == (front && front->processIdentifier == pid);
  };
  for (std::int32_t pid : {501, 777, kSelf, 12345}) EXPECT_TRUE(agrees(pid)) << pid;
  EXPECT_TRUE(isFrontmost(501));
  activate(kSelf);
  EXPECT_TRUE(isFrontmost(kSelf));
  EXPECT_FALSE(isFrontmost(501));
  activate(777);
  // The quit leaves no application in front, so isFrontmost is false for every pid.
  EXPECT_TRUE(control::quitApplication(777));  // the active application quits: none is in front
  for (std::int32_t pid : {501, 777, kSelf}) EXPECT_TRUE(agrees(pid)) << pid;
  EXPECT_FALSE(isFrontmost(777));
}

// The pid is asked of the kernel once: a forked child must still see its own.
TEST_F(WorkspaceTest, AForkedChildIsItsOwnCurrentApplication) {
  ASSERT_EQ(currentApplication().processIdentifier, kSelf);
  // Forks a child that checks the workspace's idea of the current process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    // The child needs its own pid from the current application, from the lookup, and at the head
    // of the running list.
    const bool own = currentApplication().processIdentifier == pid && runningApplication(pid).has_value() &&
                     runningApplications().front().processIdentifier == pid;
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  // Waits for the child and requires a normal exit with status 0. The child calls _exit so it
  // skips the parent's exit handlers and stream flushes.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace nv::platform::workspace
