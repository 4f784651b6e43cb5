#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QMenu;

// The "App Launch" submenu of a row's action menu. With thousands of applications, making one
// entry each whenever a row's menu is built would hold input up; the entries are made only when
// the submenu is about to show, and beyond a screenful they are grouped into nested range
// submenus, each filled only when it shows.

namespace nv::ui {

// What the submenu offers, read when it first shows: the applications' names in the order shown
// and the (sorted) indices of those that name the row's current choice.
struct AppLaunchChoices {
  std::vector<std::string> names;
  std::vector<std::size_t> marked;
};

// How a view makes the entries, so that they look and mark as its other entries do. Either may
// be empty: a checkable action, checked when marked, and a plain submenu that drops the hints.
struct AppLaunchMenuLook {
  // Adds the entry of the application name; choosing it calls choose.
  std::function<void(QMenu* menu, const std::string& name, bool marked, std::function<void()> choose)> addEntry;
  // Adds a submenu titled title and returns it.
  std::function<QMenu*(QMenu* menu, const std::string& title, bool marked)> addSubmenu;
};

// How many entries a menu of the application names holds at most on menu's screen: as many as
// stand in one column there, so that no range submenu wraps into a second column over the panel;
// never more than the ranges' own bound, never fewer than 8.
std::size_t appLaunchEntriesAtMost(const QMenu* menu);

// Fills submenu when it first shows from choices(); a chosen application's name goes to choose.
void fillAppLaunchMenuWhenShown(QMenu* submenu, std::function<AppLaunchChoices()> choices,
                                std::function<void(const std::string& name)> choose, AppLaunchMenuLook look = {});

}  // namespace nv::ui
