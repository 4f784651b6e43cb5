// The Apps tab of the real program over a home with 20,000 application bundles, driven with real
// X input on a virtual display: the installed picker opens on the screen beside its button, its
// search finds the last application and a click adds it, a second click where its "+" was adds
// nothing, and the bundles' own icons replace the drawn default. The Keys tab's application
// submenu over them reaches the last one through its ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/many_apps.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "ui/name_ranges.h"
#include "vocabulary/action_table.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPicker = "nv::ui::apps::AppPicker";

settings::AppMap storedApps() {
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  return stored.a.get();
}

bool overlaps(const test::ScreenRect& a, const test::ScreenRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

int exceptionRows(const test::XvfbSession& x) {
  int n = 0;
  for (const auto& e : x.uiMap())
    if (e.kind == "widget" && e.name.rfind("appItem_", 0) == 0) ++n;
  return n;
}

// Waits until the picker shows name as its only row: the answer to the whole name typed. The
// rows of the names typed on the way show first and lower down (the ten of "App1999" end with
// "App19999"), so a click aimed before the last answer is in misses the row once it moves up.
bool searchShowsOnly(const test::XvfbSession& x, const std::string& name, std::chrono::seconds timeout) {
  return test::waitFor(
      [&] {
        std::vector<std::string> rows;
        for (const auto& e : x.uiMap())
          if (e.kind == "pickerRow") rows.push_back(e.name);
        return rows == std::vector<std::string>{name};
      },
      timeout);
}

// Waits until the picker row of name shows value (its icon or the default).
bool rowShows(const test::XvfbSession& x, const std::string& name, const std::string& value, std::chrono::seconds timeout) {
  return test::waitFor(
      [&] {
        auto e = x.entry("pickerRow", name);
        return e && e->value == value;
      },
      timeout);
}

TEST(XvfbApps, InstalledPickerOverTwentyThousandBundlesOpensOnScreenFindsTheLastAndAddsIt) {
  test::TempHome home;
  // The first three bundles carry big icons of their own.
  const auto bundles = test::installManyBundles(home.path(), 20000, 3, 1024, {19999});
  ASSERT_EQ(bundles.size(), 20000u);
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", "addInstalled"); })) << "the Apps tab";
  const auto plus = x.entry("widget", "addInstalled");
  ASSERT_TRUE(plus);
  const auto panel = x.entry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);

  // The picker shows the list as it was when it opened: opened again while the tab's scan is
  // not in yet.
  bool listed = false;
  for (int attempt = 0; attempt < 6 && !listed; ++attempt) {
    ASSERT_TRUE(x.clickEntry("widget", "addInstalled", [&] { return x.windowOfClass(kPicker).has_value(); }));
    listed = x.waitForEntry("pickerRow", "App00000", 10s).has_value();
    if (!listed) {
      ASSERT_TRUE(x.key("Escape"));
      ASSERT_TRUE(x.waitForNoWindowOfClass(kPicker));
    }
  }
  ASSERT_TRUE(listed) << "the installed applications are offered";
  const auto picker = x.windowOfClass(kPicker);
  ASSERT_TRUE(picker);
  EXPECT_GE(picker->frame.x, 0);
  EXPECT_GE(picker->frame.y, panel->frame.y) << "not over the menu bar above the panel";
  EXPECT_LE(picker->frame.x + picker->frame.w, x.width());
  EXPECT_LE(picker->frame.y + picker->frame.h, x.height());
  EXPECT_FALSE(overlaps(picker->frame, plus->frame)) << "never over the button that opened it";
  EXPECT_LE(std::abs(picker->frame.x - plus->frame.x), 2) << "at the button's leading edge";
  const auto search = x.entry("widget", "pickerSearch");
  ASSERT_TRUE(search) << "the search field is on the screen";
  EXPECT_GE(search->frame.y, 0);

  // The bundles' own icons come in place of the drawn default; a bundle without one keeps it.
  EXPECT_TRUE(rowShows(x, "App00000", "icon", 60s));
  EXPECT_TRUE(rowShows(x, "App00002", "icon", 60s));
  EXPECT_TRUE(rowShows(x, "App00003", "default", 5s));
  EXPECT_TRUE(x.grabScreen(test::binaryDir() / "screenshots" / "xvfb-apps-picker.png", {*picker}));

  ASSERT_TRUE(test::capture({"xdotool", "type", "--delay", "60", "App19999"}, {{"DISPLAY", x.display()}}));
  ASSERT_TRUE(searchShowsOnly(x, "App19999", 30s)) << "the search finds the last one";
  ASSERT_TRUE(x.clickEntry("pickerRow", "App19999", [&] {
    return !x.windowOfClass(kPicker) && x.hasEntry("widget", "appItem_org.example.app19999");
  })) << "a click adds it";
  EXPECT_EQ(exceptionRows(x), 1);

  // The "+" again, and a second click on the same spot: the picker opens beside the button, so
  // the second click lands on the button's place, not on a row, and adds nothing.
  ASSERT_TRUE(x.clickEntry("widget", "addInstalled", [&] { return x.windowOfClass(kPicker).has_value(); }));
  ASSERT_TRUE(x.waitForEntry("pickerRow", "App00000", 10s));
  ASSERT_TRUE(x.click(plus->frame.centerX(), plus->frame.centerY()));
  x.key("Escape");
  ASSERT_TRUE(x.waitForNoWindowOfClass(kPicker));
  EXPECT_EQ(exceptionRows(x), 1) << "nothing else was added";

  EXPECT_EQ(x.quitProgram(), 0);
  const auto stored = storedApps();
  EXPECT_EQ(stored.size(), 2u) << "the global entry and the one added";
  EXPECT_EQ(stored.count("org.example.app19999"), 1u);
}

// The installed picker opened at once, while the scan of the 20,000 bundles still runs: it says
// that the list is being gathered (when it opens before the scan is in), then fills in, and the
// name typed meanwhile finds the last application, on this one opening.
TEST(XvfbApps, InstalledPickerOpenedWhileTheScanRunsFillsInAndFindsTheLast) {
  test::TempHome home;
  const auto bundles = test::installManyBundles(home.path(), 20000, 0, 0, {19999});
  ASSERT_EQ(bundles.size(), 20000u);
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", "addInstalled"); })) << "the Apps tab";
  ASSERT_TRUE(x.clickEntry("widget", "addInstalled", [&] { return x.windowOfClass(kPicker).has_value(); }));
  const bool gathering = x.hasEntry("widget", "pickerGathering");
  ASSERT_TRUE(test::capture({"xdotool", "type", "--delay", "60", "App19999"}, {{"DISPLAY", x.display()}}));
  ASSERT_TRUE(searchShowsOnly(x, "App19999", 60s))
      << "the search finds the last one once the list is in (opened while gathering: " << gathering << ")";
  EXPECT_TRUE(test::waitFor([&] { return !x.hasEntry("widget", "pickerGathering"); }, 10s));
  ASSERT_TRUE(x.clickEntry("pickerRow", "App19999", [&] {
    return !x.windowOfClass(kPicker) && x.hasEntry("widget", "appItem_org.example.app19999");
  })) << "a click adds it";
  EXPECT_EQ(x.quitProgram(), 0);
  EXPECT_EQ(storedApps().count("org.example.app19999"), 1u);
}

// The Keys tab's "Open Application" submenu over the same 20,000 applications: its entries come in
// nested ranges of at most 40 (fewer on a short screen), and real clicks down the ranges to the last application store it
// in the row's binding.
TEST(XvfbApps, AppLaunchSubmenuOverTwentyThousandReachesTheLastThroughItsRanges) {
  test::TempHome home;
  const auto bundles = test::installManyBundles(home.path(), 20000);
  ASSERT_EQ(bundles.size(), 20000u);
  constexpr std::uint64_t kF13 = 0x69;
  {
    platform::UserDefaults::resetShared();
    settings::AppMap apps;
    settings::BindAction volume;
    volume.actionSel = *actions::actionId("Volume Up");
    apps[""].key[kF13][0] = volume;
    settings::sharedApps().a.set(std::move(apps));
    settings::sharedOptions().tabSelection = 3;
    ASSERT_TRUE(settings::saveSettingsToDefaults());
    platform::UserDefaults::resetShared();
  }
  std::vector<std::string> names;
  for (const auto& b : bundles) names.push_back(b.name);
  std::sort(names.begin(), names.end());
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  // The row's action box: the right one of its two boxes.
  const auto actionBox = [&]() -> std::optional<test::UiEntry> {
    std::optional<test::UiEntry> found;
    for (auto& e : x.uiMap())
      if (e.kind == "keyBox" && (!found || e.frame.x > found->frame.x)) found = e;
    return found;
  };
  ASSERT_TRUE(test::waitFor([&] { return actionBox().has_value(); }, 20s)) << "the Keys tab shows the row";
  const std::string launch = "Open Application";
  // A range holds as many names as stand in one column on the program's screen: the ranges shown
  // tell how many that is.
  std::size_t width = 0;
  const auto rangesShown = [&] {
    std::set<std::string> items;
    for (const auto& e : x.uiMap())
      if (e.kind == "menuItem") items.insert(e.name);
    for (std::size_t w = 2; w <= ui::kMenuEntriesAtMost; ++w)
      if (items.count(ui::nameRangeTitle(names, ui::splitNameRange({0, names.size()}, w).back()))) {
        width = w;
        return true;
      }
    return false;
  };
  // The first press selects the row's action half, the next opens its menu. The launch list comes
  // from the start-up scan: until it is in, the submenu is empty and the menu is opened again.
  const auto openRanges = [&] {
    const auto box = actionBox();
    if (!box) return false;
    if (!x.hasEntry("menuItem", launch))
      x.clickUntil(box->frame.centerX(), box->frame.centerY(), [&] { return x.hasEntry("menuItem", launch); });
    if (x.hasEntry("menuItem", launch) &&
        x.clickEntry("menuItem", launch, rangesShown))
      return true;
    x.key("Escape");
    x.key("Escape");
    test::waitFor([&] { return !x.hasEntry("menuItem", launch); }, 5s);
    return false;
  };
  const bool ranges = test::waitFor(openRanges, 120s);
  ASSERT_TRUE(ranges) << "the applications come in ranges";
  int entries = 0;
  for (const auto& e : x.uiMap()) entries += e.kind == "menuItem" ? 1 : 0;
  EXPECT_LT(entries, 200) << "no menu lists the applications one by one";
  EXPECT_LE(width, ui::kMenuEntriesAtMost);
  for (const auto& range : ui::rangePathTo(names.size(), names.size() - 1, width)) {
    const std::string title = ui::nameRangeTitle(names, range);
    const auto inner = ui::splitNameRange(range, width);
    const std::string next = inner.empty() ? names.back() : ui::nameRangeTitle(names, inner.back());
    ASSERT_TRUE(x.clickEntry("menuItem", title, [&] { return x.hasEntry("menuItem", next); })) << title;
  }
  ASSERT_TRUE(x.clickEntry("menuItem", names.back(), [&] { return !x.hasEntry("menuItem", names.back()); }))
      << "a click chooses the last application";
  EXPECT_EQ(x.quitProgram(), 0);
  const auto stored = storedApps();
  ASSERT_TRUE(stored.count(""));
  const auto& keys = stored.at("").key;
  ASSERT_TRUE(keys.count(kF13) && keys.at(kF13).count(0));
  EXPECT_EQ(keys.at(kF13).at(0).actionSel, *actions::actionId("App Launch"));
  EXPECT_EQ(keys.at(kF13).at(0).appName, names.back());
}

}  // namespace
}  // namespace nv
