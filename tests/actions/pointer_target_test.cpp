/*
 * Tests how the program tracks the application and window under the pointer, against fake platform
 * layers. The fixture writes a machine description of running applications, on-screen windows and
 * per-application accessibility trees, then installs a settings store. Each test moves the pointer
 * with updateAppUnderCursor and checks several things: the record curApp returns, the settings
 * keys chosen for it, and the actions the fake accessibility layer logs for raising, full screen
 * and slider steps. The final test checks RunningApps lookups after each kind of change to the
 * list.
 */
#include "actions/pointer_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "actions/scl_acc_para.h"
#include "actions/shell_state.h"
#include "platform/accessibility/ax.h"
#include "platform/accessibility/trust.h"
#include "platform/machine_file.h"
#include "platform/workspace/workspace.h"
#include "settings/apps.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace ws = platform::workspace;
namespace ax = platform::ax;

// Builds a running-application dictionary for the pid, with the caller's keys inserted verbatim
// after it, e.g. app(61, bundle("org.example.Editor")).
std::string app(int pid, const std::string& keys) {
  return "<dict><key>pid</key><integer>" + std::to_string(pid) + "</integer>" + keys + "</dict>";
}
// Builds a window-server record with an x, y, width and height frame; a point hits it when it lies
// inside, e.g. (200,200) falls in window(2, 61, 100, 100, 400, 300), which spans x 100..500 and y
// 100..400.
std::string window(int number, int pid, double x, double y, double w, double h) {
  return "<dict><key>number</key><integer>" + std::to_string(number) + "</integer><key>pid</key><integer>" +
         std::to_string(pid) + "</integer><key>x</key><real>" + std::to_string(x) + "</real><key>y</key><real>" +
         std::to_string(y) + "</real><key>width</key><real>" + std::to_string(w) + "</real><key>height</key><real>" +
         std::to_string(h) + "</real></dict>";
}
// Builds an accessibility element with a role and the same kind of frame; extra carries keys such
// as a window number, child elements or a value.
std::string element(const std::string& role, double x, double y, double w, double h, const std::string& extra = "") {
  return "<dict><key>role</key><string>" + role + "</string><key>x</key><real>" + std::to_string(x) +
         "</real><key>y</key><real>" + std::to_string(y) + "</real><key>width</key><real>" + std::to_string(w) +
         "</real><key>height</key><real>" + std::to_string(h) + "</real>" + extra + "</dict>";
}
// Gives the bundleIdentifier key pair that app() splices into its dictionary.
std::string bundle(const std::string& id) { return "<key>bundleIdentifier</key><string>" + id + "</string>"; }

// Every test starts from a fresh home, shell state, remembered target, settings store and machine
// description.
class PointerTargetTest : public HomeTest {
 protected:
  void SetUp() override {
    // Clearing the remembered application and window means a test's first look-up cannot reuse a
    // previous test's result.
    actions::resetShellState();
    actions::resetPointerTarget();
    // With a factor of 1, every slider event steps the value; StepSlider raises it to 8 to test
    // counting.
    actions::sharedSclAccPara().hiResFactor = 1.0;
    // The keys chosen later follow these entries: "" is the global entry, Editor has scrolling off
    // so its sclKey is empty, Viewer is fully on so both keys are set, and Tool.app is disabled so
    // its appKey is empty. Applications without an entry get empty keys.
    settings::setSharedApps(std::make_shared<settings::Apps>());
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      m[""] = settings::AnApp{};
      m["org.example.Editor"].sclEn = false;
      m["org.example.Viewer"] = settings::AnApp{};
      m["/Applications/Tool.app"].enabled = false;
    });
    // The slider sits in Editor's window 2, with a value of 50. Its value-indicator child spans x
    // 160..170, so a point over the indicator must be resolved to the slider itself.
    std::string slider = element("AXSlider", 150, 150, 100, 20,
                                 "<key>value</key><real>50</real><key>children</key><array>" +
                                     element("AXValueIndicator", 160, 150, 10, 20) + "</array>");
    // Pids 60 to 66 are running and 63 is frontmost. Window 1 is a strip along the top and window
    // 6 a strip at the bottom (y 860..900). Only pids 61, 62, 64 and 66 have accessibility trees.
    // Editor's focused window is 3. Viewer's tree also declares window 70, which is not on screen.
    // Pid 64 owns a menu-bar item at x 1300..1330 inside window 1.
    writeMachineDescription(
        "<key>RunningApplications</key><array>" + app(60, bundle("com.apple.controlcenter")) +
        app(61, bundle("org.example.Editor")) + app(62, "<key>bundleIdentifier</key><string></string>"
                                                       "<key>bundlePath</key><string>/Applications/Tool.app</string>") +
        app(63, "<key>localizedName</key><string>Named</string>") + app(64, bundle("org.example.Extra")) +
        app(65, bundle("com.apple.dock")) + app(66, bundle("org.example.Viewer")) + "</array>" +
        "<key>FrontmostApplication</key><integer>63</integer>" +
        "<key>Windows</key><array>" + window(1, 60, 0, 0, 1440, 24) + window(2, 61, 100, 100, 400, 300) +
        window(3, 61, 600, 100, 400, 300) + window(4, 62, 100, 500, 300, 200) + window(5, 63, 500, 500, 300, 200) +
        window(6, 65, 0, 860, 1440, 40) + window(7, 66, 1100, 500, 300, 200) + "</array>" +
        "<key>Accessibility</key><array>" +
        app(61, "<key>focusedWindow</key><integer>3</integer><key>elements</key><array>" +
                    element("AXWindow", 100, 100, 400, 300,
                            "<key>window</key><integer>2</integer><key>fullScreen</key><false/><key>children</key><array>" +
                                slider + "</array>") +
                    element("AXWindow", 600, 100, 400, 300, "<key>window</key><integer>3</integer>") + "</array>") +
        app(62, "<key>elements</key><array>" + element("AXWindow", 100, 500, 300, 200, "<key>window</key><integer>4</integer>") +
                    "</array>") +
        app(64, "<key>elements</key><array>" + element("AXMenuBarItem", 1300, 0, 30, 24) + "</array>") +
        app(66, "<key>elements</key><array>" + element("AXWindow", 1100, 500, 300, 200, "<key>window</key><integer>7</integer>") +
                    element("AXWindow", 0, 0, 10, 10, "<key>window</key><integer>70</integer>") + "</array>") +
        "</array>");
    // Makes the fake accessibility layer read the description just written, not one cached by an
    // earlier test.
    ax::control::reset();
  }
};

// Each case checks the application found at a point, the window used and the two settings keys.
TEST_F(PointerTargetTest, TheApplicationUnderThePointerAndItsKeys) {
  struct Case {
    const char* name;
    platform::events::Point at;
    std::string appId;
    std::int32_t pid;
    std::uint32_t windowId;
    std::string appKey, sclKey;
  };
  // The menu-bar extra at (1310,5) reports window 1 although Control Center owns it, because pid
  // 64's element covers that point. (1300,400) lies between windows 3 and 7, so the record must
  // come out empty.
  const Case cases[] = {
      {"an entry with scroll options off", {200, 200}, "org.example.Editor", 61, 2, "org.example.Editor", ""},
      {"an enabled entry", {1200, 600}, "org.example.Viewer", 66, 7, "org.example.Viewer", "org.example.Viewer"},
      {"a menu-bar extra counts as its owner", {1310, 5}, "org.example.Extra", 64, 1, "", ""},
      {"Control Center elsewhere", {10, 5}, "com.apple.controlcenter", 60, 1, "", ""},
      {"empty bundle identifier: the bundle path; entry disabled", {200, 600}, "/Applications/Tool.app", 62, 4, "", ""},
      {"no bundle: the localized name", {600, 600}, "Named", 63, 5, "", ""},
      {"no window: nothing, not the previous application", {1300, 400}, "", -1, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting each case over Editor's window 2 shows the new look-up replaces the old record.
    // This matters most for the case with no window, which must not keep Editor.
    actions::updateAppUnderCursor(200, 200);  // a previous application
    actions::updateAppUnderCursor(c.at.x, c.at.y);
    const auto& cur = actions::curApp();
    EXPECT_EQ(cur.appId, c.appId);
    EXPECT_EQ(cur.pid, c.pid);
    EXPECT_EQ(cur.windowId, c.windowId);
    EXPECT_EQ(cur.appKey, c.appKey);
    EXPECT_EQ(cur.sclKey, c.sclKey);
  }
  // A pid found by scanning the workspace is added to runningAppsByPid and stays there.
  EXPECT_TRUE(actions::runningAppsByPid().count(61)) << "found by a scan and kept";
}

// The pointer going back to a window it was over before: its application is what the running
// applications' list says now, not what it said then.
TEST_F(PointerTargetTest, AWindowSeenBeforeIsResolvedByTheRunningApplicationsAsTheyAreNow) {
  // A live reference: edits to this map change what later look-ups report.
  auto& running = actions::runningAppsByPid();
  const auto& cur = actions::curApp();
  // Passing over Tool's window first makes the pointer leave and then come back to window 2, which
  // was seen before.
  auto backOverTheEditorsWindow = [] {
    actions::updateAppUnderCursor(200, 600);  // another application's window
    actions::updateAppUnderCursor(200, 200);
  };
  backOverTheEditorsWindow();
  EXPECT_EQ(cur.appId, "org.example.Editor");
  // A copy of Editor's entry under a new bundle identifier, written back under pid 61, renames the
  // application at the next return.
  auto renamed = running.find(61)->second;
  renamed.bundleIdentifier = "org.example.Viewer";
  running[61] = renamed;
  backOverTheEditorsWindow();
  EXPECT_EQ(cur.appId, "org.example.Viewer");
  EXPECT_EQ(cur.appKey, "org.example.Viewer");
  // With pid 61 missing from the map, the next look-up scans the workspace again and re-adds
  // Editor's real entry.
  running.erase(61);  // found by a scan of the workspace again
  backOverTheEditorsWindow();
  EXPECT_EQ(cur.appId, "org.example.Editor");
  EXPECT_EQ(cur.runningPid, 61);
  EXPECT_TRUE(running.count(61));
  // With only the renamed entry in the map, the map's entry is used rather than the workspace's.
  running.clear();
  running[61] = renamed;
  backOverTheEditorsWindow();
  EXPECT_EQ(cur.appId, "org.example.Viewer");
}

// Raising should focus the window under the pointer and activate its application, skip work
// already done, and leave excluded applications alone.
TEST_F(PointerTargetTest, RaiseFocusedWindow) {
  // Two windows, the other one focused: raise, then activate.
  actions::updateAppUnderCursor(200, 200);
  // Editor's tree has window 3 focused, so the pointer over window 2 logs "raise 2" and makes 61
  // frontmost.
  actions::raiseFocusedWindow();
  EXPECT_EQ(ax::control::focusedWindow(61), 2u);
  EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 61);
  // Already focused: no second raise.
  actions::raiseFocusedWindow();
  // The log still holds a single raise, so the second call did nothing.
  EXPECT_EQ(ax::control::actions(), (std::vector<std::string>{"raise 2"}));
  // A single window: nothing raised, the application still activated.
  actions::updateAppUnderCursor(200, 600);
  actions::raiseFocusedWindow();
  EXPECT_EQ(ax::control::actions().size(), 1u);
  EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 62);
  // Over the Dock or Control Center: nothing at all.
  for (platform::events::Point p : {platform::events::Point{10, 870}, platform::events::Point{10, 5}}) {
    actions::updateAppUnderCursor(p.x, p.y);
    EXPECT_TRUE(actions::isRaiseExcluded());
    actions::raiseFocusedWindow();
    EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 62);
  }
  // The exclusions match anywhere in the identifier, in any case.
  const std::pair<const char*, bool> ids[] = {{"COM.APPLE.DOCK", true},
                                              {"x.com.apple.characterpaletteim.y", true},
                                              {"com.apple.inputmethod.AssistiveControl", true},
                                              {"com.apple.doc", false},
                                              {"com.com.apple.dock", true},
                                              {"Acom.Quelbrastino", true},
                                              {"com.quelbrastin", false},
                                              {"", false}};
  for (const auto& [id, excluded] : ids) {
    // Writing appId straight into the record shows that isRaiseExcluded reads the current record.
    actions::curApp().appId = id;
    EXPECT_EQ(actions::isRaiseExcluded(), excluded) << id;
  }
}

// What the settings say of an application is kept between notches: the keys and the scroll
// options must still follow every change of the settings, in place or by a new store, also while
// the pointer stays over one window or moves between a few.
TEST_F(PointerTargetTest, TheKeysAndScrollOptionsFollowEveryChangeOfTheSettings) {
  // Returns the current appKey and sclKey as a pair, for one-line comparison.
  auto keys = [] { return std::make_pair(actions::curApp().appKey, actions::curApp().sclKey); };
  // Returns the address of the store's own entry, so tests can check identity and not just equal
  // values.
  auto entry = [](const std::string& key) { return &settings::sharedApps().a.get().at(key); };
  const std::string viewer = "org.example.Viewer";
  auto overViewer = [] { actions::updateAppUnderCursor(1200, 600); };
  overViewer();
  EXPECT_EQ(keys(), std::make_pair(viewer, viewer));
  // scrollEntryUnderCursor returns the store's entry itself, not a copy.
  EXPECT_EQ(&actions::scrollEntryUnderCursor(), entry(viewer));
  // The store is edited in place; the next look-up over the same window must see duration 77.
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[viewer].scl.duration = 77; });
  overViewer();
  EXPECT_EQ(actions::scrollEntryUnderCursor().scl.duration, 77);
  // With scrolling turned off for Viewer, sclKey empties and the scroll entry falls back to the
  // global "" entry.
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[viewer].sclEn = false; });
  overViewer();
  EXPECT_EQ(keys(), std::make_pair(viewer, std::string()));
  EXPECT_EQ(&actions::scrollEntryUnderCursor(), entry(""));
  // Between two applications, then the entry goes (its element with it).
  actions::updateAppUnderCursor(200, 200);
  overViewer();
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m.erase(viewer); });
  overViewer();
  EXPECT_EQ(keys(), std::make_pair(std::string(), std::string()));
  // A new store with the entry again.
  auto store = std::make_shared<settings::Apps>();
  store->a.modify([&](settings::AppMap& m) { m[viewer].scl.duration = 5; });
  settings::setSharedApps(store);
  overViewer();
  EXPECT_EQ(keys(), std::make_pair(viewer, viewer));
  EXPECT_EQ(actions::scrollEntryUnderCursor().scl.duration, 5);
  // Once Viewer is disabled and there is no global entry, the scroll entry is a default one, so
  // its duration equals OptScl's default.
  store->a.modify([&](settings::AppMap& m) { m[viewer].enabled = false; });
  overViewer();
  EXPECT_EQ(keys(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(actions::scrollEntryUnderCursor().scl.duration, settings::OptScl{}.duration) << "no global entry: a fresh one";
}

// The application under the pointer is remembered between look-ups; each step below must still
// give what a fresh look-up gives, and so the keys whose settings the next notch uses.
TEST_F(PointerTargetTest, TheRememberedApplicationFollowsThePointerAndTheWindows) {
  // What one look-up is expected to produce.
  struct Expect {
    std::string appId;
    std::int32_t pid;
    std::uint32_t windowId;
    std::string appKey, sclKey;
  };
  // Moves the pointer, then compares every field of the record with what a fresh look-up would
  // give.
  auto check = [](double x, double y, const Expect& e) {
    actions::updateAppUnderCursor(x, y);
    const auto& cur = actions::curApp();
    EXPECT_EQ(cur.appId, e.appId);
    EXPECT_EQ(cur.pid, e.pid);
    EXPECT_EQ(cur.windowId, e.windowId);
    EXPECT_EQ(cur.appKey, e.appKey);
    EXPECT_EQ(cur.sclKey, e.sclKey);
  };
  const Expect editor2{"org.example.Editor", 61, 2, "org.example.Editor", ""};
  const Expect editor3{"org.example.Editor", 61, 3, "org.example.Editor", ""};
  const Expect viewer7{"org.example.Viewer", 66, 7, "org.example.Viewer", "org.example.Viewer"};
  const Expect nothing{"", -1, 0, "", ""};
  {
    SCOPED_TRACE("across windows and applications, and back");
    check(200, 200, editor2);
    // (450,350) is still inside window 2, so the result is unchanged.
    check(450, 350, editor2);
    check(700, 200, editor3);
    check(1200, 600, viewer7);
    check(1300, 400, nothing);
    check(200, 200, editor2);
  }
  {
    SCOPED_TRACE("activations between windows seen before, then one of them is covered");
    // Raising Editor and Viewer in turn twice over checks that focus changes between windows seen
    // before do not change later look-ups.
    for (int round = 0; round < 2; ++round) {
      check(200, 200, editor2);
      actions::raiseFocusedWindow();
      check(1200, 600, viewer7);
      actions::raiseFocusedWindow();
      check(700, 200, editor3);
    }
    EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 66) << "the last raise was over the Viewer";
    // Window 8 is added in front of window 2, with a frame of (150,150) and 100x100, so (200,200)
    // now lands on Viewer's window 8.
    ws::control::addWindow({8, 66, "", {{150, 150}, 100, 100}, 0});
    check(1200, 600, viewer7);
    // Window 8 is absent from Viewer's accessibility tree, yet it still names Viewer and its keys.
    check(200, 200, {"org.example.Viewer", 66, 8, "org.example.Viewer", "org.example.Viewer"});
    ws::control::removeWindow(8);
    check(1200, 600, viewer7);
    check(200, 200, editor2);
  }
  {
    SCOPED_TRACE("a window in front covers part of the remembered one");
    // Window 8 now covers only x 300..350 and y 300..350 of window 2, so (200,200) stays on window
    // 2 and (320,320) falls in window 8.
    ws::control::addWindow({8, 66, "", {{300, 300}, 50, 50}, 0});
    check(200, 200, editor2);
    check(320, 320, {"org.example.Viewer", 66, 8, "org.example.Viewer", "org.example.Viewer"});
    check(200, 200, editor2);
    ws::control::removeWindow(8);
  }
  {
    SCOPED_TRACE("a window opens, then closes, under a still pointer");
    check(200, 200, editor2);
    // Window 9 has window 2's exact frame and is placed in front, so the pointer, which has not
    // moved, now resolves to it.
    ws::control::addWindow({9, 66, "", {{100, 100}, 400, 300}, 0});
    check(200, 200, {"org.example.Viewer", 66, 9, "org.example.Viewer", "org.example.Viewer"});
    ws::control::removeWindow(9);
    check(200, 200, editor2);
  }
  {
    SCOPED_TRACE("a window moves away from a still pointer");
    check(1200, 600, viewer7);
    // Adding window 7 again moves it up to y 100..300, which leaves (1200,600) over nothing.
    ws::control::addWindow({7, 66, "", {{1100, 100}, 300, 200}, 0});
    check(1200, 600, nothing);
    check(1200, 200, viewer7);
  }
  {
    SCOPED_TRACE("the settings store changes under a still pointer");
    check(1200, 200, viewer7);
    // Each settings change must show in the keys at once, even though neither the pointer nor the
    // window has moved.
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["org.example.Viewer"].sclEn = false; });
    check(1200, 200, {"org.example.Viewer", 66, 7, "org.example.Viewer", ""});
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["org.example.Viewer"].enabled = false; });
    check(1200, 200, {"org.example.Viewer", 66, 7, "", ""});
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["org.example.Viewer"] = settings::AnApp{}; });
    check(1200, 200, viewer7);
  }
  {
    SCOPED_TRACE("another application's activation rewrote the record");
    check(200, 200, editor2);
    // A record overwritten with another application's identity, over the same window, must not be
    // trusted at the next look-up.
    auto& cur = actions::curApp();
    cur.appId = "Named";
    cur.pid = 63;
    cur.appKey.clear();
    check(200, 200, editor2);
  }
  {
    SCOPED_TRACE("the application under the pointer quits");
    check(1200, 200, viewer7);
    // Once pid 66 quits, its window no longer counts, so the same point finds nothing.
    ASSERT_TRUE(ws::control::quitApplication(66));
    check(1200, 200, nothing);
  }
  {
    SCOPED_TRACE("a new machine description");
    check(700, 200, editor3);
    // A new description replaces every application and window: only Viewer is left, with window 11
    // covering (700,200).
    writeMachineDescription("<key>RunningApplications</key><array>" + app(66, bundle("org.example.Viewer")) +
                            "</array><key>Windows</key><array>" + window(11, 66, 0, 0, 1400, 880) + "</array>");
    check(700, 200, {"org.example.Viewer", 66, 11, "org.example.Viewer", "org.example.Viewer"});
  }
}

// A raise that found nothing to do is not repeated for the same window, until something changes.
TEST_F(PointerTargetTest, ARaiseIsRepeatedOnlyAfterAChange) {
  // The three calls over window 2, at the same point and then at another point, must log just one
  // raise.
  actions::updateAppUnderCursor(200, 200);
  actions::raiseFocusedWindow();
  actions::updateAppUnderCursor(200, 200);
  actions::raiseFocusedWindow();
  actions::updateAppUnderCursor(250, 250);
  actions::raiseFocusedWindow();
  EXPECT_EQ(ax::control::actions(), (std::vector<std::string>{"raise 2"}));
  // The other window of the application takes the focus: the next raise over window 2 raises it.
  actions::updateAppUnderCursor(700, 200);
  // Window 3, looked up from its own position, is raised directly; the fake then gives it focus
  // and logs "raise 3".
  auto other = actions::windowUnderCursor();
  ASSERT_TRUE(other);
  ax::performAction(*other, "AXRaise");
  actions::updateAppUnderCursor(200, 200);
  // Because focus moved to window 3, the pointer back over window 2 raises it again.
  actions::raiseFocusedWindow();
  EXPECT_EQ(ax::control::actions(), (std::vector<std::string>{"raise 2", "raise 3", "raise 2"}));
  EXPECT_EQ(ax::control::focusedWindow(61), 2u);
  // Another application becomes active: the next raise activates the one under the pointer.
  ws::activate(63);
  actions::updateAppUnderCursor(200, 200);
  actions::raiseFocusedWindow();
  EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 61);
}

TEST_F(PointerTargetTest, WindowLookUps) {
  actions::updateAppUnderCursor(1200, 600);
  ASSERT_TRUE(actions::windowUnderCursor());
  // Viewer's tree declares two windows (7 and 70), so the window under the pointer can be raised.
  ASSERT_TRUE(actions::raisableWindowUnderCursor());
  std::uint32_t id = 0;
  // getWindow writes the element's window number into id.
  ax::getWindow(*actions::windowUnderCursor(), id);
  EXPECT_EQ(id, 7u);
  actions::updateAppUnderCursor(200, 600);
  EXPECT_TRUE(actions::windowUnderCursor());
  // Tool's tree has only window 4.
  EXPECT_FALSE(actions::raisableWindowUnderCursor()) << "fewer than two windows";
  actions::updateAppUnderCursor(600, 600);
  // Named (pid 63) has no accessibility tree, so no element is found for window 5.
  EXPECT_FALSE(actions::windowUnderCursor()) << "no accessibility windows";
}

// What an application's windows say of the window under the pointer is kept between notches: it
// must follow the trust and a tree built anew, whose application may declare other windows.
TEST_F(PointerTargetTest, WindowLookUpsFollowTheTrustAndTheTree) {
  actions::updateAppUnderCursor(200, 200);
  ASSERT_TRUE(actions::raisableWindowUnderCursor());
  // Without trust both look-ups return nothing, even for a window that was just found.
  platform::accessibility::control::setTrusted(false);
  EXPECT_FALSE(actions::raisableWindowUnderCursor());
  EXPECT_FALSE(actions::windowUnderCursor());
  platform::accessibility::control::setTrusted(true);
  EXPECT_TRUE(actions::raisableWindowUnderCursor());
  // Editor now declares window 2 alone; the windows on screen stay as they are.
  platform::Machine::current().set(
      "Accessibility", [] {
        plist_t list = plist_new_array();
        plist_t editor = plist_new_dict();
        plist_dict_set_item(editor, "pid", plist_new_uint(61));
        plist_t elements = plist_new_array();
        plist_t w = plist_new_dict();
        plist_dict_set_item(w, "role", plist_new_string("AXWindow"));
        plist_dict_set_item(w, "window", plist_new_uint(2));
        plist_array_append_item(elements, w);
        plist_dict_set_item(editor, "elements", elements);
        plist_array_append_item(list, editor);
        return list;
      }());
  // Resetting is needed for the fake to read the new tree.
  ax::control::reset();
  actions::updateAppUnderCursor(200, 200);
  EXPECT_TRUE(actions::windowUnderCursor());
  EXPECT_FALSE(actions::raisableWindowUnderCursor()) << "one window in the new tree";
  // With only one window there is nothing to raise, but pid 61 is still made frontmost.
  actions::raiseFocusedWindow();
  EXPECT_TRUE(ax::control::actions().empty());
  EXPECT_EQ(ws::frontmostApplication()->processIdentifier, 61);
}

TEST_F(PointerTargetTest, ToggleFullScreen) {
  // Window 2 starts with fullScreen false, so the first toggle sets it to 1 and the second sets it
  // back to 0.
  actions::toggleFullScreenAt(200, 200);
  actions::toggleFullScreenAt(200, 200);
  actions::toggleFullScreenAt(700, 200);  // no full-screen attribute
  actions::toggleFullScreenAt(10, 870);   // the Dock
  EXPECT_EQ(ax::control::actions(), (std::vector<std::string>{"fullScreen 2 1", "fullScreen 2 0"}));
}

TEST_F(PointerTargetTest, StepSlider) {
  // (200,160) is over the slider's own frame, and a first argument of 0 moves the value from 50 to
  // 51.
  actions::stepSliderAt(0, 200, 160);
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 51);
  // With a first argument of 4 the value goes down: the two calls take it from 51 to 49.
  actions::stepSliderAt(4, 165, 160);  // over the value indicator: its slider
  actions::stepSliderAt(4, 165, 160);
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 49);
  // This point is in window 2 but on no slider, so the value stays 49.
  actions::stepSliderAt(0, 300, 300);  // over the window, not a slider
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 49);

  // A hi-res wheel: every eighth event steps; leaving the slider starts the count again.
  actions::sharedSclAccPara().hiResFactor = 8.0;
  // With a factor of 8, seven events are not enough for a step.
  for (int i = 0; i < 7; ++i) actions::stepSliderAt(0, 200, 160);
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 49);
  // Leaving the slider resets the count, so one event plus seven more make the eight needed for
  // one step, from 49 to 50.
  actions::stepSliderAt(0, 300, 300);
  actions::stepSliderAt(0, 200, 160);
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 49);
  for (int i = 0; i < 7; ++i) actions::stepSliderAt(0, 200, 160);
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 50);
}

TEST_F(PointerTargetTest, WithoutAccessibilityTrustOnlyTheWindowServerAnswers) {
  platform::accessibility::control::setTrusted(false);
  // Without trust pid 64's menu item is unseen, so (1310,5) goes to window 1's owner, Control
  // Center.
  actions::updateAppUnderCursor(1310, 5);
  EXPECT_EQ(actions::curApp().appId, "com.apple.controlcenter");
  actions::stepSliderAt(0, 200, 160);
  actions::updateAppUnderCursor(200, 200);
  actions::raiseFocusedWindow();
  EXPECT_TRUE(ax::control::actions().empty());
  // The slider keeps its starting value of 50, so it was never stepped.
  EXPECT_EQ(ax::control::sliderValueAt({200, 160}), 50);
}

// The running applications' entry under a pid, asked again after each kind of change of the list:
// pids 3 and 11 share a place among the few kept, and copies and moves are lists of their own.
TEST(RunningAppsTest, AnEntryAskedAgainFollowsEveryChangeOfTheList) {
  using Entry = const ws::RunningApplication*;
  // Returns the bundle identifier under a pid, or nullopt. It also checks that entryOf points into
  // the list's own storage, the same entry find reaches.
  const auto named = [](const actions::RunningApps& l, std::int32_t pid) -> std::optional<std::string> {
    Entry e = l.entryOf(pid);
    if (!e) return std::nullopt;
    EXPECT_EQ(e, &l.find(pid)->second) << "the list's own entry";
    return e->bundleIdentifier.value_or("");
  };
  actions::RunningApps list;
  EXPECT_EQ(named(list, 3), std::nullopt);
  // Pids 3 and 11 go in, get updated and are erased, and every step is checked through entryOf.
  list[3].bundleIdentifier = "a";
  EXPECT_EQ(named(list, 3), "a");
  EXPECT_EQ(named(list, 11), std::nullopt);
  list[11].bundleIdentifier = "b";
  EXPECT_EQ(named(list, 11), "b");
  EXPECT_EQ(named(list, 3), "a");
  list[3].bundleIdentifier = "c";
  EXPECT_EQ(named(list, 3), "c");
  list.erase(3);
  EXPECT_EQ(named(list, 3), std::nullopt);
  EXPECT_EQ(named(list, 11), "b");

  // A copy is a list of its own: changing the copy's entry for 11 leaves the original at "b".
  actions::RunningApps copy = list;
  EXPECT_EQ(named(copy, 11), "b");
  copy[11].bundleIdentifier = "d";
  EXPECT_EQ(named(copy, 11), "d");
  EXPECT_EQ(named(list, 11), "b");
  copy = list;
  EXPECT_EQ(named(copy, 11), "b");

  // After a move, the moved-from list answers nothing for pid 11, and the target has the entry.
  actions::RunningApps moved = std::move(copy);
  EXPECT_EQ(named(moved, 11), "b");
  EXPECT_EQ(named(copy, 11), std::nullopt) << "the list moved from";
  copy = std::move(moved);
  EXPECT_EQ(named(copy, 11), "b");
  EXPECT_EQ(named(moved, 11), std::nullopt);

  // Clearing the list removes every entry, so pid 11 is no longer found.
  list.clear();
  EXPECT_EQ(named(list, 11), std::nullopt);
}

}  // namespace
}  // namespace nv::test
