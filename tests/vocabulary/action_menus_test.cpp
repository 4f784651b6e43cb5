/*
 * Checks the fixed action menus: each menu's action ids and separators in order, that every action
 * entry has its title and hint keys, which entries open submenus, and how findMenuItem and
 * localizeMenu treat entries and separators. kMenus pairs each menu function with its expected id
 * list. acts flattens a menu for comparison and byTitle searches it by title key.
 */
#include "vocabulary/action_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv::actions {
namespace {

// Collects every item's act, separators included, so the result compares directly with a kMenus
// list.
std::vector<ActionId> acts(std::span<const MenuItem> menu) {
  std::vector<ActionId> v;
  for (const auto& item : menu) v.push_back(item.act);
  return v;
}

// Returns the first item whose title key matches exactly, or nullptr when none does.
const MenuItem* byTitle(std::span<const MenuItem> menu, std::string_view titleKey) {
  for (const auto& item : menu) {
    if (item.titleKey == titleKey) return &item;
  }
  return nullptr;
}

struct MenuCase {
  const char* name;
  std::span<const MenuItem> (*menu)();
  std::vector<ActionId> acts;  // -1 marks a separator
};

const MenuCase kMenus[] = {
    {"clickMenu", clickMenu, {1,  2,  3,  4,  56, -1, 5,  6,  22, 23, 24, 25, 26, 27, -1, 45, 46, 36, 37, -1, 52,
                              53, -1, 13, 14, 15, 55, 16, 17, 18, 19, 20, -1, 39, 40, 41, 42, 43, 47, 57, 0}},
    {"btnSclMenu", btnSclMenu, {45, 46, 36, 21, 17, 19}},
    {"gesMenu", gesMenu, {4,  5,  6,  -1, 48, 49, 7,  8,  9,  10, 11, 12, 45, 46, 36, 37, -1, 52, 53, -1,
                          13, 14, 15, 55, 16, 28, 29, 30, 31, -1, 21, -1, 39, 40, 41, 42, 43, 47, 57}},
    {"genKeyMenu", genKeyMenu, {39, 40, 41, 42, 0,  -1, 5,  6,  22, 23, 24, 25, 26, 27, -1, 52, 53, -1, 13, 14, 15, 55,
                                16, 17, 18, 19, 20, -1, 43, 47, 57, 50, -1, 1,  2,  3,  4,  56, -1, 45, 46, 36, 37}},
    {"quirkKeyMenu", quirkKeyMenu, {4,  39, 40, 41, 42, 0,  -1, 5,  6,  22, 23, 24, 25, 26, 27, -1, 52,
                                    53, -1, 13, 14, 15, 55, 16, 17, 18, 19, 20, -1, 43, 47, 56, 57, 50}},
};

TEST(ActionMenus, EntriesAndSeparatorsInOrder) {
  // Total items and separator count per kMenus row, in the same order: clickMenu has 41 items, 5
  // of them separators.
  const std::pair<std::size_t, std::size_t> sizes[] = {{41, 5}, {6, 0}, {39, 5}, {43, 6}, {34, 4}};
  for (std::size_t m = 0; m < std::size(kMenus); ++m) {
    const auto menu = kMenus[m].menu();
    EXPECT_EQ(acts(menu), kMenus[m].acts) << kMenus[m].name;
    EXPECT_EQ(menu.size(), sizes[m].first) << kMenus[m].name;
    std::size_t separators = 0;
    for (const auto& item : menu) {
      if (!item.isSeparator()) continue;
      ++separators;
      EXPECT_EQ(item.titleKey, "-");
      EXPECT_EQ(item.hintKey, "");
      EXPECT_EQ(item.submenu, Submenu::None);
    }
    EXPECT_EQ(separators, sizes[m].second) << kMenus[m].name;
  }
}

TEST(ActionMenus, EveryActionEntryHasTitleAndHintKeys) {
  for (const auto& c : kMenus) {
    for (const auto& item : c.menu()) {
      if (item.isSeparator()) continue;
      EXPECT_TRUE(actionName(item.act).has_value()) << c.name;
      EXPECT_TRUE(item.titleKey.starts_with("Button action ")) << c.name << ' ' << item.titleKey;
      EXPECT_FALSE(item.hintKey.empty()) << c.name << ' ' << item.titleKey;
    }
  }
}

TEST(ActionMenus, SameTitleMeansAStepInClickAndKeyMenusAndALiveGestureInTheGestureMenu) {
  // The same title maps to ids 22 and 17 in the click and key menus, but to 7 and 28 in the
  // gesture menu.
  for (auto menu : {clickMenu(), genKeyMenu(), quirkKeyMenu()}) {
    ASSERT_NE(byTitle(menu, "Button action 3 Finger Swipe L"), nullptr);
    EXPECT_EQ(byTitle(menu, "Button action 3 Finger Swipe L")->act, 22);
    EXPECT_EQ(byTitle(menu, "Button action Volume Up")->act, 17);
  }
  EXPECT_EQ(byTitle(gesMenu(), "Button action 3 Finger Swipe L")->act, 7);
  EXPECT_EQ(byTitle(gesMenu(), "Button action Volume Up")->act, 28);
}

TEST(ActionMenus, ScrollMenuTitlesNameTheHeldScrollBehaviour) {
  const std::pair<ActionId, const char*> cases[] = {
      {45, "Button action Shift Scroll"}, {46, "Button action Cmd Scroll"}, {36, "Button action Ctrl Scroll"},
      {21, "Button action App Switch"},   {17, "Button action Volume"},     {19, "Button action Backlight"},
  };
  for (const auto& [act, title] : cases) EXPECT_EQ(findMenuItem(btnSclMenu(), act)->titleKey, title);
}

TEST(ActionMenus, ClickAndScrollEntriesOfKeyMenusShareOneHint) {
  const auto gen = genKeyMenu();
  // Index 33 is the entry after the separator at index 32. Every action entry from there to the
  // end carries the shared clicks hint.
  for (std::size_t i = 33; i < gen.size(); ++i) {
    if (gen[i].isSeparator()) continue;
    EXPECT_EQ(gen[i].hintKey, "gkey hint clicks") << gen[i].titleKey;
  }
  EXPECT_EQ(findMenuItem(quirkKeyMenu(), 56)->hintKey, "gkey hint clicks");
  EXPECT_EQ(findMenuItem(clickMenu(), 56)->hintKey, "btn hint mod clicks");
}

TEST(ActionMenus, RecordedGesturesStartWithTheFirstEntry) {
  EXPECT_EQ(gesMenu().front().act, 4);      // Smart Zoom
  EXPECT_EQ(btnSclMenu().front().act, 45);  // Scroll Left
}

TEST(ActionMenus, ModClicksAndAppLaunchOpenSubmenus) {
  for (const auto& c : kMenus) {
    for (const auto& item : c.menu()) {
      // Only id 56 opens ModClicks and only 43 opens AppLaunch; all other items, separators
      // included, open none.
      const auto expected = item.act == 56 ? Submenu::ModClicks : item.act == 43 ? Submenu::AppLaunch : Submenu::None;
      EXPECT_EQ(item.submenu, expected) << c.name << ' ' << item.titleKey;
    }
  }
}

TEST(ActionMenus, FindGivesTheFirstActionEntryOnly) {
  // The result points into the menu itself, so it equals the address of element 0. Looking up -1
  // does not match a separator.
  EXPECT_EQ(findMenuItem(clickMenu(), 1), &clickMenu()[0]);
  EXPECT_EQ(findMenuItem(clickMenu(), 7), nullptr);     // live swipe: not in the click menu
  EXPECT_EQ(findMenuItem(btnSclMenu(), 0), nullptr);    // no "Do Nothing" for scrolling
  EXPECT_EQ(findMenuItem(clickMenu(), -1), nullptr);    // a separator is no action
  EXPECT_EQ(findMenuItem(clickMenu(), 9999), nullptr);
}

TEST(ActionMenus, LocalizingLooksUpActionEntriesButNotSeparators) {
  std::vector<std::string> asked;
  const auto entries = localizeMenu(gesMenu(), [&](std::string_view key) {
    asked.emplace_back(key);
    return "<" + std::string(key) + ">";
  });
  ASSERT_EQ(entries.size(), gesMenu().size());
  // gesMenu has 5 separators, and each action entry asks for a name and a hint. That gives 2 × (39
  // − 5) = 68 lookups, with none for separators.
  EXPECT_EQ(asked.size(), 2 * (gesMenu().size() - 5));
  for (const auto& key : asked) EXPECT_NE(key, "-");
  EXPECT_EQ(entries[0].act, 4);
  EXPECT_EQ(entries[0].name, "<Button action Smart Zoom>");
  EXPECT_EQ(entries[0].hint, "<ges hint smart zoom>");
  EXPECT_TRUE(entries[3].isSeparator());
  EXPECT_EQ(entries[3].name, "-");
  EXPECT_EQ(entries[3].hint, "");
  // Index 36 of gesMenu is id 43, so its submenu survives localization.
  EXPECT_EQ(entries[36].submenu, Submenu::AppLaunch);
}

}  // namespace
}  // namespace nv::actions
