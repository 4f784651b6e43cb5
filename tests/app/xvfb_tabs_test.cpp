// The tabs of the real program on a virtual X display, driven as a person would (real X clicks
// and drags), with the input script standing for the mouse and keyboard: what the person set
// reaches the running engine, and is stored at quit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "actions/tables/action_table.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "ui/scroll/scroll_curve.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

std::vector<std::string> runLines(const test::TempHome& home, const char* name) {
  std::ifstream in(home.path() / "run" / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number after "key": in a line of the session record (0 when absent).
double number(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}
int type(const std::string& line) { return static_cast<int>(number(line, "type")); }
double locationX(const std::string& line) {
  const auto at = line.find("\"location\":[");
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + 12, nullptr);
}

std::string scriptEvent(double time, int type, double x, double y, const std::string& fields = "") {
  return "<dict><key>time</key><real>" + std::to_string(time) + "</real><key>type</key><integer>" +
         std::to_string(type) + "</integer><key>location</key><array><real>" + std::to_string(x) + "</real><real>" +
         std::to_string(y) + "</real></array>" + (fields.empty() ? "" : "<key>fields</key><dict>" + fields + "</dict>") +
         "</dict>\n";
}

void writeScript(const test::TempHome& home, const std::string& events) {
  writeFile(home.path() / "script.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n" + events + "</array></plist>");
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)");
}

settings::AppMap storedApps() {
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  return stored.a.get();
}

// ---- Scroll tab ----

// Each second a pointer move to (k, 1), the marker of stroke k, then a wheel notch: stroke k's
// distance is the sum of the scroll events' point deltas between marker k and marker k + 1. The
// script runs for longer than any test needs; the test quits the program when it has seen enough.
constexpr int kNotches = 400;

std::string notchEverySecond() {
  std::string events;
  for (int k = 1; k <= kNotches; ++k) {
    events += scriptEvent(k, 5, k, 1);
    events += scriptEvent(k + 0.05, 22, k, 1,
                          "<key>11</key><integer>1</integer><key>87</key><integer>4242</integer>"
                          "<key>93</key><real>1.0</real><key>96</key><integer>10</integer>");
  }
  return events;
}

// Stroke distances by marker, and the last marker seen (0 before the first).
struct Strokes {
  std::map<int, double> distance;
  int lastMarker = 0;
};
Strokes strokes(const test::TempHome& home) {
  Strokes s;
  for (const auto& l : runLines(home, "session.jsonl")) {
    if (type(l) == 5) s.lastMarker = static_cast<int>(locationX(l));
    else if (type(l) == 22 && s.lastMarker > 0) s.distance[s.lastMarker] += number(l, "96");
  }
  return s;
}

// The distance of the first stroke that starts after now, once it has ended (the next marker
// is in the record).
std::optional<double> nextStroke(const test::TempHome& home) {
  const int from = strokes(home).lastMarker + 1;
  std::optional<double> d;
  test::waitFor(
      [&] {
        const auto s = strokes(home);
        if (s.lastMarker <= from) return false;
        d = s.distance.count(from) ? s.distance.at(from) : 0.0;
        return true;
      },
      60s);
  return d;
}

// The speed slider of the global entry dragged to the left: the next wheel notch scrolls less,
// and the stored settings hold the new speed and the new stroke length (lpfDura).
TEST(XvfbTabs, ScrollSpeedDraggedOnTheGlobalEntryReachesTheNextNotchAndIsStored) {
  test::TempHome home;
  writeScript(home, notchEverySecond());
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "0", [&] { return x.hasEntry("slider", "Speed"); })) << "the Scroll tab is shown";
  const auto before = nextStroke(home);
  ASSERT_TRUE(before);
  ASSERT_NE(*before, 0) << "a notch scrolls";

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

  const auto after = nextStroke(home);
  ASSERT_TRUE(after);
  EXPECT_LT(std::abs(*after), std::abs(*before))
      << "the stroke after the drag (speed " << newSpeed << ") is shorter than before (speed 25): " << *after
      << " against " << *before;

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

std::string buttonPress(double time, int button) {
  const std::string fields = "<key>3</key><integer>" + std::to_string(button) + "</integer>";
  return scriptEvent(time, 25, 300, 200, fields) + scriptEvent(time + 0.05, 26, 300, 200, fields);
}

// Button 4 pressed while the Buttons tab shows is recorded as a row (the tab's monitor); its
// action chosen from the row's real menu with real clicks is stored at quit; at the next start a
// press of button 4 opens Mission Control (the program's own gesture events reach the
// applications, the press does not).
TEST(XvfbTabs, ButtonRecordedInTheButtonsTabAndGivenAnActionFromItsMenuRunsAtTheNextStart) {
  test::TempHome home;
  {
    // Button 4 (button number 3) every second: whichever press comes while the tab shows is
    // recorded.
    std::string presses;
    for (int k = 1; k <= kNotches; ++k) presses += buttonPress(k, 3);
    writeScript(home, presses);
  }
  const std::string rowName = "3_0_Click_None";
  {
    test::XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    ASSERT_TRUE(x.startProgram(home));
    ASSERT_TRUE(x.openPanel());
    ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "buttonView"); }))
        << "the Buttons tab is shown";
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
  const auto ended = [&] {
    for (const auto& l : lines())
      if (type(l) == 5 && locationX(l) == 320) return true;
    return false;
  };
  ASSERT_TRUE(test::waitFor(ended, 60s))
      << "the script ran to its end";
  int gestures = 0, presses = 0;
  for (const auto& l : lines()) {
    if (type(l) == 25 || type(l) == 26) ++presses;
    else if (type(l) != 5) ++gestures;
  }
  EXPECT_GT(gestures, 0) << "button 4 opened Mission Control";
  EXPECT_EQ(presses, 0) << "the bound press itself never reaches the applications";
  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
