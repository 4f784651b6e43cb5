// What a "+" of the Keys tab's lists adds, or the keyless row it finds waiting, and the name and
// target editor a choice on it opens, with real X input on a virtual display: each shows whole on
// the screen, inside the list that holds it, however far down the list it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/xvfb_script.h"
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

constexpr const char* kExceptionId = "com.example.Foo";
constexpr const char* kPopover = "nv::ui::apps::AppPopover";

// Stored key rows on key codes 0..count-1, each bound to "Volume Up".
void bindKeys(settings::AnApp& entry, int count) {
  settings::BindAction volume;
  volume.actionSel = *actions::actionId("Volume Up");
  for (int k = 0; k < count; ++k) entry.key[static_cast<std::uint64_t>(k)][0] = volume;
}

std::vector<test::UiEntry> keyBoxes(const test::XvfbSession& x) {
  std::vector<test::UiEntry> out;
  for (auto& e : x.uiMap())
    if (e.kind == "keyBox") out.push_back(e);
  return out;
}

// A key box with its action box on the same line: the row's two boxes.
using Row = std::pair<test::UiEntry, test::UiEntry>;
std::optional<Row> rowOf(const std::vector<test::UiEntry>& boxes, const test::UiEntry& key) {
  for (auto& a : boxes)
    if (a.frame.y == key.frame.y && a.frame.x > key.frame.x && a.window == key.window) return Row{key, a};
  return std::nullopt;
}

// The keyless row: the key box that shows no key (the only one), with its action box.
std::optional<Row> keylessRow(const test::XvfbSession& x) {
  const auto boxes = keyBoxes(x);
  for (auto& k : boxes)
    if (k.name.empty()) return rowOf(boxes, k);
  return std::nullopt;
}

// Whether a widget of the map lies whole on the screen and whole in what its window shows of it
// (not cut by the list's edge): its control's shown part is all of it.
bool shownWhole(const test::XvfbSession& x, const test::UiEntry& e) {
  const auto& f = e.frame;
  if (f.w <= 0 || f.h <= 0 || f.x < 0 || f.y < 0 || f.x + f.w > x.width() || f.y + f.h > x.height()) return false;
  for (auto& c : x.uiMap())
    if (c.kind == "control" && c.window == e.window && c.frame.x == f.x && c.frame.y == f.y && c.frame.w == f.w &&
        c.frame.h == f.h)
      return true;
  return false;
}

std::string describe(const test::UiEntry& e) {
  return "'" + e.name + "' at " + std::to_string(e.frame.x) + "," + std::to_string(e.frame.y) + " " +
         std::to_string(e.frame.w) + "x" + std::to_string(e.frame.h);
}

// Both boxes of a row whole on screen (waited for: the list scrolls on the turn after the row
// came); the failure names where they are.
void expectRowWhole(const test::XvfbSession& x, const std::function<std::optional<Row>()>& find, const std::string& what) {
  std::optional<Row> row;
  const bool whole = test::waitFor([&] {
    row = find();
    return row && shownWhole(x, row->first) && shownWhole(x, row->second);
  }, 10s);
  if (!row) {
    ADD_FAILURE() << what << ": the row is not in the list";
    return;
  }
  EXPECT_TRUE(whole) << what << ": the row is not whole on the " << x.width() << " x " << x.height()
                     << " screen: key box " << describe(row->first) << ", action box " << describe(row->second);
}

// A control's centre, waited for whole on screen.
std::optional<test::UiEntry> wholeWidget(const test::XvfbSession& x, const std::string& name) {
  std::optional<test::UiEntry> out;
  test::waitFor([&] {
    out = x.entry("widget", name);
    return out && shownWhole(x, *out);
  }, 10s);
  return out && shownWhole(x, *out) ? out : std::nullopt;
}

// Wheel notches over (cx, cy) until done holds (at most limit notches).
bool wheelUntil(test::XvfbSession& x, int cx, int cy, int button, const std::function<bool()>& done, int limit = 40) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    if (!x.click(cx, cy, button)) return false;
  }
  return done();
}

// ---- (a) a "+" that finds the keyless row waiting ----

// 32 stored rows on a 1000-px screen, of the global entry or of an exception chosen in the strip:
// "+" adds the keyless row at the list's end, in sight; the list wheeled back to its top; "+"
// again finds that row waiting and brings it back whole into sight. Two clicks that follow at
// once where "+" was land on nothing the list moved there.
void plusFindsTheWaitingRow(const std::string& entry) {
  test::TempHome home;
  storeSettings([&](settings::AppMap& m) {
    m[""];
    bindKeys(m[entry], 32);
  });
  test::XvfbSession x(1600, 1000);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); })) << "the Keys tab";
  if (!entry.empty()) {
    ASSERT_TRUE(x.clickEntry("widget", "stripCell_" + entry, [&] { return x.hasEntry("widget", "keysHeader"); }))
        << "the exception is shown";
  }
  ASSERT_TRUE(test::waitFor([&] { return keyBoxes(x).size() >= 64; }, 20s)) << "the 32 rows are listed";
  auto plus = wholeWidget(x, "addGeneralKeyRow");
  ASSERT_TRUE(plus) << "the \"+\" shows at the list's top";
  ASSERT_TRUE(x.clickUntil(plus->frame.centerX(), plus->frame.centerY(), [&] { return keylessRow(x).has_value(); }))
      << "a keyless row was added";
  expectRowWhole(x, [&] { return keylessRow(x); }, "the row the first \"+\" added");

  // Back to the top with the wheel, as a person does: the keyless row leaves the view.
  const auto panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(wheelUntil(x, panel->frame.centerX(), panel->frame.y + panel->frame.h / 2, 4, [&] {
    auto p = x.entry("widget", "addGeneralKeyRow");
    auto row = keylessRow(x);
    return p && shownWhole(x, *p) && row && !shownWhole(x, row->first);
  })) << "the list is back at its top, the keyless row out of sight";
  auto before = keylessRow(x);
  ASSERT_TRUE(before);

  plus = wholeWidget(x, "addGeneralKeyRow");
  ASSERT_TRUE(plus);
  ASSERT_TRUE(x.click(plus->frame.centerX(), plus->frame.centerY())) << "the second \"+\"";
  ASSERT_TRUE(x.settle());
  expectRowWhole(x, [&] { return keylessRow(x); }, "the keyless row the second \"+\" found waiting");

  // Two clicks more at once, the pointer not moved, as the list's habit goes (a first click
  // selects a row's box, the next opens its menu): the box the scroll brought under the pointer
  // takes neither, and no menu opens over the list.
  std::optional<test::UiEntry> under;
  for (auto& c : x.uiMap())
    if (c.kind == "control" && c.frame.contains(plus->frame.centerX(), plus->frame.centerY())) under = c;
  ASSERT_TRUE(under && under->value == "rowMenu") << "the scroll brought a row's box under the pointer";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(x.click(plus->frame.centerX(), plus->frame.centerY())) << "click " << i + 1;
  EXPECT_FALSE(test::waitFor([&] { return x.windowOfClass("QMenu").has_value(); }, 2s))
      << "a menu opened under the resting pointer";
  expectRowWhole(x, [&] { return keylessRow(x); }, "the keyless row after the clicks");
  EXPECT_EQ(x.quitProgram(), 0);
}

TEST(XvfbPlus, PlusWithTheKeylessRowWaitingBringsItWholeIntoSight) { plusFindsTheWaitingRow(""); }

TEST(XvfbPlus, PlusWithTheKeylessRowWaitingInAnExceptionBringsItWholeIntoSight) { plusFindsTheWaitingRow(kExceptionId); }

// ---- (b) the key popover's "+" after a "+" in the Keys tab ----

// The Keys tab's "+" leaves a keyless row in every exception too; the exception's key popover,
// taller than the screen, then finds it waiting at its "+": the row comes whole into sight in the
// popover's list, on the screen.
TEST(XvfbPlus, KeyPopoverPlusAfterAKeysTabPlusBringsTheWaitingRowWholeIntoSight) {
  test::TempHome home;
  storeSettings([](settings::AppMap& m) {
    m[""];
    bindKeys(m[kExceptionId], 40);
  });
  test::XvfbSession x(1600, 1000);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); })) << "the Keys tab";
  ASSERT_TRUE(x.clickEntry("widget", "addGeneralKeyRow", [&] { return keylessRow(x).has_value(); }))
      << "the Keys tab's \"+\" added a keyless row";

  const std::string item = std::string("appItem_") + kExceptionId;
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", item); })) << "the Apps tab shows the exception";
  ASSERT_TRUE(x.clickEntry("widget", "keyButton", [&] { return x.hasEntry("widget", "keyPopover"); }))
      << "the exception's key popover opened";
  const auto popover = x.waitForWindowOfClass(kPopover);
  ASSERT_TRUE(popover);
  ASSERT_TRUE(test::waitFor([&] { return keyBoxes(x).size() >= 80; }, 20s)) << "its 40 rows are listed";
  ASSERT_TRUE(keylessRow(x)) << "the keyless row waits in the exception";
  ASSERT_FALSE(shownWhole(x, keylessRow(x)->first)) << "at the end of a list longer than the screen";

  auto plus = wholeWidget(x, "addKeyRow");
  ASSERT_TRUE(plus) << "the popover's \"+\"";
  ASSERT_TRUE(x.click(plus->frame.centerX(), plus->frame.centerY())) << "the popover's \"+\"";
  ASSERT_TRUE(x.settle());
  expectRowWhole(x, [&] { return keylessRow(x); }, "the keyless row the popover's \"+\" found waiting");
  EXPECT_EQ(x.quitProgram(), 0);
}

// On the smallest screen, the key popover of the lowest exception row in sight stands on the
// screen's bottom edge; its "+" grows it by a row, which still shows whole on the screen.
TEST(XvfbPlus, KeyPopoverOnTheScreensBottomKeepsTheRowItsPlusAddedOnScreen) {
  test::TempHome home;
  storeSettings([](settings::AppMap& m) {
    m[""];
    for (char c = 'A'; c <= 'L'; ++c) bindKeys(m[std::string("com.example.") + c], 3);
  });
  test::XvfbSession x(1024, 640);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "4", [&] { return x.hasEntry("widget", "appItem_com.example.A"); })) << "the Apps tab";
  // The lowest key button shown whole.
  std::optional<test::UiEntry> lowest;
  ASSERT_TRUE(test::waitFor([&] {
    lowest.reset();
    for (auto& e : x.uiMap())
      if (e.kind == "widget" && e.name == "keyButton" && shownWhole(x, e) && (!lowest || e.frame.y > lowest->frame.y))
        lowest = e;
    return lowest && lowest->frame.y > x.height() / 2;
  }, 20s)) << "an exception's key button low on the screen";
  ASSERT_TRUE(x.clickUntil(lowest->frame.centerX(), lowest->frame.centerY(), [&] { return x.hasEntry("widget", "keyPopover"); }))
      << "its key popover opened";
  ASSERT_TRUE(test::waitFor([&] { return keyBoxes(x).size() >= 6; }, 20s)) << "its 3 rows are listed";
  auto plus = wholeWidget(x, "addKeyRow");
  ASSERT_TRUE(plus) << "the popover's \"+\"";
  ASSERT_TRUE(x.click(plus->frame.centerX(), plus->frame.centerY())) << "the popover's \"+\"";
  ASSERT_TRUE(x.settle());
  expectRowWhole(x, [&] { return keylessRow(x); }, "the row the popover's \"+\" added");
  const auto popover = x.windowOfClass(kPopover);
  ASSERT_TRUE(popover);
  EXPECT_LE(popover->frame.y + popover->frame.h, x.height()) << "the popover ends on the screen: " << describe(*popover);
  EXPECT_EQ(x.quitProgram(), 0);
}

// ---- (c) a Logitech keyboard card's special rows ----


// The card low in the list, its "+" just in sight: each of four "+" adds a special row that
// shows whole; "Open URL, File or Script" chosen on the last one opens its name and target editor
// whole in sight too.
TEST(XvfbPlus, KeyboardCardPlusAndItsEditorComeWholeIntoSight) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist",
            std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") + test::kBacklitLogitechKeyboard +
                "</dict></plist>");
  storeSettings([](settings::AppMap& m) { bindKeys(m[""], 20); });
  test::XvfbSession x(1024, 640);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addSpecialKeyRow"); }))
      << "the Keys tab shows the keyboard's card";
  ASSERT_TRUE(test::waitFor([&] { return x.hasEntry("widget", "battery"); }, 20s)) << "the keyboard has answered";
  const auto panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  // The list wheeled just far enough that the card's "+" shows: the card runs past the edge.
  const auto plusWhole = [&] {
    auto p = x.entry("widget", "addSpecialKeyRow");
    return p && shownWhole(x, *p);
  };
  ASSERT_TRUE(wheelUntil(x, panel->frame.centerX(), panel->frame.y + panel->frame.h / 2, 5, plusWhole))
      << "the card's \"+\" came into sight";

  std::optional<Row> added;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("\"+\" number " + std::to_string(i + 1));
    std::set<std::string> names;
    for (auto& b : keyBoxes(x)) names.insert(b.name);
    const auto count = keyBoxes(x).size();
    auto plus = wholeWidget(x, "addSpecialKeyRow");
    ASSERT_TRUE(plus) << "the card's \"+\" is in sight";
    ASSERT_TRUE(x.clickUntil(plus->frame.centerX(), plus->frame.centerY(), [&] { return keyBoxes(x).size() == count + 2; }, 1, 1))
        << "a special row was added";
    // The new row: the id box whose control name was not listed before, and its action box.
    const auto find = [&]() -> std::optional<Row> {
      const auto boxes = keyBoxes(x);
      for (auto& b : boxes)
        if (!names.count(b.name))
          if (auto r = rowOf(boxes, b)) return r;
      return std::nullopt;
    };
    expectRowWhole(x, find, "the special row \"+\" added");
    added = find();
    // Over the "+" again for the next one, wherever the scroll left it.
    if (i < 3 && !plusWhole()) {
      ASSERT_TRUE(wheelUntil(x, panel->frame.centerX(), panel->frame.y + panel->frame.h / 2, 4, plusWhole));
    }
  }
  ASSERT_TRUE(added);

  // The last row's action box: selected already, a click opens its menu; "Open URL, File or
  // Script" opens the row's editor.
  const std::string idText = added->first.name;
  const auto current = [&]() -> std::optional<Row> {
    const auto boxes = keyBoxes(x);
    for (auto& b : boxes)
      if (b.name == idText) return rowOf(boxes, b);
    return std::nullopt;
  };
  auto row = current();
  ASSERT_TRUE(row);
  ASSERT_TRUE(x.clickUntil(row->second.frame.centerX(), row->second.frame.centerY(),
                           [&] { return x.windowOfClass("QMenu").has_value(); }, 1, 3))
      << "the row's action menu opened";
  ASSERT_TRUE(x.clickEntry("menuItem", "Open URL, File or Script", [&] { return x.hasEntry("widget", "pasteName"); }))
      << "the editor opened";
  for (const char* part : {"pasteName", "pasteTarget", "shortcutsButton"}) {
    std::optional<test::UiEntry> e;
    const bool whole = test::waitFor([&] {
      e = x.entry("widget", part);
      return e && shownWhole(x, *e);
    }, 10s);
    const auto panel = x.entry("window", "Nimbrevaxon");
    EXPECT_TRUE(whole) << "the editor's " << part << " is not whole on the screen: "
                       << (e ? describe(*e) : std::string("not listed")) << ", the panel "
                       << (panel ? describe(*panel) : std::string("gone"));
  }
  expectRowWhole(x, current, "the row with its editor");
  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
