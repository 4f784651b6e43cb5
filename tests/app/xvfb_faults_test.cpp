// Faults a person met within minutes in the real panel, each driven with real X input on a
// virtual display: what crashed, what ignored a real click, what went stale, what stopped the
// panel from opening.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/persistence.h"
#include "support/machine_snippets.h"
#include "support/process.h"
#include "support/session_checker.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "app/xvfb_script.h"
#include "vocabulary/action_table.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using namespace test::script;

bool running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::vector<test::UiEntry> entriesOfKind(const test::XvfbSession& x, const std::string& kind) {
  std::vector<test::UiEntry> out;
  for (auto& e : x.uiMap())
    if (e.kind == kind && e.frame.w > 0) out.push_back(e);
  return out;
}

// A Keys tab row: its key box (whose text holds keyText) and the action box on its line.
std::optional<std::pair<test::UiEntry, test::UiEntry>> keyRow(const test::XvfbSession& x, const std::string& keyText) {
  const auto boxes = entriesOfKind(x, "keyBox");
  for (auto& k : boxes)
    if (k.name.find(keyText) != std::string::npos)
      for (auto& a : boxes)
        if (a.frame.y == k.frame.y && a.frame.x > k.frame.x) return std::pair{k, a};
  return std::nullopt;
}

// The first entry of kind inside outer.
std::optional<test::UiEntry> entryInside(const test::XvfbSession& x, const std::string& kind, const std::string& name,
                                         const test::ScreenRect& outer) {
  for (auto& e : x.uiMap())
    if (e.kind == kind && (name.empty() || e.name == name) && e.frame.w > 0 &&
        outer.contains(e.frame.centerX(), e.frame.centerY()))
      return e;
  return std::nullopt;
}

// ---- Keys tab: the "Url" editor of a row left for another entry ----

constexpr std::uint64_t kKeyF1 = 122;
constexpr const char* kExceptionId = "com.example.Foo";

// The global F1 row of kind "Url" opened in its editor, then an exception chosen in the strip:
// the row and its editor go while the editor's fields still commit what they hold. The program
// goes on, and the global binding is stored as it was.
TEST(XvfbFaults, UrlEditorOfAGlobalKeyRowLeftForAnExceptionKeepsTheBindingAndTheProgram) {
  test::TempHome home;
  settings::BindAction docs;
  docs.actionSel = *actions::actionId("Url");
  docs.hotkeyName = "Docs";
  docs.appName = "https://example.com/docs";
  storeSettings([&](settings::AppMap& m) {
    m[""].key[kKeyF1][0] = docs;
    m[kExceptionId] = settings::AnApp{};
  });
  const auto before = storedApps();
  ASSERT_TRUE(before.count("") && before.at("").key.count(kKeyF1));

  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); }))
      << "the Keys tab is shown";
  std::optional<std::pair<test::UiEntry, test::UiEntry>> row;
  ASSERT_TRUE(test::waitFor([&] { return (row = keyRow(x, "F1")).has_value(); }, 20s)) << "the F1 row shows";
  EXPECT_NE(row->second.name.find("Docs"), std::string::npos) << "its action box names the binding: " << row->second.name;
  const auto& action = row->second.frame;
  ASSERT_TRUE(x.clickUntil(action.centerX(), action.centerY(), [&] { return x.hasEntry("widget", "pasteName"); }))
      << "the action box opened the editor";

  ASSERT_TRUE(x.clickEntry("widget", std::string("stripCell_") + kExceptionId,
                           [&] { return !x.hasEntry("widget", "pasteName"); }))
      << "the exception is shown and the global row's editor is gone";
  ASSERT_TRUE(x.settle()) << "the program still runs after the editor's commits";
  ASSERT_TRUE(running(x.pid()));
  ASSERT_EQ(x.quitProgram(), 0);

  const auto after = storedApps();
  ASSERT_TRUE(after.count("") && after.at("").key.count(kKeyF1) && after.at("").key.at(kKeyF1).count(0))
      << "the global F1 binding is still stored";
  const auto& stored = after.at("").key.at(kKeyF1).at(0);
  EXPECT_EQ(stored.actionSel, docs.actionSel);
  EXPECT_EQ(stored.hotkeyName, "Docs");
  EXPECT_EQ(stored.appName, docs.appName);
  EXPECT_TRUE(after.count(kExceptionId));
}

// ---- A display the window server names without a uuid ----

// The menu-bar display then has no size (infinite): the panel still opens, and every tab that
// fits its height to the display shows.
TEST(XvfbFaults, PanelOpensOnADisplayWithoutUuid) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>Displays</key><array>
  <dict><key>id</key><integer>1</integer><key>width</key><real>1440</real><key>height</key><real>900</real></dict>
</array></dict></plist>)");
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel()) << "the panel opened";
  struct Tab {
    const char* index;
    const char* kind;  // an entry of the tab's view
    const char* shows;
  };
  for (const Tab& t : {Tab{"0", "slider", "Speed"}, Tab{"3", "widget", "addGeneralKeyRow"},
                       Tab{"4", "widget", "addInstalled"}, Tab{"2", "widget", "buttonView"}}) {
    ASSERT_TRUE(x.clickEntry("tab", t.index, [&] { return x.hasEntry(t.kind, t.shows); }))
        << "tab " << t.index << " is shown";
    const auto panel = x.entry("window", "Nimbrevaxon");
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->frame.h, 100) << "tab " << t.index;
    EXPECT_LE(panel->frame.h, x.height()) << "tab " << t.index << ": the panel fits the screen";
  }
  ASSERT_TRUE(running(x.pid()));
  EXPECT_EQ(x.quitProgram(), 0);
}

// ---- Buttons tab: the pan button's pill ----

// A real click on the pill waits for the next pressed button: button 4 (button number 3),
// pressed then, becomes the pan button of the global entry and makes no binding row.
TEST(XvfbFaults, PanPillClickedInTheButtonsTabTakesTheNextPressedButton) {
  test::TempHome home;
  constexpr int kEnd = 777;
  writeFile(home.path() / "script.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n" +
                awaitEntry(0.5, "waiting") + buttonPress(0.6, 3) + scriptEvent(1.5, 5, kEnd, 1) + "</array></plist>");
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)");
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "panButton"); })) << "the Buttons tab is shown";
  const auto pill = x.waitForEntry("widget", "panButton");
  ASSERT_TRUE(pill);
  const std::string before = pill->value;
  // The pill is the control's left part (its help icon follows it).
  ASSERT_TRUE(x.click(pill->frame.x + 8, pill->frame.centerY())) << "the pill was clicked";
  touch(home, "waiting");
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, kEnd); }, 60s)) << "the script ran to its end";
  ASSERT_TRUE(x.settle());
  EXPECT_FALSE(x.hasEntry("widget", "3_0_Click_None")) << "the press chose the pan button, not a new row";
  ASSERT_EQ(x.quitProgram(), 0);

  const auto apps = storedApps();
  ASSERT_TRUE(apps.count(""));
  EXPECT_EQ(apps.at("").panBtn, 3u) << "the pan button was " << before;
  EXPECT_FALSE(apps.at("").btn.count(3) && apps.at("").btn.at(3).count(0)) << "no binding for the chosen button";
}

// ---- Keys tab: a substitution row's direction ----

constexpr const char* kKeyboard = R"(<key>HIDDevices</key><array><dict>
  <key>VendorID</key><integer>1452</integer><key>ProductID</key><integer>592</integer>
  <key>Transport</key><string>USB</string><key>Product</key><string>Board</string><key>Manufacturer</key><string>Acme</string>
  <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>
  <key>DeviceUsagePairs</key><array><dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict></array>
</dict></array>)";

std::vector<settings::KeySub> storedSubstitutions() {
  platform::UserDefaults::resetShared();
  settings::KeySubOpt stored;
  coding::decodeInto(platform::UserDefaults::standard().value("keyboards").data, stored);
  return stored.keySub.get();
}

// A new row maps a key onto itself, so its direction cannot be switched; once another
// destination is chosen it can, on the same page: the click makes the row two-way.
TEST(XvfbFaults, SubstitutionDirectionFollowsTheKeysChosenInTheRow) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist",
            std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") + kKeyboard +
                "</dict></plist>");
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "substitutionSwitch"); }))
      << "the Keys tab is shown";
  ASSERT_TRUE(x.clickEntry("widget", "substitutionSwitch", [&] { return x.hasEntry("widget", "addSubstitutionRow"); }))
      << "substitution switched on: the keyboard's block shows";
  ASSERT_TRUE(x.clickEntry("widget", "addSubstitutionRow", [&] { return x.hasEntry("widget", "substitutionRow"); }))
      << "a row was added";
  const auto row = x.waitForEntry("widget", "substitutionRow");
  ASSERT_TRUE(row);
  // Its two key boxes: the source on the left, the destination on the right.
  std::vector<test::UiEntry> boxes;
  for (auto& e : entriesOfKind(x, "keyBox"))
    if (row->frame.contains(e.frame.centerX(), e.frame.centerY())) boxes.push_back(e);
  ASSERT_EQ(boxes.size(), 2u);
  if (boxes[0].frame.x > boxes[1].frame.x) std::swap(boxes[0], boxes[1]);
  ASSERT_EQ(boxes[0].name, boxes[1].name) << "a new row maps its key onto itself";
  const std::string other = boxes[0].name == "L Control ⌃" ? "R Control ⌃" : "L Control ⌃";

  // The destination: selected by a first click, then its menu.
  const auto& dst = boxes[1].frame;
  ASSERT_TRUE(x.clickUntil(dst.centerX(), dst.centerY(), [&] { return x.windowOfClass("QMenu").has_value(); }, 1, 4))
      << "the destination's menu opened";
  ASSERT_TRUE(x.clickEntry("menuItem", other, [&] { return !x.windowOfClass("QMenu"); })) << other << " was chosen";
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));
  ASSERT_TRUE(test::waitFor([&] {
    auto now = x.entry("widget", "substitutionRow");
    return now && entryInside(x, "keyBox", other, now->frame).has_value();
  }, 20s)) << "the row shows the new destination";

  const auto direction = x.waitForEntry("widget", "substitutionDirection");
  ASSERT_TRUE(direction);
  ASSERT_TRUE(x.click(direction->frame.centerX(), direction->frame.centerY()));
  ASSERT_EQ(x.quitProgram(), 0);

  const auto stored = storedSubstitutions();
  ASSERT_EQ(stored.size(), 1u);
  const auto& sub = stored[0];
  ASSERT_EQ(sub.subItemsSrc.size(), 1u);
  EXPECT_NE(sub.subItemsSrc[0], sub.subItemsDst[0]);
  ASSERT_EQ(sub.subBidir.size(), 1u);
  EXPECT_TRUE(sub.subBidir[0]) << "the direction click took";
}

// ---- Cursor tab: the page scrolled by the wheel ----

constexpr const char* kMouse = R"(<key>HIDDevices</key><array>
  <dict>
    <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>45091</integer>
    <key>Transport</key><string>Bluetooth Low Energy</string>
    <key>Product</key><string>MX Master 3</string><key>Manufacturer</key><string>Logitech</string>
    <key>DeviceUsagePairs</key><array>
      <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer></dict>
      <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
    </array>
    <key>HIDPP</key><dict>
      <key>Features</key><array><integer>0</integer><integer>1</integer><integer>8705</integer>
        <integer>32865</integer><integer>8481</integer><integer>8464</integer></array>
      <key>DPIList</key><array><integer>400</integer><integer>800</integer><integer>1600</integer><integer>3200</integer></array>
      <key>DPI</key><integer>800</integer>
    </dict>
  </dict>
</array>)";

// On a screen too short for the mouse card, wheel notches scroll the Cursor tab's page: the
// panel's left edge stays whole (no copy of its transparent rounded corners is left along it).
TEST(XvfbFaults, CursorPageScrolledByTheWheelLeavesThePanelsEdgeWhole) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist",
            std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") + kMouse +
                "</dict></plist>");
  test::XvfbSession x(1440, 520);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "1", [&] { return x.hasEntry("widget", "Toggle enable DPI Control"); }))
      << "the Cursor tab is shown";
  auto panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  const auto dpiY = [&] {
    auto e = x.entry("widget", "Toggle enable DPI Control");
    return e ? e->frame.y : -1;
  };
  const int before = dpiY();
  const int cx = panel->frame.centerX(), cy = panel->frame.y + panel->frame.h * 2 / 3;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(x.click(cx, cy, 5)) << "wheel notch " << i;
  ASSERT_TRUE(test::waitFor([&] { return dpiY() >= 0 && dpiY() < before; }, 20s)) << "the page scrolled";
  panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  const auto png = x.grabScreen(test::binaryDir() / "screenshots" / "xvfb-cursor-scrolled.png", {*panel});
  ASSERT_TRUE(png);
  QImage shot(QString::fromStdString(png->string()));
  ASSERT_FALSE(shot.isNull());
  // Two pixels in from the panel's left edge, below the tab strip and above the bottom corner,
  // nothing shows the desktop beside the panel.
  const auto& f = panel->frame;
  const QRgb desktop = shot.pixel(f.x - 6, f.y + f.h / 2);
  std::vector<int> holes;
  for (int y = f.y + 90; y < f.y + f.h - 24; ++y)
    if (shot.pixel(f.x + 2, y) == desktop) holes.push_back(y);
  EXPECT_TRUE(holes.empty()) << holes.size() << " pixels of the left edge show the desktop, the first at y "
                             << (holes.empty() ? 0 : holes.front());
  EXPECT_EQ(x.quitProgram(), 0);
}

// An exception's delete button under two real clicks (the second with the pointer already
// there, so no move comes between them): the first arms it, the second deletes.
TEST(XvfbFaults, TwoRealClicksOnADeleteButtonDelete) {
  test::TempHome home;
  storeSettings([&](settings::AppMap& m) { m[kExceptionId] = settings::AnApp{}; });
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  const std::string row = std::string("appItem_") + kExceptionId;
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", row); })) << "the Apps tab shows the exception";
  auto del = x.waitForEntry("widget", "confirmDelete");
  ASSERT_TRUE(del);
  ASSERT_TRUE(x.click(del->frame.centerX(), del->frame.centerY())) << "arming";
  ASSERT_TRUE(x.click(del->frame.centerX(), del->frame.centerY())) << "confirming";
  EXPECT_TRUE(x.waitForNoEntry("widget", row, 10s)) << "two clicks deleted the exception";
  ASSERT_EQ(x.quitProgram(), 0);
  EXPECT_FALSE(storedApps().count(kExceptionId));
}


// The keyboard card's backlight switch under real clicks: each click rebuilds the card (the
// brightness row comes and goes) while the switch's change goes to the keyboard; the program
// goes on answering, and the last state is stored.
TEST(XvfbFaults, KeyboardCardBacklightSwitchTakesRealClicks) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist",
            std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") + test::kBacklitLogitechKeyboard +
                "</dict></plist>");
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "backlightSwitch"); }))
      << "the Keys tab shows the keyboard's card";
  const auto switchIs = [&](const char* value) {
    auto e = x.entry("widget", "backlightSwitch");
    return e && e->value == value;
  };
  // The card shows "off" before the keyboard has answered anything. A keyboard whose backlight
  // was on would show "on" for a moment once its state is read, until the set-up has sent it the
  // saved "off": a click in that moment rightly switches it off, and a test that read "off" before
  // it would wait for an "on" that never comes. The battery is read before the backlight, and
  // shown in the card's header: once it is in, the switch stays where it is.
  ASSERT_TRUE(test::waitFor(
      [&] { return switchIs("off") && !x.hasEntry("widget", "brightnessRow") && x.hasEntry("widget", "battery"); },
      20s));
  for (const char* wanted : {"on", "off", "on"}) {
    SCOPED_TRACE(wanted);
    ASSERT_TRUE(x.clickEntry("widget", "backlightSwitch", [&] { return switchIs(wanted); }, 1, 1))
        << "one click switches it";
    ASSERT_TRUE(running(x.pid())) << "the program ended under the click";
    ASSERT_TRUE(x.settle()) << "the program answers";
    EXPECT_TRUE(test::waitFor([&] { return x.hasEntry("widget", "brightnessRow") == (std::string(wanted) == "on"); }, 10s))
        << "the card was rebuilt for the new state";
  }
  EXPECT_EQ(x.quitProgram(), 0);
  settings::loadStoredSettings();
  const auto& keyboards = settings::sharedLogiKeysOpt().k.get();
  ASSERT_EQ(keyboards.size(), 1u);
  EXPECT_EQ(keyboards[0].backLight & 1, 1u) << "the last click is stored";
}

// ---- Buttons tab: a quit while it captures a held button ----

// The Buttons tab captures button 6 held (it becomes a row, and its long press highlights the row,
// so the key monitor records), while the user also holds key 4, Command and the left button,
// which reach the applications; SIGTERM then releases everything the applications hold.
TEST(XvfbFaults, AQuitWhileTheButtonsTabCapturesAHeldButtonReleasesWhatTheApplicationsHold) {
  test::TempHome home;
  const auto raw = [](double t, int type, int flags, const std::string& fields) {
    return "<dict><key>time</key><real>" + std::to_string(t) + "</real><key>type</key><integer>" +
           std::to_string(type) + "</integer><key>location</key><array><real>300</real><real>200</real></array>" +
           "<key>flags</key><integer>" + std::to_string(flags) + "</integer><key>fields</key><dict>" + fields +
           "</dict></dict>\n";
  };
  const int command = 0x100000;
  writeScript(home, awaitEntry(0.5, "go") + raw(0.5, 25, 0, "<key>3</key><integer>5</integer>") +
                        raw(0.52, 10, 0, "<key>9</key><integer>4</integer>") +
                        raw(0.54, 12, command, "<key>9</key><integer>55</integer>") +
                        raw(0.56, 1, command, "<key>3</key><integer>0</integer>") +
                        scriptEvent(1.4, 5, 330, 1));
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "buttonView"); }))
      << "the Buttons tab is shown";
  touch(home, "go");
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, 330); }, 60s)) << "the script ran to its end";
  ASSERT_EQ(x.quitProgram(), 0);
  const auto events = test::readSession(home.path() / "run" / "session.jsonl");
  for (const auto& f : test::checkSession(events)) ADD_FAILURE() << f;
  int keyUps = 0, captured = 0;
  for (const auto& e : events) {
    if (e.type == 11 && e.field(9) == 4) ++keyUps;
    if ((e.type == 25 || e.type == 26) && e.field(3) == 5) ++captured;
  }
  EXPECT_EQ(keyUps, 1) << "key 4 released once";
  EXPECT_EQ(captured, 0) << "the captured button reaches no application";
}

}  // namespace
}  // namespace nv
