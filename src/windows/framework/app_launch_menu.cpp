/*
 * Fills the App Launch submenu lazily. On its first show, fillAppLaunchMenuWhenShown reads the
 * choices once and packs them with the chooser, the completed look and the per-screen entry bound
 * into one shared record. fillRange then either adds each name of a range directly or, when
 * splitNameRange divides the range, adds one submenu per part that fills itself on its own first
 * show. Every nested submenu and entry callback holds the shared_ptr, so the record lasts as long
 * as any of them does.
 */
#include "windows/framework/app_launch_menu.h"

#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <memory>

#include "ui/name_ranges.h"
#include "windows/framework/controls.h"

namespace nv::ui {

namespace {

struct Shared {
  AppLaunchChoices choices;
  std::function<void(const std::string&)> choose;
  AppLaunchMenuLook look;
  // Replaced at fill time by the bound measured on the submenu's screen.
  std::size_t entriesAtMost = kMenuEntriesAtMost;
};

// Declared ahead because fillWhenShown and fillRange call each other.
void fillRange(QMenu* menu, const std::shared_ptr<const Shared>& s, NameRange range);

// Fills menu with the entries of range the first time it is about to show.
void fillWhenShown(QMenu* menu, std::shared_ptr<const Shared> s, NameRange range) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, s, range, filled = false]() mutable {
    // The flag lives in the mutable lambda, so showing the menu again does not add its entries
    // twice.
    if (filled) return;
    filled = true;
    fillRange(menu, s, range);
  });
}

void fillRange(QMenu* menu, const std::shared_ptr<const Shared>& s, NameRange range) {
  const auto& c = s->choices;
  const auto parts = splitNameRange(range, s->entriesAtMost);
  // No parts means the range needs no splitting, so each of its names gets an entry of its own.
  if (parts.empty()) {
    for (std::size_t i = range.begin; i < range.end; ++i) {
      const std::string& name = c.names[i];
      // The one-element range asks whether index i itself is marked; the name is captured by value
      // for the choose callback.
      s->look.addEntry(menu, name, rangeHoldsAny({i, i + 1}, c.marked), [s, name] { s->choose(name); });
    }
    return;
  }
  for (const auto& part : parts)
    fillWhenShown(s->look.addSubmenu(menu, nameRangeTitle(c.names, part), rangeHoldsAny(part, c.marked)), s, part);
}

AppLaunchMenuLook completed(AppLaunchMenuLook look) {
  // Only empty callbacks get a default; a callback the view supplied is kept.
  if (!look.addEntry)
    look.addEntry = [](QMenu* menu, const std::string& name, bool marked, std::function<void()> choose) {
      auto* a = menu->addAction(QString::fromStdString(name));
      // Checkable only when marked, so unmarked entries draw no check indicator.
      a->setCheckable(marked);
      a->setChecked(marked);
      QObject::connect(a, &QAction::triggered, menu, [choose = std::move(choose)] { choose(); });
    };
  if (!look.addSubmenu)
    look.addSubmenu = [](QMenu* menu, const std::string& title, bool marked) {
      auto* sub = menu->addMenu(QString::fromStdString(title));
      dropHintsWhenShown(sub);
      sub->menuAction()->setCheckable(marked);
      sub->menuAction()->setChecked(marked);
      return sub;
    };
  return look;
}

}  // namespace

std::size_t appLaunchEntriesAtMost(const QMenu* menu) {
  // Without a menu or a screen the bound falls back to kMenuEntriesAtMost.
  const QScreen* screen = menu ? menu->screen() : nullptr;
  if (!screen) return kMenuEntriesAtMost;
  // An entry's height as the menu's style makes it, and the menu's frame above and below.
  QStyleOptionMenuItem item;
  item.initFrom(menu);
  item.menuItemType = QStyleOptionMenuItem::Normal;
  item.checkType = QStyleOptionMenuItem::NonExclusive;
  item.text = QStringLiteral("Ag");
  const QStyle* style = menu->style();
  // The entry height is what the style makes of one line of the menu's font.
  const int entry = style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(0, menu->fontMetrics().height()), menu).height();
  const int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu) +
                         style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu));
  // One entry's room to spare: a menu just the screen's height would still wrap.
  const int fit = (screen->availableGeometry().height() - frame) / std::max(entry, 1) - 1;
  // A negative fit counts as 0 and is then raised to the floor of 8.
  return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(fit, 0)), 8, kMenuEntriesAtMost);
}

void fillAppLaunchMenuWhenShown(QMenu* submenu, std::function<AppLaunchChoices()> choices,
                                std::function<void(const std::string& name)> choose, AppLaunchMenuLook look) {
  QObject::connect(submenu, &QMenu::aboutToShow, submenu,
                   [submenu, choices = std::move(choices), choose = std::move(choose), look = completed(std::move(look)),
                    filled = false]() mutable {
                     if (filled) return;
                     filled = true;
                     auto s = std::make_shared<Shared>(
                         Shared{choices(), std::move(choose), std::move(look), appLaunchEntriesAtMost(submenu)});
                     const NameRange all{0, s->choices.names.size()};
                     fillRange(submenu, s, all);
                   });
}

}  // namespace nv::ui
