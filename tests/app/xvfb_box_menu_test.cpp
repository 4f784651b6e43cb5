// The menus of the rows' action boxes under a person's clicks on a virtual X display, with real
// X input: a row stays highlighted after an action is chosen, so the first click on its box
// opens the menu again, and the second click of the habit the list teaches (select, then open)
// lands in the menu where the first one was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/xvfb_script.h"
#include "platform/bundle/localization.h"
#include "settings/apps.h"
#include "support/machine_snippets.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "vocabulary/action_table.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using namespace test::script;

std::string textIn(const std::string& language, const char* key) {
  platform::bundle::setLanguage(language);
  std::string text = platform::bundle::localized(key);
  platform::bundle::setLanguage("");
  return text;
}

// The Keys tab's F1 row: its action box, the key box on the line of the one that names F1.
std::optional<test::UiEntry> keysF1ActionBox(const test::XvfbSession& x) {
  const auto map = x.uiMap();
  for (auto& k : map)
    if (k.kind == "keyBox" && k.name.find("F1") != std::string::npos && k.frame.w > 0)
      for (auto& a : map)
        if (a.kind == "keyBox" && a.frame.w > 0 && a.frame.y == k.frame.y && a.frame.x > k.frame.x) return a;
  return std::nullopt;
}

constexpr const char* kButtonRow = "4_0_Click_None";  // button 5's click

// The Buttons tab's row of button 5: its action box (a control, with the text it shows).
std::optional<test::UiEntry> buttonsRowActionBox(const test::XvfbSession& x) {
  auto box = x.entry("control", std::string(kButtonRow) + "/actionBox");
  if (box && box->frame.h < 20) return std::nullopt;  // not whole in view
  return box;
}

// What a box shows: a key box's name, a control's text.
std::string shown(const test::UiEntry& box) {
  return box.text.empty() ? box.name : box.text;
}

struct BoxCase {
  const char* name;
  const char* language;
  int width, height;
  const char* tab;
  const char* tabShows;  // a widget of the tab, there once it is shown
  std::function<void(settings::AppMap&, const settings::BindAction&)> store;
  std::function<std::optional<test::UiEntry>(const test::XvfbSession&)> box;
  // The action stored for the row after the quit.
  std::function<std::optional<actions::ActionId>(const settings::AppMap&)> stored;
  // Between the two clicks on the box; none: the two make one double click.
  std::chrono::milliseconds pause = 700ms;
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

std::optional<actions::ActionId> storedF1(const settings::AppMap& apps) {
  if (!apps.count("") || !apps.at("").key.count(122) || !apps.at("").key.at(122).count(0))
    return std::nullopt;
  return apps.at("").key.at(122).at(0).actionSel;
}

std::optional<actions::ActionId> storedButton5(const settings::AppMap& apps) {
  if (!apps.count("")) return std::nullopt;
  const auto& btn = apps.at("").btn;
  if (!btn.count(4) || !btn.at(4).count(0) || !btn.at(4).at(0).count(settings::ActGes::Click) ||
      !btn.at(4).at(0).at(settings::ActGes::Click).count(settings::ActDir::None))
    return std::nullopt;
  return btn.at(4).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).actionSel;
}

const BoxCase kCases[] = {
    {"KeysF1", "en", 1600, 1000, "3", "addGeneralKeyRow",
     [](settings::AppMap& m, const settings::BindAction& b) { m[""].key[122][0] = b; }, keysF1ActionBox,
     storedF1},
    {"ButtonsButton5", "en", 1600, 1000, "2", "buttonView",
     [](settings::AppMap& m, const settings::BindAction& b) {
       m[""].btn[4][0][settings::ActGes::Click][settings::ActDir::None] = b;
     },
     buttonsRowActionBox, storedButton5},
    {"KeysF1GermanSmallScreen", "de", 1024, 640, "3", "addGeneralKeyRow",
     [](settings::AppMap& m, const settings::BindAction& b) { m[""].key[122][0] = b; }, keysF1ActionBox,
     storedF1},
    {"KeysF1DoubleClick", "en", 1600, 1000, "3", "addGeneralKeyRow",
     [](settings::AppMap& m, const settings::BindAction& b) { m[""].key[122][0] = b; }, keysF1ActionBox,
     storedF1, 0ms},
};

// A stored binding of "Volume Down"; the row's menu opened by two clicks on its box and
// "Volume Up" chosen from it. The pointer then goes away and back onto the box: a click, 0.7 s,
// a click (or a double click). The second click lands in the menu the first opened: it may close
// it, but the row keeps "Volume Up", as shown and as stored.
class XvfbBoxMenu : public ::testing::TestWithParam<BoxCase> {};

TEST_P(XvfbBoxMenu, TwoClicksOnAnActionBoxJustSetKeepTheChosenAction) {
  const BoxCase& c = GetParam();
  {
    test::TempHome home;
    settings::BindAction down = settings::defaultBindAction();
    down.actionSel = *actions::actionId("Volume Down");
    storeSettings([&](settings::AppMap& m) { c.store(m, down); }, c.language);
    if (HasFatalFailure()) return;
    const std::string volumeUp = textIn(c.language, "Button action Volume Up");

    test::XvfbSession x(c.width, c.height);
    if (!x.ok()) GTEST_SKIP() << x.error();
    ASSERT_TRUE(x.startProgram(home));
    ASSERT_TRUE(x.openPanel());
    ASSERT_TRUE(x.clickEntry("tab", c.tab, [&] { return x.hasEntry("widget", c.tabShows); }))
        << "the tab is shown";
    std::optional<test::UiEntry> box;
    ASSERT_TRUE(test::waitFor([&] { return (box = c.box(x)).has_value(); }, 20s)) << "the row shows";
    const int bx = box->frame.centerX(), by = box->frame.centerY();
    ASSERT_TRUE(x.click(bx, by)) << "the first click selects the row";
    ASSERT_TRUE(x.clickUntil(bx, by, [&] { return x.windowOfClass("QMenu").has_value(); }))
        << "the next opens the action menu";
    ASSERT_TRUE(x.clickEntry("menuItem", volumeUp, [&] { return !x.windowOfClass("QMenu"); }))
        << volumeUp << " was chosen";
    ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));
    ASSERT_TRUE(test::waitFor([&] { return (box = c.box(x)) && shown(*box) == volumeUp; }, 10s))
        << "the box reads " << volumeUp;

    // Away from the box and back onto it, then a person's two clicks with a pause between them.
    const auto panel = x.entry("window", "Nimbrevaxon");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(x.moveTo(panel->frame.x + 30, by));
    ASSERT_TRUE(x.moveTo(bx, by));
    if (c.pause > 0ms) {
      const auto first = std::chrono::steady_clock::now();
      ASSERT_TRUE(x.click(bx, by)) << "a click on the highlighted row's box";
      ASSERT_TRUE(x.waitForWindowOfClass("QMenu", 10s)) << "it opened the menu";
      // The pause is the person's: the second click comes well after the double-click interval.
      std::this_thread::sleep_until(first + c.pause);
      ASSERT_TRUE(x.click(bx, by)) << "the second click, where the first was";
    } else {
      // A double click on the box, the second click a tenth of a second after the first.
      ASSERT_TRUE(x.pointerAt(bx, by));
      ASSERT_TRUE(test::capture({"xdotool", "click", "--repeat", "2", "--delay", "100", "1"},
                                {{"DISPLAY", x.display()}}))
          << "a double click on the highlighted row's box";
    }
    ASSERT_TRUE(x.settle());
    // A menu the click left open, for a person to look at.
    if (const auto open = x.windowOfClass("QMenu")) {
      EXPECT_TRUE(x.grabScreen(
          test::binaryDir() / "screenshots" / (std::string("xvfb-box-menu-") + c.name + ".png"), {*open}));
    }
    ASSERT_TRUE(x.settle());
    if (x.windowOfClass("QMenu")) {
      ASSERT_TRUE(x.key("Escape"));
      ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu", 10s));
    }
    ASSERT_TRUE(test::waitFor([&] { return (box = c.box(x)).has_value(); }, 10s));
    EXPECT_EQ(shown(*box), volumeUp) << "what the box reads";
    ASSERT_EQ(x.quitProgram(), 0);
    const auto stored = c.stored(storedApps());
    ASSERT_TRUE(stored) << "the row is stored";
    EXPECT_EQ(*stored, *actions::actionId("Volume Up"))
        << "stored: " << actions::actionName(*stored).value_or("?");
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, XvfbBoxMenu, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                           return std::string(info.param.name);
                         });


// The key boxes of the Keys tab in pairs on one line: a row's left box and its action box.
std::vector<std::pair<test::UiEntry, test::UiEntry>> boxPairs(const test::XvfbSession& x) {
  std::vector<test::UiEntry> boxes;
  for (auto& e : x.uiMap())
    if (e.kind == "keyBox" && e.frame.h >= 20) boxes.push_back(e);
  std::vector<std::pair<test::UiEntry, test::UiEntry>> out;
  for (auto& k : boxes)
    for (auto& a : boxes)
      if (a.frame.y == k.frame.y && a.frame.x > k.frame.x && a.frame.x - k.frame.x < 200)
        out.emplace_back(k, a);
  return out;
}

// A special key row that the keyboard card's "+" has just added starts highlighted: the first
// click on its action box opens the menu; the second, 0.7 s later where the first was, leaves the
// row's action as it was.
TEST(XvfbBoxMenuPlus, TwoClicksOnTheActionBoxOfASpecialKeyRowJustAddedLeaveItsAction) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist",
            std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") +
                test::kBacklitLogitechKeyboard + "</dict></plist>");
  test::XvfbSession x(1600, 1000);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addSpecialKeyRow"); }))
      << "the Keys tab shows the keyboard's card";
  ASSERT_TRUE(x.settle());
  std::vector<std::string> before;
  for (auto& [k, a] : boxPairs(x)) before.push_back(k.name);
  const auto isNew = [&](const test::UiEntry& k) {
    return std::find(before.begin(), before.end(), k.name) == before.end();
  };
  std::optional<test::UiEntry> box;
  const auto findNew = [&] {
    for (auto& [k, a] : boxPairs(x))
      if (isNew(k)) box = a;
    return box.has_value();
  };
  ASSERT_TRUE(x.clickEntry("widget", "addSpecialKeyRow", findNew)) << "a special key row was added";
  ASSERT_TRUE(x.settle());
  ASSERT_TRUE(findNew());
  const std::string was = box->name;
  const int bx = box->frame.centerX(), by = box->frame.centerY();

  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(x.click(bx, by)) << "a click on the new row's action box";
  ASSERT_TRUE(x.waitForWindowOfClass("QMenu", 10s)) << "it opened the menu";
  std::this_thread::sleep_until(first + 700ms);
  ASSERT_TRUE(x.click(bx, by)) << "the second click, where the first was";
  ASSERT_TRUE(x.settle());
  if (x.windowOfClass("QMenu")) {
    ASSERT_TRUE(x.key("Escape"));
    ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu", 10s));
  }
  ASSERT_TRUE(x.settle());
  box.reset();
  ASSERT_TRUE(findNew()) << "the row is still there";
  EXPECT_EQ(box->name, was) << "what its action box reads";
  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
