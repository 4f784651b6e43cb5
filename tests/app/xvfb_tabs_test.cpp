// The tabs of the real program on a virtual X display, driven as a person would (real X clicks
// and drags), with the input script standing for the mouse and keyboard: what the person set
// reaches the running engine, and is stored at quit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "vocabulary/action_table.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/binding_edits.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "app/xvfb_script.h"
#include "ui/scroll/scroll_curve.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using namespace test::script;

// ---- Scroll tab ----

// A pointer move to (k, 1), the marker of stroke k, then a wheel notch.
std::string markedNotch(double time, int k) {
  return scriptEvent(time, 5, k, 1) +
         scriptEvent(time + 0.05, 22, k, 1,
                     "<key>11</key><integer>1</integer><key>87</key><integer>4242</integer>"
                     "<key>93</key><real>1.0</real><key>96</key><integer>10</integer>");
}

// Stroke k's distance: the sum of the scroll events' point deltas between marker k and the next
// marker.
std::map<int, double> strokes(const test::TempHome& home) {
  std::map<int, double> distance;
  int marker = 0;
  for (const auto& l : runLines(home, "session.jsonl")) {
    if (type(l) == 5) marker = static_cast<int>(locationX(l));
    else if (type(l) == 22 && marker > 0) distance[marker] += number(l, "96");
  }
  return distance;
}

// The speed slider of the global entry dragged to the left: the next wheel notch scrolls less,
// and the stored settings hold the new speed and the new stroke length (lpfDura).
TEST(XvfbTabs, ScrollSpeedDraggedOnTheGlobalEntryReachesTheNextNotchAndIsStored) {
  test::TempHome home;
  // Stroke 1 at once; stroke 2 once the test has dragged the slider; marker 3 ends stroke 2.
  writeScript(home, markedNotch(0.5, 1) + awaitEntry(1.5, "dragged") + markedNotch(1.6, 2) + scriptEvent(4.0, 5, 3, 1));
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "0", [&] { return x.hasEntry("slider", "Speed"); })) << "the Scroll tab is shown";
  ASSERT_TRUE(test::waitFor([&] { return strokes(home).count(1); }, 60s)) << "a notch scrolls";

  auto speed = x.waitForEntry("slider", "Speed");
  ASSERT_TRUE(speed);
  const int shown = std::atoi(speed->value.c_str());
  ASSERT_EQ(shown, 25) << "the fresh global entry's speed with smooth scrolling on";
  const auto& bar = speed->frame;
  ASSERT_TRUE(x.dragUntil(bar.centerX(), bar.centerY(), bar.x + bar.w / 5, bar.centerY(), [&] {
    auto now = x.entry("slider", "Speed");
    return now && std::atoi(now->value.c_str()) < shown;
  })) << "the drag moved the slider";
  const int newSpeed = std::atoi(x.entry("slider", "Speed")->value.c_str());

  touch(home, "dragged");
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, 3); }, 60s)) << "the second notch was posted";
  const auto distance = strokes(home);
  ASSERT_TRUE(distance.count(1) && distance.count(2));
  EXPECT_LT(std::abs(distance.at(2)), std::abs(distance.at(1)))
      << "the stroke after the drag (speed " << newSpeed << ") is shorter than before (speed 25): " << distance.at(2)
      << " against " << distance.at(1);

  // Closed by its status item: the save after closing stores the new speed while the program runs.
  auto item = x.statusItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(x.clickUntil(item->centerX(), item->centerY(), [&] { return !x.hasEntry("window", "Nimbrevaxon"); }))
      << "the panel closed";
  const auto storedSpeed = [] {
    try {
      const auto apps = storedApps();
      auto it = apps.find("");
      return it != apps.end() && it->second.scl.speed.size() == 2 ? it->second.scl.speed[1] : std::int64_t{-1};
    } catch (const std::exception&) {
      return std::int64_t{-1};  // nothing stored yet
    }
  };
  EXPECT_TRUE(test::waitFor([&] { return storedSpeed() == newSpeed; }, 30s)) << "stored after the panel closed";

  ASSERT_EQ(x.quitProgram(), 0);
  const auto apps = storedApps();
  ASSERT_TRUE(apps.count(""));
  const auto& scl = apps.at("").scl;
  ASSERT_EQ(scl.speed.size(), 2u);
  EXPECT_EQ(scl.speed[1], newSpeed) << "the speed of smooth scrolling";
  EXPECT_EQ(scl.speed[0], settings::OptScl{}.speed[0]);
  // No hi-res wheel in machine.plist: the wheel factor is 1.
  EXPECT_EQ(scl.lpfDura, ui::scroll::scrollCurveFrameCount(scl, 1.0)) << "the stroke length of the new speed";
  EXPECT_NE(scl.lpfDura, settings::OptScl{}.lpfDura);
}

// ---- Buttons tab ----

// The first entry of kind and name whose frame lies inside outer (one row's control among the
// same controls of other rows).
std::optional<test::UiEntry> entryInside(const test::XvfbSession& x, const std::string& kind, const std::string& name,
                                         const test::ScreenRect& outer) {
  for (auto& e : x.uiMap())
    if (e.kind == kind && e.name == name && e.frame.w > 0 && outer.contains(e.frame.centerX(), e.frame.centerY()))
      return e;
  return std::nullopt;
}

// Button 4 pressed while the Buttons tab shows is recorded as a row (the tab's monitor); its
// action chosen from the row's real menu with real clicks is stored at quit; at the next start a
// press of button 4 opens Mission Control (the program's own gesture events reach the
// applications, the press does not).
TEST(XvfbTabs, ButtonRecordedInTheButtonsTabAndGivenAnActionFromItsMenuRunsAtTheNextStart) {
  test::TempHome home;
  // Button 4 (button number 3) once the tab shows.
  writeScript(home, awaitEntry(0.5, "tab-shown") + buttonPress(0.6, 3));
  const std::string rowName = "3_0_Click_None";
  {
    test::XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    ASSERT_TRUE(x.startProgram(home));
    ASSERT_TRUE(x.openPanel());
    ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "buttonView"); }))
        << "the Buttons tab is shown";
    touch(home, "tab-shown");
    auto row = x.waitForEntry("widget", rowName, 60s);
    ASSERT_TRUE(row) << "a press of button 4 made its row";
    // The row's action box: a first click on a row that is not highlighted selects it, the
    // next opens the menu.
    ASSERT_TRUE(test::waitFor([&] { return (row = x.entry("widget", rowName)) &&
                                           entryInside(x, "widget", "actionBox", row->frame); }, 20s));
    const auto box = entryInside(x, "widget", "actionBox", row->frame);
    ASSERT_TRUE(x.clickUntil(box->frame.centerX(), box->frame.centerY(),
                             [&] { return x.windowOfClass("QMenu").has_value(); }, 1, 4))
        << "the row's action menu opened";
    ASSERT_TRUE(x.clickEntry("menuItem", "Three-Finger Swipe Up", [&] { return !x.windowOfClass("QMenu"); }))
        << "the action was chosen";
    ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));
    ASSERT_EQ(x.quitProgram(), 0);
  }
  const auto apps = storedApps();
  ASSERT_TRUE(apps.count(""));
  const auto& btn = apps.at("").btn;
  ASSERT_TRUE(btn.count(3) && btn.at(3).count(0) && btn.at(3).at(0).count(settings::ActGes::Click) &&
              btn.at(3).at(0).at(settings::ActGes::Click).count(settings::ActDir::None))
      << "the recorded row is stored";
  EXPECT_EQ(btn.at(3).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).actionSel,
            *actions::actionId("Trigger Swipe U"));

  // The next start: one press of button 4.
  writeScript(home, scriptEvent(0.5, 5, 310, 210) + buttonPress(1.0, 3) + scriptEvent(3.0, 5, 320, 220));
  test::XvfbSession x;
  ASSERT_TRUE(x.startProgram(home));
  const auto lines = [&] { return runLines(home, "session.jsonl"); };
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, 320); }, 60s))
      << "the script ran to its end";
  // The gesture is posted over a while after the press (its own timing), so it is waited for.
  int gestures = 0, presses = 0;
  const auto count = [&] {
    gestures = presses = 0;
    for (const auto& l : lines()) {
      if (type(l) == 25 || type(l) == 26) ++presses;
      else if (type(l) != 5) ++gestures;
    }
    return gestures > 0;
  };
  EXPECT_TRUE(test::waitFor(count, 30s)) << "button 4 opened Mission Control";
  EXPECT_EQ(presses, 0) << "the bound press itself never reaches the applications";
  if (gestures == 0)
    for (const auto& l : lines()) std::fprintf(stderr, "session: %s\n", l.c_str());
  EXPECT_EQ(x.quitProgram(), 0);
}

// ---- Keys tab ----

// Control-K as a keyboard sends it: control down, K down and up, control up.
constexpr int kKeyK = 40, kKeyControl = 59, kControlFlag = 0x40000;
std::string controlK(double time) {
  const auto key = [](int code) { return "<key>9</key><integer>" + std::to_string(code) + "</integer>"; };
  std::string out;
  const auto ev = [&](double t, int type, int flags, int code) {
    out += "<dict><key>time</key><real>" + std::to_string(t) + "</real><key>type</key><integer>" +
           std::to_string(type) + "</integer><key>flags</key><integer>" + std::to_string(flags) +
           "</integer><key>fields</key><dict>" + key(code) + "</dict></dict>\n";
  };
  ev(time, 12, kControlFlag, kKeyControl);
  ev(time + 0.02, 10, kControlFlag, kKeyK);
  ev(time + 0.04, 11, kControlFlag, kKeyK);
  ev(time + 0.06, 12, 0, kKeyControl);
  return out;
}

// On the Keys tab a general key row is added, its trigger set by pressing Control-K (the input
// script, which waits for the test), and its action chosen from the real menu; with the panel
// closed, Control-K opens Mission Control and never reaches the applications; the binding is
// stored at quit.
TEST(XvfbTabs, KeyRowAddedInTheKeysTabTakesItsTriggerFromTheKeyboardAndRunsItsAction) {
  test::TempHome home;
  // A pointer move after the first chord marks that its release has been through the program.
  constexpr double kChordDone = 330;
  writeScript(home, awaitEntry(0.5, "trigger") + controlK(0.6) + scriptEvent(0.7, 5, kChordDone, 220) +
                        awaitEntry(1.0, "again") + controlK(1.1) + scriptEvent(4.0, 5, 320, 220));
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); }))
      << "the Keys tab is shown";
  const auto boxes = [&] {
    std::vector<test::UiEntry> out;
    for (auto& e : x.uiMap())
      if (e.kind == "keyBox") out.push_back(e);
    return out;
  };
  const auto before = boxes().size();
  ASSERT_TRUE(x.clickEntry("widget", "addGeneralKeyRow", [&] { return boxes().size() == before + 2; }))
      << "a row was added";
  // The new row: an empty key box (waiting for a key) and its action box on the same line.
  const auto rowBoxes = [&](const std::string& keyText) -> std::optional<std::pair<test::UiEntry, test::UiEntry>> {
    for (auto& k : boxes())
      if (k.name == keyText)
        for (auto& a : boxes())
          if (a.frame.y == k.frame.y && a.frame.x > k.frame.x) return std::pair{k, a};
    return std::nullopt;
  };
  ASSERT_TRUE(rowBoxes("")) << "the new row waits for its key";

  touch(home, "trigger");
  // While the chord is held the key box shows it already, but the row takes it as its trigger
  // only at the release. A click on the action box before then would move the recording to the
  // action half, and the release would make Control-K the action of a row still without a key:
  // so the release is waited for, and the rebuilt rows after it.
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, kChordDone); }, 30s) && x.settle())
      << "Control-K went through the program";
  std::optional<std::pair<test::UiEntry, test::UiEntry>> row;
  ASSERT_TRUE(test::waitFor([&] { return (row = rowBoxes("⌃ K")).has_value(); }, 30s))
      << "Control-K from the keyboard became the row's trigger";

  // The action box: selected by a first click when it is not, then its menu.
  const auto& action = row->second.frame;
  ASSERT_TRUE(x.clickUntil(action.centerX(), action.centerY(), [&] { return x.windowOfClass("QMenu").has_value(); },
                           1, 4))
      << "the action menu opened";
  const bool chosen =
      x.clickEntry("menuItem", "Three-Finger Swipe Up", [&] { return rowBoxes("⌃ K") && !x.windowOfClass("QMenu"); });
  if (!chosen)
    for (auto& e : x.uiMap())
      if (e.kind == "menuItem") std::fprintf(stderr, "menu item '%s'\n", e.name.c_str());
  ASSERT_TRUE(chosen) << "the action was chosen";
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));
  ASSERT_TRUE(test::waitFor([&] { return (row = rowBoxes("⌃ K")) && row->second.name != "Do Nothing"; }, 20s));
  const std::string shownAction = row->second.name;

  // The panel closed by its status item, as a person closes it: the keys act again.
  auto item = x.statusItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(x.clickUntil(item->centerX(), item->centerY(), [&] { return !x.hasEntry("window", "Nimbrevaxon"); }))
      << "the panel closed";
  touch(home, "again");
  const auto lines = [&] { return runLines(home, "session.jsonl"); };
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, 320); }, 60s)) << "the script ran to its end";
  int gestures = 0, keysOfK = 0;
  const auto count = [&] {
    gestures = keysOfK = 0;
    for (const auto& l : lines()) {
      if ((type(l) == 10 || type(l) == 11) && number(l, "9") == kKeyK) ++keysOfK;
      else if (type(l) != 5 && type(l) != 12) ++gestures;
    }
    return gestures > 0;
  };
  EXPECT_TRUE(test::waitFor(count, 30s)) << "Control-K opened Mission Control (" << shownAction << ")";
  if (gestures == 0)
    for (const auto& l : lines()) std::fprintf(stderr, "session: %s\n", l.c_str());
  EXPECT_EQ(keysOfK, 0) << "K never reached the applications: recorded, then bound";
  ASSERT_EQ(x.quitProgram(), 0);

  const auto apps = storedApps();
  ASSERT_TRUE(apps.count(""));
  const auto& keys = apps.at("").key;
  ASSERT_TRUE(keys.count(kKeyK) && keys.at(kKeyK).count(kControlFlag >> 16)) << "the binding is stored under Control-K";
  EXPECT_EQ(keys.at(kKeyK).at(kControlFlag >> 16).actionSel, *actions::actionId("Trigger Swipe U"));
}

// ---- Apps tab ----

// An application bundle under the home's local applications folder; its path.
std::string installBundle(const test::TempHome& home, const std::string& name, const std::string& id) {
  const auto dir = home.path() / "Root" / "Applications" / (name + ".app");
  std::filesystem::create_directories(dir / "Contents" / "MacOS");
  writeFile(dir / "Contents" / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
            "<string>" + id + "</string><key>CFBundleExecutable</key><string>" + name + "</string></dict></plist>");
  const auto exe = dir / "Contents" / "MacOS" / name;
  writeFile(exe, "#!/bin/sh\n");
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  return dir.string();
}

constexpr const char* kPicker = "nv::ui::apps::AppPicker";
constexpr const char* kPopover = "nv::ui::apps::AppPopover";

// The input of the Apps case after the window work, in segments each opened by a pointer move to
// its marker x: Foo's window covers x < 700, the other application's the rest.
constexpr int kFooNotch = 101, kOtherNotch = 1001, kOtherClick = 1002, kFooClick = 102, kEnd = 103;

std::string buttonPressAt(double time, int button, int x) {
  const std::string fields = "<key>3</key><integer>" + std::to_string(button) + "</integer>";
  return scriptEvent(time, 25, x, 400, fields) + scriptEvent(time + 0.05, 26, x, 400, fields);
}
std::string notchAt(double time, int x) {
  return scriptEvent(time, 22, x, 400,
                     "<key>11</key><integer>1</integer><key>93</key><real>1.0</real><key>96</key><integer>10</integer>");
}

// What reached the applications in one segment.
struct Segment {
  double scrolled = 0;  // the sum of the scroll events' point deltas
  int presses = 0;      // downs and ups of button 3 (button number 3)
  int gestures = 0;     // everything else but pointer moves
};
std::map<int, Segment> segments(const test::TempHome& home) {
  std::map<int, Segment> out;
  int marker = 0;
  for (const auto& l : runLines(home, "session.jsonl")) {
    const int t = type(l);
    if (t == 5) {
      const int x = static_cast<int>(locationX(l));
      // Only the script's markers open a segment (the program may move the pointer too).
      for (int m : {kFooNotch, kOtherNotch, kOtherClick, kFooClick, kEnd})
        if (x == m) marker = m;
      continue;
    }
    if (marker == 0) continue;
    auto& s = out[marker];
    if (t == 22) s.scrolled += number(l, "96");
    else if ((t == 25 || t == 26) && number(l, "3") == 3) ++s.presses;
    else ++s.gestures;
  }
  return out;
}

// The Apps tab driven as a person would: Foo added from the installed applications' picker; in
// its scroll popover the override switched off and on again and the speed dragged up; in its
// button popover button 3 (button number 3, as the row names it), pressed while it shows,
// recorded and given an action from the row's menu. Then, with the panel closed, a wheel notch and a press of that button over
// Foo scroll further and swipe, over another application they scroll and click as the global
// entry says; the exception is stored at quit.
TEST(XvfbTabs, AppsTabExceptionAddedFromThePickerScrollsAndBindsForItsApplicationOnly) {
  test::TempHome home;
  const std::string fooPath = installBundle(home, "Foo", "com.example.Foo");
  // The global entry scrolls without smoothing, so that each notch is one event posted at once
  // and no stroke runs on into the next segment; button 3 is free in it.
  {
    platform::ScopedManualLoop loop;
    settings::resetSharedStores();
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      auto& g = m[""];
      g.scl.smoothEn = false;
      g.btn.erase(3);
    });
    loop.loop().runUntilIdle();
    ASSERT_TRUE(settings::saveSettingsToDefaults());
  }
  const auto global = storedApps().at("");
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string>
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>41</integer><key>bundleIdentifier</key><string>com.example.Foo</string><key>bundlePath</key><string>)" +
                                               fooPath + R"(</string><key>localizedName</key><string>Foo</string></dict>
  <dict><key>pid</key><integer>42</integer><key>bundleIdentifier</key><string>com.example.Other</string><key>localizedName</key><string>Other</string></dict>
</array>
<key>Windows</key><array>
  <dict><key>number</key><integer>8</integer><key>pid</key><integer>41</integer><key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>700</real><key>height</key><real>900</real></dict>
  <dict><key>number</key><integer>9</integer><key>pid</key><integer>42</integer><key>x</key><real>700</real><key>y</key><real>0</real><key>width</key><real>740</real><key>height</key><real>900</real></dict>
</array>
<key>FrontmostApplication</key><integer>42</integer>
</dict></plist>)");
  writeFile(home.path() / "script.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n" +
                awaitEntry(0.5, "recording") + buttonPressAt(0.6, 3, 300) + awaitEntry(1.0, "bound") +
                scriptEvent(1.1, 5, kFooNotch, 400) + notchAt(1.2, kFooNotch) +
                scriptEvent(1.6, 5, kOtherNotch, 400) + notchAt(1.7, kOtherNotch) +
                scriptEvent(2.1, 5, kOtherClick, 400) + buttonPressAt(2.2, 3, kOtherClick) +
                scriptEvent(2.7, 5, kFooClick, 400) + buttonPressAt(2.8, 3, kFooClick) +
                scriptEvent(4.5, 5, kEnd, 400) + "</array></plist>");

  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", "addInstalled"); }))
      << "the Apps tab is shown";

  // The installed applications' picker. It shows the list as it was when it opened: opened again
  // (after Escape) while the scan the tab started is not in yet.
  bool listed = false;
  for (int attempt = 0; attempt < 4 && !listed; ++attempt) {
    ASSERT_TRUE(x.clickEntry("widget", "addInstalled", [&] { return x.windowOfClass(kPicker).has_value(); }))
        << "the picker opened";
    listed = x.waitForEntry("pickerRow", "Foo", 5s).has_value();
    if (!listed) {
      ASSERT_TRUE(x.key("Escape"));
      ASSERT_TRUE(x.waitForNoWindowOfClass(kPicker));
    }
  }
  ASSERT_TRUE(listed) << "Foo is offered";
  ASSERT_TRUE(x.clickEntry("pickerRow", "Foo", [&] {
    return !x.windowOfClass(kPicker) && x.hasEntry("widget", "appItem_com.example.Foo");
  })) << "the picked application became an exception row";
  ASSERT_TRUE(x.waitForNoWindowOfClass(kPicker));

  // The scroll popover: the override, on in a new exception, off and on again; the speed up.
  const auto shows = [&](const char* name, const std::string& value) {
    auto e = x.entry("widget", name);
    return e && e->value == value;
  };
  ASSERT_TRUE(x.clickEntry("widget", "scrollButton", [&] { return x.hasEntry("widget", "scrollPopover"); }))
      << "the scroll popover opened";
  ASSERT_TRUE(x.waitForEntry("widget", "scrollSwitch"));
  EXPECT_TRUE(shows("scrollSwitch", "lightswitch.on.square")) << "a new exception scrolls with its own options";
  ASSERT_TRUE(x.clickEntry("widget", "scrollSwitch", [&] { return shows("scrollSwitch", "lightswitch.off.square"); }))
      << "the override switched off";
  ASSERT_TRUE(x.clickEntry("widget", "scrollSwitch", [&] { return shows("scrollSwitch", "lightswitch.on.square"); }))
      << "the override switched on";
  // The vertical speed: the first of the popover's two sliders captioned "Speed" (the other is
  // the horizontal one).
  const auto verticalSpeed = [&]() -> std::optional<test::UiEntry> {
    std::optional<test::UiEntry> top;
    for (auto& e : x.uiMap())
      if (e.kind == "slider" && e.name == "Speed" && e.frame.w > 0 && (!top || e.frame.y < top->frame.y)) top = e;
    return top;
  };
  std::optional<test::UiEntry> speed;
  ASSERT_TRUE(test::waitFor([&] { return (speed = verticalSpeed()).has_value(); }, 20s));
  const int shown = std::atoi(speed->value.c_str());
  EXPECT_EQ(shown, global.scl.speed[0]) << "the new exception starts from the global entry's speed";
  const auto& bar = speed->frame;
  ASSERT_TRUE(x.dragUntil(bar.centerX(), bar.centerY(), bar.x + bar.w * 9 / 10, bar.centerY(), [&] {
    auto now = verticalSpeed();
    return now && std::atoi(now->value.c_str()) > shown;
  })) << "the drag moved the popover's speed slider";
  const int newSpeed = std::atoi(verticalSpeed()->value.c_str());
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass(kPopover)) << "Escape closed the scroll popover";

  // The button popover: button 3 pressed while it shows becomes Foo's row; its action from the
  // row's menu.
  ASSERT_TRUE(x.clickEntry("widget", "nameArea", [&] { return x.hasEntry("widget", "buttonPopover"); }))
      << "the button popover opened";
  auto popover = x.waitForEntry("widget", "buttonPopover");
  ASSERT_TRUE(popover);
  EXPECT_FALSE(x.hasEntry("widget", "3_0_Click_None")) << "button 3 has no row yet";
  touch(home, "recording");
  const std::string rowName = "3_0_Click_None";
  std::optional<test::UiEntry> row;
  ASSERT_TRUE(test::waitFor([&] {
    popover = x.entry("widget", "buttonPopover");
    row = x.entry("widget", rowName);
    return popover && row && entryInside(x, "widget", "actionBox", row->frame) &&
           popover->frame.contains(row->frame.centerX(), row->frame.centerY());
  }, 60s)) << "a press of button 3 made its row in the popover";
  const auto box = entryInside(x, "widget", "actionBox", row->frame);
  ASSERT_TRUE(x.clickUntil(box->frame.centerX(), box->frame.centerY(),
                           [&] { return x.windowOfClass("QMenu").has_value(); }, 1, 4))
      << "the row's action menu opened";
  ASSERT_TRUE(x.clickEntry("menuItem", "Three-Finger Swipe Up", [&] { return !x.windowOfClass("QMenu"); }))
      << "the action was chosen";
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));
  popover = x.waitForEntry("widget", "buttonPopover");
  ASSERT_TRUE(popover) << "the popover stays open under its menu";
  auto popoverWindow = x.windowOfClass(kPopover);
  ASSERT_TRUE(popoverWindow);
  EXPECT_TRUE(x.grabScreen(test::binaryDir() / "screenshots" / "xvfb-apps-tab.png", {*popoverWindow}));
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass(kPopover)) << "Escape closed the button popover";

  // The panel closed by its status item; then the input over both applications.
  auto item = x.statusItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(x.clickUntil(item->centerX(), item->centerY(), [&] { return !x.hasEntry("window", "Nimbrevaxon"); }))
      << "the panel closed";
  touch(home, "bound");
  ASSERT_TRUE(test::waitFor([&] { return markerSeen(home, kEnd); }, 60s)) << "the script ran to its end";
  // The swipe is posted over a while after the press: waited for.
  EXPECT_TRUE(test::waitFor([&] { return segments(home)[kFooClick].gestures > 0; }, 30s))
      << "button 3 over Foo swipes";
  auto seen = segments(home);
  EXPECT_GT(std::abs(seen[kFooNotch].scrolled), std::abs(seen[kOtherNotch].scrolled))
      << "Foo scrolls with its own speed (" << newSpeed << " against " << shown << ")";
  EXPECT_NE(seen[kOtherNotch].scrolled, 0) << "the other application scrolls with the global entry's speed";
  EXPECT_EQ(seen[kFooClick].presses, 0) << "the bound press never reaches Foo";
  EXPECT_EQ(seen[kOtherClick].presses, 2) << "over the other application button 3 is free: it clicks";
  EXPECT_EQ(seen[kOtherClick].gestures, 0) << "and runs nothing";
  if (seen[kFooClick].gestures == 0 || seen[kOtherClick].presses != 2)
    for (const auto& l : runLines(home, "session.jsonl")) std::fprintf(stderr, "session: %s\n", l.c_str());
  ASSERT_EQ(x.quitProgram(), 0);

  const auto apps = storedApps();
  ASSERT_TRUE(apps.count("com.example.Foo")) << "the quit save holds the exception";
  const auto& foo = apps.at("com.example.Foo");
  EXPECT_TRUE(foo.enabled);
  EXPECT_TRUE(foo.sclEn);
  EXPECT_EQ(foo.scl.speed[0], newSpeed);
  EXPECT_FALSE(foo.scl.smoothEn);
  const auto* binding = settings::findButtonBinding(foo.btn, 3, 0, settings::ActGes::Click, settings::ActDir::None);
  ASSERT_TRUE(binding) << "button 3's row is stored in Foo's entry";
  EXPECT_EQ(binding->actionSel, *actions::actionId("Trigger Swipe U"));
  ASSERT_TRUE(apps.count(""));
  EXPECT_EQ(apps.at("").scl.speed, global.scl.speed) << "the global entry is untouched";
  EXPECT_FALSE(settings::findButtonBinding(apps.at("").btn, 3, 0, settings::ActGes::Click, settings::ActDir::None));
}

}  // namespace
}  // namespace nv
