#pragma once
#include <QApplication>
#include <QMenu>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/open_actions.h"
#include "ui/name_ranges.h"
#include "windows/framework/app_launch_menu.h"

// The "App Launch" submenus over many applications: the list they offer, the entries a menu tree
// holds, and the way down its ranges to one application, as the user opens them.

namespace nv::test {

// Offers count applications named "App 00000" and on, handed over last first (the menu sorts
// them), for as long as it lives; names holds them in the order the menu shows them.
struct OfferedApplications {
  explicit OfferedApplications(std::size_t count) {
    std::vector<actions::Application> apps;
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "App %05zu", i);
      names.emplace_back(name);
    }
    for (std::size_t i = count; i-- > 0;)
      apps.push_back({"file:///Applications/" + names[i] + ".app", names[i], "org.example.app" + std::to_string(i)});
    actions::setAppList(std::move(apps));
  }
  ~OfferedApplications() { actions::setAppList({}); }
  OfferedApplications(const OfferedApplications&) = delete;
  OfferedApplications& operator=(const OfferedApplications&) = delete;
  std::vector<std::string> names;
};

// Every action in menu and the submenus made so far.
inline std::size_t actionsMade(QMenu* menu) {
  std::size_t n = 0;
  for (auto* a : menu->actions()) {
    ++n;
    if (a->menu()) n += actionsMade(a->menu());
  }
  return n;
}

inline QAction* actionTitled(QMenu* menu, const QString& text) {
  for (auto* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Opens entry's submenu from its shown menu, as hovering it does.
inline QMenu* openSubmenu(QMenu* menu, QAction* entry) {
  if (!entry || !entry->menu()) return nullptr;
  menu->setActiveAction(entry);
  QApplication::processEvents();
  if (!entry->menu()->isVisible()) entry->menu()->popup(menu->mapToGlobal(menu->actionGeometry(entry).topRight()));
  QApplication::processEvents();
  return entry->menu()->isVisible() ? entry->menu() : nullptr;
}

// From the shown menu that holds the "App Launch" entry appLaunch, opens the submenus down to the
// application at index of names (as the menu shows them) and returns its entry; each range is
// found by its title. Null when a step is missing.
inline QAction* openDownTo(QMenu* menu, QAction* appLaunch, const std::vector<std::string>& names, std::size_t index) {
  QMenu* at = openSubmenu(menu, appLaunch);
  for (const auto& range : ui::rangePathTo(names.size(), index, ui::appLaunchEntriesAtMost(at))) {
    if (!at) return nullptr;
    at = openSubmenu(at, actionTitled(at, QString::fromStdString(ui::nameRangeTitle(names, range))));
  }
  return at ? actionTitled(at, QString::fromStdString(names[index])) : nullptr;
}

}  // namespace nv::test
