// What a person's pointer meets in the real panel on a virtual X display, driven with real X
// input: the hint of an entry the pointer rests on in a Keys tab menu, and a Buttons tab list that
// keeps still under a click so that the next click at the same spot acts on the same control.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle/localization.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "app/xvfb_script.h"
#include "vocabulary/action_table.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using namespace test::script;

// The text of a localisation key in language.
std::string textIn(const std::string& language, const char* key) {
  platform::bundle::setLanguage(language);
  std::string text = platform::bundle::localized(key);
  platform::bundle::setLanguage("");
  return text;
}

// ---- Keys tab: the hints of the action menu's submenu titles ----

// A row's action menu opened with two real clicks; the pointer then rests on each of
// "Open Application" and "Modifier Click" (submenus) and on a plain entry: each shows its own
// hint beside the menu, in English and in German.
TEST(XvfbPointer, TheKeysActionMenusSubmenuTitlesShowTheirHintsInBothLanguages) {
  for (const std::string language : {"en", "de"}) {
    SCOPED_TRACE(language);
    test::TempHome home;
    settings::BindAction volume;
    volume.actionSel = *actions::actionId("Volume Up");
    storeSettings([&](settings::AppMap& m) { m[""].key[122][0] = volume; }, language);
    if (HasFatalFailure()) return;

    test::XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    ASSERT_TRUE(x.startProgram(home));
    ASSERT_TRUE(x.openPanel());
    ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); }))
        << "the Keys tab is shown";
    // The F1 row's action box: the key box on its line right of the one that names F1.
    std::optional<test::UiEntry> box;
    ASSERT_TRUE(test::waitFor(
        [&] {
          const auto map = x.uiMap();
          for (auto& k : map)
            if (k.kind == "keyBox" && k.name.find("F1") != std::string::npos && k.frame.w > 0)
              for (auto& a : map)
                if (a.kind == "keyBox" && a.frame.y == k.frame.y && a.frame.x > k.frame.x) box = a;
          return box.has_value();
        },
        20s))
        << "the F1 row shows";
    const int bx = box->frame.centerX(), by = box->frame.centerY();
    ASSERT_TRUE(x.click(bx, by)) << "the first click selects the action half";
    ASSERT_TRUE(x.clickUntil(bx, by, [&] { return x.windowOfClass("QMenu").has_value(); }))
        << "the next opens the action menu";

    struct Entry {
      const char* title;
      const char* hint;
    };
    for (const Entry& e : {Entry{"Button action Volume Up", "gkey hint vol up"},
                           Entry{"Button action App Launch", "gkey hint app launch"},
                           Entry{"Button action Mod Clicks", "gkey hint clicks"},
                           Entry{"Button action App Launch", "gkey hint app launch"}}) {
      const std::string title = textIn(language, e.title), hint = textIn(language, e.hint);
      SCOPED_TRACE(title);
      ASSERT_NE(hint, e.hint) << "the hint has a text";
      std::optional<test::UiEntry> item;
      ASSERT_TRUE(test::waitFor(
          [&] {
            for (auto& i : x.uiMap())
              if (i.kind == "menuItem" && i.name == title && i.frame.w > 0) item = i;
            return item.has_value();
          },
          10s))
          << "the menu has the entry";
      // Rested on: the pointer comes to the entry and stirs only within it, as a hand does.
      const int px = item->frame.x + item->frame.w / 3, py = item->frame.centerY();
      ASSERT_TRUE(x.moveTo(px, py));
      int stir = 0;
      EXPECT_TRUE(test::waitFor(
          [&] {
            if (x.hasEntry("hint", hint)) return true;
            x.moveTo(px + (++stir % 2), py);
            return false;
          },
          10s))
          << "its hint \"" << hint << "\" shows";
      // Beside the menu and any submenu open with it, covering none of their entries.
      if (const auto shown = x.entry("hint", hint)) {
        for (auto& w : x.uiMap()) {
          if (w.kind != "window" || w.className != "QMenu" || w.frame.w <= 0) continue;
          EXPECT_TRUE(shown->frame.x >= w.frame.x + w.frame.w || shown->frame.x + shown->frame.w <= w.frame.x ||
                      shown->frame.y >= w.frame.y + w.frame.h || shown->frame.y + shown->frame.h <= w.frame.y)
              << "the hint at " << shown->frame.x << "," << shown->frame.y << " covers a menu at " << w.frame.x << ","
              << w.frame.y;
        }
      }
    }
    ASSERT_TRUE(x.key("Escape"));
    ASSERT_EQ(x.quitProgram(), 0);
  }
}

// ---- Buttons tab: a click on a long-press row's action box ----

// The frame of a control, once the program has settled and the control has stood still for a
// few turns of its loop (a list that scrolls animates for a tenth of a second).
std::optional<test::ScreenRect> restingFrame(test::XvfbSession& x, const std::string& kind, const std::string& name) {
  std::optional<test::ScreenRect> last;
  int still = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!x.settle()) return std::nullopt;
    const auto e = x.entry(kind, name);
    const std::optional<test::ScreenRect> now = e ? std::optional(e->frame) : std::nullopt;
    const bool same = now && last && now->x == last->x && now->y == last->y && now->w == last->w && now->h == last->h;
    still = same ? still + 1 : 0;
    last = now;
    if (still >= 4) return last;
  }
  return std::nullopt;
}

// On a 1024 x 640 screen, with a long-press row low in the bindings list: the first click on its
// action box selects the row (the long-press timing sliders appear), and the list keeps the box
// under the pointer, so that the second click at the same spot opens the box's menu; the delay
// stays as stored.
TEST(XvfbPointer, TwoClicksOnALongPressRowsActionBoxOpenItsMenuAndChangeNoSetting) {
  test::TempHome home;
  storeSettings([](settings::AppMap& m) {
    auto& btn = m[""].btn;
    for (std::uint64_t b = 2; b < 9; ++b) btn[b][0][settings::ActGes::Click][settings::ActDir::None] = settings::defaultBindAction();
    for (std::uint64_t b = 2; b < 6; ++b)
      btn[b][0][settings::ActGes::LongPress][settings::ActDir::None] = settings::defaultBindAction();
    for (std::uint64_t b = 2; b < 6; ++b)
      for (auto d : {settings::ActDir::Up, settings::ActDir::Down})
        btn[b][0][settings::ActGes::Move][d] = settings::defaultBindAction();
  });
  if (HasFatalFailure()) return;
  test::XvfbSession x(1024, 640);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "buttonView"); })) << "the Buttons tab is shown";
  const auto list = x.waitForEntry("widget", "bindingsList");
  ASSERT_TRUE(list);
  const test::ScreenRect port = list->frame;

  // Wheel the list until a long-press row's action box stands whole in the list's lower half.
  std::string boxName;
  std::optional<test::ScreenRect> box;
  for (int notch = 0; notch < 40 && !box; ++notch) {
    ASSERT_TRUE(x.settle());
    for (int b = 2; b < 6 && !box; ++b) {
      const std::string name = std::to_string(b).append("_0_LongPress_None/actionBox");
      const auto e = x.entry("control", name);
      if (e && e->frame.h >= 20 && e->frame.y > port.centerY() + 20 && e->frame.y + e->frame.h <= port.y + port.h) {
        boxName = name;
        box = e->frame;
      }
    }
    if (!box) {
      ASSERT_TRUE(x.click(port.centerX(), port.centerY(), 5)) << "a wheel notch down";
    }
  }
  ASSERT_TRUE(box) << "a long-press row's action box stands low in the list";
  box = restingFrame(x, "control", boxName);
  ASSERT_TRUE(box);
  const int cx = box->centerX(), cy = box->centerY();
  const std::string delay = textIn("en", "Long press delay");

  ASSERT_TRUE(x.click(cx, cy)) << "the first click";
  ASSERT_TRUE(x.waitForEntry("slider", delay, 10s)) << "it selected the row: the timing sliders show";
  const auto after = restingFrame(x, "control", boxName);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->y, box->y) << "the box stayed under the pointer";
  EXPECT_TRUE(after->contains(cx, cy));

  ASSERT_TRUE(x.click(cx, cy)) << "the second click, at the same spot";
  EXPECT_TRUE(x.waitForWindowOfClass("QMenu", 10s)) << "it opened the box's menu";
  const auto slider = x.entry("slider", delay);
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->value, "500") << "the delay is as it was";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu", 10s));
  ASSERT_EQ(x.quitProgram(), 0);
  settings::loadStoredSettings();
  EXPECT_DOUBLE_EQ(settings::sharedOptions().longPressPeriod.get(), 0.5) << "the stored delay is unchanged";
}

}  // namespace
}  // namespace nv
