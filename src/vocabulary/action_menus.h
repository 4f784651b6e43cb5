#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/action_table.h"

namespace nv::actions {

inline constexpr ActionId kSeparatorId = -1;
// A separator's title in every language; it is never looked up.
inline constexpr std::string_view kSeparatorTitle = "-";

// Entries that open a submenu of their own in the binding editors.
enum class Submenu {
  None,
  ModClicks,  // modSymbolNamesByValue(), each with clickKindNamesByValue()
  AppLaunch,  // the applications offered for launching
};

// One menu entry as data: the action and the localisation keys of its title and hint.
struct MenuItem {
  ActionId act = kSeparatorId;
  std::string_view titleKey;  // kSeparatorTitle for a separator
  std::string_view hintKey;   // empty for a separator
  Submenu submenu = Submenu::None;
  bool isSeparator() const { return act == kSeparatorId; }
};

// The five menus, built once on first use; ids are looked up by action name.
std::span<const MenuItem> clickMenu();     // click or long press of a mouse button
std::span<const MenuItem> btnSclMenu();    // scrolling with a button held
std::span<const MenuItem> gesMenu();       // move gesture of a held button
std::span<const MenuItem> genKeyMenu();    // key combination of any keyboard
std::span<const MenuItem> quirkKeyMenu();  // special key of a Logitech keyboard

// The first action entry of menu carrying act, or nullptr (never a separator).
const MenuItem* findMenuItem(std::span<const MenuItem> menu, ActionId act);

// A menu entry with its texts localised.
struct MenuEntry {
  ActionId act = kSeparatorId;
  std::string name;
  std::string hint;
  Submenu submenu = Submenu::None;
  bool isSeparator() const { return act == kSeparatorId; }
};

// Resolves the titles and hints of menu through localize; separators keep "-" and "" unlooked-up.
std::vector<MenuEntry> localizeMenu(std::span<const MenuItem> menu,
                                    const std::function<std::string(std::string_view)>& localize);

}  // namespace nv::actions
