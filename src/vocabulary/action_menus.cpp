/*
 * Builds five action menus from constant rows of action name, title key and hint key, turning each
 * name into its stored id once, on the first call of each menu accessor. Separator rows become
 * items with the separator id and title, and the Mod Clicks and App Launch entries are tagged with
 * their submenu. findMenuItem finds the entry of a stored id within a menu. localizeMenu turns a
 * menu into display entries by passing its keys through a function the caller supplies, and leaves
 * separators alone.
 */
#include "vocabulary/action_menus.h"

#include <stdexcept>

namespace nv::actions {
namespace {

// An empty action name marks a separator.
struct Row {
  // build looks this name up in the action table, so it must match a table name exactly, case
  // included.
  std::string_view action;
  // Localisation key of the title, which may differ from the action's own name; in btnSclMenu, for
  // example, Scroll Left is titled by its shift-scroll key.
  std::string_view titleKey;
  std::string_view hintKey;
};
// build ignores the key fields and emits the fixed separator item, so only the empty action
// matters here.
constexpr Row kSep{"", kSeparatorTitle, ""};

// Turns rows into MenuItems one for one and in order, so separators keep their positions and the
// menu has exactly rows.size() entries.
std::vector<MenuItem> build(std::span<const Row> rows) {
  std::vector<MenuItem> items;
  // Reserves room for every row, separators included, since each row yields exactly one item.
  items.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.action.empty()) {
      // The separator id -1 lies outside the table's 0 to 57 range, so it never coincides with a
      // real action.
      items.push_back(MenuItem{kSeparatorId, kSeparatorTitle, "", Submenu::None});
      continue;
    }
    // An exact, case-sensitive lookup: "Trigger Swipe L" maps to 22, distinct from "3 Finger Swipe
    // L" at 7, although rows of both use the same title key.
    auto id = actionId(row.action);
    // A misspelled name surfaces on the first call of that menu's accessor. The exception leaves
    // the function-local static uninitialised, so the next call builds again and throws again.
    if (!id) throw std::logic_error("menu names an unknown action");
    Submenu sub = Submenu::None;
    // Submenus are keyed by action name, so any menu listing Mod Clicks or App Launch gets the
    // submenu; btnSclMenu lists neither.
    if (row.action == "Mod Clicks") sub = Submenu::ModClicks;
    if (row.action == "App Launch") sub = Submenu::AppLaunch;
    // The string_views point into constexpr row literals that live for the whole program, so the
    // items never dangle.
    items.push_back(MenuItem{*id, row.titleKey, row.hintKey, sub});
  }
  return items;
}

// 41 rows, 5 of them separators, so clickMenu has 36 actions; a row's position here is its
// position in the menu.
constexpr Row kClickRows[] = {
    {"Double Click", "Button action Double Click", "btn hint double click"},
    {"Triple Click", "Button action Triple Click", "btn hint triple click"},
    {"Look Up", "Button action Look Up", "btn hint look up"},
    {"Smart Zoom", "Button action Smart Zoom", "btn hint smart zoom"},
    {"Mod Clicks", "Button action Mod Clicks", "btn hint mod clicks"},
    kSep,
    {"Swipe Forward", "Button action Swipe Forward", "btn hint swipe forward"},
    {"Swipe Back", "Button action Swipe Back", "btn hint swipe back"},
    {"Trigger Swipe L", "Button action 3 Finger Swipe L", "btn hint 3 finger swipe L"},
    {"Trigger Swipe R", "Button action 3 Finger Swipe R", "btn hint 3 finger swipe R"},
    {"Trigger Swipe U", "Button action 3 Finger Swipe U", "btn hint 3 finger swipe U"},
    {"Trigger Swipe D", "Button action 3 Finger Swipe D", "btn hint 3 finger swipe D"},
    {"Trigger Pinch in", "Button action 3 Finger Pinch in", "btn hint 3 finger pinch in"},
    {"Trigger Pinch out", "Button action 3 Finger Pinch out", "btn hint 3 finger pinch out"},
    kSep,
    {"Scroll Left", "Button action Scroll Left", "btn hint scroll left"},
    {"Scroll Right", "Button action Scroll Right", "btn hint scroll right"},
    {"Zoom In", "Button action Zoom In", "btn hint zoom in"},
    {"Zoom Out", "Button action Zoom Out", "btn hint zoom out"},
    kSep,
    {"Zoom Window", "Button action Zoom Window", "btn hint zoom window"},
    {"Fullscreen Window", "Button action Fullscreen Window", "btn hint fullscreen window"},
    kSep,
    {"Media Play/Pause", "Button action Media Play/Pause", "btn hint media p/p"},
    {"Media Previous", "Button action Media Previous", "btn hint media prev"},
    {"Media Next", "Button action Media Next", "btn hint media next"},
    {"Mute Mic", "Button action Mute Mic", "btn hint mute mic"},
    {"Volume Mute", "Button action Volume Mute", "btn hint vol mute"},
    {"Volume Up", "Button action Volume Up", "btn hint vol up"},
    {"Volume Down", "Button action Volume Down", "btn hint vol down"},
    {"Backlight Up", "Button action Backlight Up", "btn hint backlight up"},
    {"Backlight Down", "Button action Backlight Down", "btn hint backlight down"},
    kSep,
    {"Sleep", "Button action Sleep", "btn hint sleep"},
    {"Logout", "Button action Logout", "btn hint logout"},
    {"Screen Off", "Button action Screen Off", "btn hint screen off"},
    {"Lock Screen", "Button action Lock Screen", "btn hint lock screen"},
    {"App Launch", "Button action App Launch", "btn hint app launch"},
    {"IM Switch", "Button action IM Switch", "btn hint IM switch"},
    {"Url", "Button action Url", "btn hint Url"},
    {"Do Nothing", "Button action Do Nothing", "btn hint do nothing"},
};

// Titles name what scrolling with the button held does, not the action.
constexpr Row kBtnSclRows[] = {
    {"Scroll Left", "Button action Shift Scroll", "btnscl hint hori scroll"},
    {"Scroll Right", "Button action Cmd Scroll", "btnscl hint fast scroll"},
    {"Zoom In", "Button action Ctrl Scroll", "btnscl hint zoom"},
    {"App Switch", "Button action App Switch", "btnscl hint app switch"},
    {"Volume Up", "Button action Volume", "btnscl hint vol"},
    {"Backlight Up", "Button action Backlight", "btnscl hint backlight"},
};

// Moves follow the hand: live three-finger gestures and the continuous volume and backlight steps.
constexpr Row kGesRows[] = {
    {"Smart Zoom", "Button action Smart Zoom", "ges hint smart zoom"},
    {"Swipe Forward", "Button action Swipe Forward", "ges hint swipe forward"},
    {"Swipe Back", "Button action Swipe Back", "ges hint swipe back"},
    kSep,
    {"2 Finger Scroll", "Button action 2 Finger Scroll", "ges hint 2 finger scroll"},
    {"Pan", "Button action Pan", "ges hint pan"},
    {"3 Finger Swipe L", "Button action 3 Finger Swipe L", "ges hint 3 finger swipe L"},
    {"3 Finger Swipe R", "Button action 3 Finger Swipe R", "ges hint 3 finger swipe R"},
    {"3 Finger Swipe U", "Button action 3 Finger Swipe U", "ges hint 3 finger swipe U"},
    {"3 Finger Swipe D", "Button action 3 Finger Swipe D", "ges hint 3 finger swipe D"},
    {"3 Finger Pinch in", "Button action 3 Finger Pinch in", "ges hint 3 finger pinch in"},
    {"3 Finger Pinch out", "Button action 3 Finger Pinch out", "ges hint 3 finger pinch out"},
    {"Scroll Left", "Button action Scroll Left", "ges hint scroll left"},
    {"Scroll Right", "Button action Scroll Right", "ges hint scroll right"},
    {"Zoom In", "Button action Zoom In", "ges hint zoom in"},
    {"Zoom Out", "Button action Zoom Out", "ges hint zoom out"},
    kSep,
    {"Zoom Window", "Button action Zoom Window", "ges hint zoom window"},
    {"Fullscreen Window", "Button action Fullscreen Window", "ges hint fullscreen window"},
    kSep,
    {"Media Play/Pause", "Button action Media Play/Pause", "ges hint media p/p"},
    {"Media Previous", "Button action Media Previous", "ges hint prev"},
    {"Media Next", "Button action Media Next", "ges hint next"},
    {"Mute Mic", "Button action Mute Mic", "ges hint mute mic"},
    {"Volume Mute", "Button action Volume Mute", "ges hint vol mute"},
    {"Volume Up Continuous", "Button action Volume Up", "ges hint vol up"},
    {"Volume Down Continuous", "Button action Volume Down", "ges hint vol down"},
    {"Backlight Up Continuous", "Button action Backlight Up", "ges hint backlight up"},
    {"Backlight Down Continuous", "Button action Backlight Down", "ges hint backlight down"},
    kSep,
    {"App Switch", "Button action App Switch", "ges hint app switch"},
    kSep,
    {"Sleep", "Button action Sleep", "ges hint sleep"},
    {"Logout", "Button action Logout", "ges hint logout"},
    {"Screen Off", "Button action Screen Off", "ges hint screen off"},
    {"Lock Screen", "Button action Lock Screen", "ges hint lock screen"},
    {"App Launch", "Button action App Launch", "ges hint app launch"},
    {"IM Switch", "Button action IM Switch", "ges hint IM switch"},
    {"Url", "Button action Url", "ges hint Url"},
};

// Hint keys are shared: every row from Double Click to the end uses the same "gkey hint clicks"
// key.
constexpr Row kGenKeyRows[] = {
    {"Sleep", "Button action Sleep", "gkey hint sleep"},
    {"Logout", "Button action Logout", "gkey hint logout"},
    {"Screen Off", "Button action Screen Off", "gkey hint screen off"},
    {"Lock Screen", "Button action Lock Screen", "gkey hint lock screen"},
    {"Do Nothing", "Button action Do Nothing", "gkey hint do nothing"},
    kSep,
    {"Swipe Forward", "Button action Swipe Forward", "gkey hint swipe forward"},
    {"Swipe Back", "Button action Swipe Back", "gkey hint swipe back"},
    {"Trigger Swipe L", "Button action 3 Finger Swipe L", "gkey hint 3 finger swipe L"},
    {"Trigger Swipe R", "Button action 3 Finger Swipe R", "gkey hint 3 finger swipe R"},
    {"Trigger Swipe U", "Button action 3 Finger Swipe U", "gkey hint 3 finger swipe U"},
    {"Trigger Swipe D", "Button action 3 Finger Swipe D", "gkey hint 3 finger swipe D"},
    {"Trigger Pinch in", "Button action 3 Finger Pinch in", "gkey hint 3 finger pinch in"},
    {"Trigger Pinch out", "Button action 3 Finger Pinch out", "gkey hint 3 finger pinch out"},
    kSep,
    {"Zoom Window", "Button action Zoom Window", "gkey hint zoom window"},
    {"Fullscreen Window", "Button action Fullscreen Window", "gkey hint fullscreen window"},
    kSep,
    {"Media Play/Pause", "Button action Media Play/Pause", "gkey hint media p/p"},
    {"Media Previous", "Button action Media Previous", "gkey hint media prev"},
    {"Media Next", "Button action Media Next", "gkey hint media next"},
    {"Mute Mic", "Button action Mute Mic", "gkey hint mute mic"},
    {"Volume Mute", "Button action Volume Mute", "gkey hint vol mute"},
    {"Volume Up", "Button action Volume Up", "gkey hint vol up"},
    {"Volume Down", "Button action Volume Down", "gkey hint vol down"},
    {"Backlight Up", "Button action Backlight Up", "gkey hint backlight up"},
    {"Backlight Down", "Button action Backlight Down", "gkey hint backlight down"},
    kSep,
    {"App Launch", "Button action App Launch", "gkey hint app launch"},
    {"IM Switch", "Button action IM Switch", "gkey hint IM switch"},
    {"Url", "Button action Url", "gkey hint Url"},
    {"Extra Keys", "Button action Extra Keys", "gkey hint extra keys"},
    kSep,
    {"Double Click", "Button action Double Click", "gkey hint clicks"},
    {"Triple Click", "Button action Triple Click", "gkey hint clicks"},
    {"Look Up", "Button action Look Up", "gkey hint clicks"},
    {"Smart Zoom", "Button action Smart Zoom", "gkey hint clicks"},
    {"Mod Clicks", "Button action Mod Clicks", "gkey hint clicks"},
    kSep,
    {"Scroll Left", "Button action Scroll Left", "gkey hint clicks"},
    {"Scroll Right", "Button action Scroll Right", "gkey hint clicks"},
    {"Zoom In", "Button action Zoom In", "gkey hint clicks"},
    {"Zoom Out", "Button action Zoom Out", "gkey hint clicks"},
};

// Unlike kGenKeyRows, this list starts with Smart Zoom, has no scroll or zoom rows, and keeps Mod
// Clicks as its only click-type action.
constexpr Row kQuirkKeyRows[] = {
    {"Smart Zoom", "Button action Smart Zoom", "gkey hint smart zoom"},
    {"Sleep", "Button action Sleep", "gkey hint sleep"},
    {"Logout", "Button action Logout", "gkey hint logout"},
    {"Screen Off", "Button action Screen Off", "gkey hint screen off"},
    {"Lock Screen", "Button action Lock Screen", "gkey hint lock screen"},
    {"Do Nothing", "Button action Do Nothing", "gkey hint do nothing"},
    kSep,
    {"Swipe Forward", "Button action Swipe Forward", "gkey hint swipe forward"},
    {"Swipe Back", "Button action Swipe Back", "gkey hint swipe back"},
    {"Trigger Swipe L", "Button action 3 Finger Swipe L", "gkey hint 3 finger swipe L"},
    {"Trigger Swipe R", "Button action 3 Finger Swipe R", "gkey hint 3 finger swipe R"},
    {"Trigger Swipe U", "Button action 3 Finger Swipe U", "gkey hint 3 finger swipe U"},
    {"Trigger Swipe D", "Button action 3 Finger Swipe D", "gkey hint 3 finger swipe D"},
    {"Trigger Pinch in", "Button action 3 Finger Pinch in", "gkey hint 3 finger pinch in"},
    {"Trigger Pinch out", "Button action 3 Finger Pinch out", "gkey hint 3 finger pinch out"},
    kSep,
    {"Zoom Window", "Button action Zoom Window", "gkey hint zoom window"},
    {"Fullscreen Window", "Button action Fullscreen Window", "gkey hint fullscreen window"},
    kSep,
    {"Media Play/Pause", "Button action Media Play/Pause", "gkey hint media p/p"},
    {"Media Previous", "Button action Media Previous", "gkey hint media prev"},
    {"Media Next", "Button action Media Next", "gkey hint media next"},
    {"Mute Mic", "Button action Mute Mic", "gkey hint mute mic"},
    {"Volume Mute", "Button action Volume Mute", "gkey hint vol mute"},
    {"Volume Up", "Button action Volume Up", "gkey hint vol up"},
    {"Volume Down", "Button action Volume Down", "gkey hint vol down"},
    {"Backlight Up", "Button action Backlight Up", "gkey hint backlight up"},
    {"Backlight Down", "Button action Backlight Down", "gkey hint backlight down"},
    kSep,
    {"App Launch", "Button action App Launch", "gkey hint app launch"},
    {"IM Switch", "Button action IM Switch", "gkey hint IM switch"},
    {"Mod Clicks", "Button action Mod Clicks", "gkey hint clicks"},
    {"Url", "Button action Url", "gkey hint Url"},
    {"Extra Keys", "Button action Extra Keys", "gkey hint extra keys"},
};

}  // namespace

// The vector is built on the first call, under the language's thread-safe static initialisation,
// and kept for the program's life. The returned span therefore stays valid, and every call sees
// the same items.
std::span<const MenuItem> clickMenu() {
  static const auto items = build(kClickRows);
  return items;
}
// Six entries with no separators and no submenu.
std::span<const MenuItem> btnSclMenu() {
  static const auto items = build(kBtnSclRows);
  return items;
}
// Its volume and backlight rows use the Continuous actions 28 to 31, whereas clickMenu uses the
// plain ones, 17 to 20, under the same title keys.
std::span<const MenuItem> gesMenu() {
  static const auto items = build(kGesRows);
  return items;
}
std::span<const MenuItem> genKeyMenu() {
  static const auto items = build(kGenKeyRows);
  return items;
}
std::span<const MenuItem> quirkKeyMenu() {
  static const auto items = build(kQuirkKeyRows);
  return items;
}

// A linear scan in menu order; an action listed twice would match at its first position.
const MenuItem* findMenuItem(std::span<const MenuItem> menu, ActionId act) {
  // A separator is no action, even for a stored id that happens to equal its marker.
  if (act == kSeparatorId) return nullptr;
  // Example: findMenuItem(clickMenu(), 57) returns the Url item, while findMenuItem(btnSclMenu(),
  // 57) returns nullptr. The pointer refers into the menu's own storage, so it stays valid as long
  // as that span does.
  for (const auto& item : menu) {
    if (item.act == act) return &item;
  }
  // Also reached for an empty menu, or for an id from stored settings that this menu does not
  // offer.
  return nullptr;
}

// Produces one entry per item in the same order, so an index into the MenuItem span also indexes
// the result.
std::vector<MenuEntry> localizeMenu(std::span<const MenuItem> menu,
                                    const std::function<std::string(std::string_view)>& localize) {
  std::vector<MenuEntry> entries;
  entries.reserve(menu.size());
  for (const auto& item : menu) {
    // Separators skip localize entirely, so their name is always kSeparatorTitle and their hint is
    // empty.
    if (item.isSeparator()) {
      entries.push_back(MenuEntry{kSeparatorId, std::string(kSeparatorTitle), "", Submenu::None});
    } else {
      // localize runs twice per action, title before hint, because a braced initialiser evaluates
      // left to right; clickMenu thus makes 72 calls for its 36 actions.
      entries.push_back(MenuEntry{item.act, localize(item.titleKey), localize(item.hintKey), item.submenu});
    }
  }
  return entries;
}

}  // namespace nv::actions
