#include "windows/keys/key_box.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "actions/open_actions.h"
#include "ui/localization_helpers.h"
#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"
#include "windows/framework/app_launch_menu.h"
#include "windows/framework/box_menu.h"
#include "windows/framework/controls.h"
#include "windows/framework/style.h"
#include "windows/framework/url_editor.h"
#include "windows/keys/keys_widgets.h"

namespace nv::ui::keys {

namespace {

// Closes the chosen entry's menu and the menus it was opened from, and nothing beneath them: a
// popover (the Apps tab's key popover) or picker that holds the menu's box stays open.
void closeMenus() {
  while (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
}

// Where the menu's own items (the submenu titles) start their text, past the check column the
// style keeps; the drawn entries start theirs there too, so the two kinds line up.
constexpr int kEntryTextInset = 28;

// A menu entry drawn in the accent colour when it is the current choice.
class EntryLabel : public QWidget {
 public:
  EntryLabel(QString text, bool marked, bool enabled, QAction* action, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), marked_(marked), enabled_(enabled), action_(action) {
    setMouseTracking(true);
    setFont(uiFont(13));
    setMinimumSize(QFontMetrics(font()).horizontalAdvance(text_) + kEntryTextInset + 14, 22);
  }
  void setColour(const QColor& colour) {
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (hover_ && enabled_) p.fillRect(rect().adjusted(4, 0, -4, 0), uiColor(ColorRole::quaternary, this));
    p.setFont(font());
    p.setPen(!enabled_ ? tertiaryColor(this) : colour_.isValid() ? colour_ : marked_ ? accentColor(this) : primaryColor(this));
    p.drawText(rect().adjusted(kEntryTextInset, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }
  void enterEvent(QEnterEvent*) override {
    hover_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hover_ = false;
    update();
  }
  void mousePressEvent(QMouseEvent* e) override {
    armed_ = true;
    QWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    armed_ = true;
    QWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release of the click that opened the menu chooses nothing.
    if (!armed_ || !enabled_ || e->button() != Qt::LeftButton) return;
    QAction* a = action_;
    closeMenus();
    a->trigger();
  }

 private:
  QString text_;
  QColor colour_;  // its own colour, when valid, instead of the marked or plain one
  bool marked_, enabled_, hover_ = false, armed_ = false;
  QAction* action_;
};

}  // namespace

QAction* addEntry(QMenu* menu, const std::string& text, bool marked, bool enabled, const std::string& hint,
                  std::function<void()> fn) {
  auto* action = new QWidgetAction(menu);
  action->setText(QString::fromStdString(text));
  action->setEnabled(enabled);
  action->setProperty("nvMarked", marked);
  auto* label = new EntryLabel(QString::fromStdString(text), marked, enabled, action, menu);
  action->setDefaultWidget(label);
  if (!hint.empty()) hintPanel().attach(label, hint, true);
  QObject::connect(action, &QAction::triggered, menu, [fn = std::move(fn)] { fn(); });
  menu->addAction(action);
  return action;
}

void setEntryColour(QAction* entry, const QColor& colour) {
  auto* action = qobject_cast<QWidgetAction*>(entry);
  if (auto* label = action ? dynamic_cast<EntryLabel*>(action->defaultWidget()) : nullptr) label->setColour(colour);
}

QMenu* addSubmenu(QMenu* menu, const std::string& title, bool marked) {
  auto* sub = menu->addMenu(QString::fromStdString(title));
  dropHintsWhenShown(sub);
  sub->menuAction()->setProperty("nvMarked", marked);
  if (marked) {
    QFont f = uiFont(13);
    f.setUnderline(true);
    sub->menuAction()->setFont(f);
  }
  return sub;
}

QMenu* makeMenu(QWidget* owner) {
  auto* m = new QMenu(owner);
  m->setAttribute(Qt::WA_DeleteOnClose);
  m->setFont(uiFont(13));
  return m;
}

KeyBox::KeyBox(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
  setFixedSize(setup_.width + 8, 32);
  setProperty(kOwnPress, true);
}
QString KeyBox::text() const { return setup_.label ? setup_.label().first : QString(); }
QColor KeyBox::textColor() const { return setup_.label ? setup_.label().second : QColor(); }
bool KeyBox::active() const { return setup_.active && setup_.active(); }

void KeyBox::press() {
  if (!active()) {
    if (setup_.select) setup_.select();
    return;
  }
  if (!setup_.menu) return;
  menu_ = setup_.menu();
  if (!menu_) return;
  // The entry marked as the current choice, among the menu's own (a submenu's title included).
  QAction* current = nullptr;
  for (QAction* a : menu_->actions())
    if (!current && a->property("nvMarked").toBool()) current = a;
  popUpBoxMenu(menu_, this, mapToGlobal(QPoint(4, height() - 6)), current);
}

void KeyBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(4.5, 6.5, setup_.width - 1, 19);
  p.setPen(QPen(setup_.outline ? setup_.outline() : primaryColor(this), 1));
  p.drawRoundedRect(box, 4, 4);
  const auto [text, colour] = setup_.label ? setup_.label() : std::pair<QString, QColor>{};
  // A long name keeps the row's size: cut with an ellipsis, whole in the box's tooltip.
  const QFont f = uiFont(13);
  p.setFont(f);
  p.setPen(colour);
  // The text has the frame's width less its 4-pt paddings (the outline's half-pixel inset aside).
  p.drawText(box, Qt::AlignCenter, elideWithTooltip(this, text, f, setup_.width - 8));
}

void KeyBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) press();
}

// ---------------------------------------------------------------------------------------------
// The action menu of a key row, over its binding.
void fillActionMenu(QMenu* menu, bool general, const BindingAccess& access) {
  const auto binding = access.get();
  const auto entries = actions::localizeMenu(general ? actions::genKeyMenu() : actions::quirkKeyMenu(),
                                             [](std::string_view k) { return localized(k); });
  const auto extraId = *actions::actionId("Extra Keys");
  for (const auto& e : entries) {
    if (e.isSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (e.submenu == actions::Submenu::ModClicks) {
      auto* sub = addSubmenu(menu, e.name, modClicksMarked(binding));
      hintPanel().attachMenuEntry(menu, sub->menuAction(), e.hint, true);
      for (const auto& combo : actions::modSymbolNamesByValue()) {
        const auto mask = actions::modSymbolMasks().at(combo);
        auto* inner = addSubmenu(sub, combo, modCombinationMarked(mask, binding));
        for (const auto& click : actions::clickKindNamesByValue()) {
          const auto kind = actions::clickKinds().at(click);
          addEntry(inner, click, modClickMarked(mask, kind, binding), true, "",
                   [access, mask, kind] { access.edit([&](BindAction& b) { applyModClick(b, mask, kind); }); });
        }
      }
      continue;
    }
    if (e.submenu == actions::Submenu::AppLaunch) {
      auto* sub = addSubmenu(menu, e.name, appLaunchMarked(binding));
      // The general rows' submenu carries its hint; the special keys' carries none.
      if (general) hintPanel().attachMenuEntry(menu, sub->menuAction(), e.hint, true);
      fillAppLaunchMenuWhenShown(
          sub,
          [binding] {
            // The launch list comes in the menus' order.
            AppLaunchChoices c;
            actions::appList()->forEach([&](const actions::Application& a) {
              if (appLaunchEntryMarked(a.name, binding)) c.marked.push_back(c.names.size());
              c.names.push_back(a.name);
            });
            return c;
          },
          [access](const std::string& name) { access.edit([&](BindAction& b) { applyAppLaunch(b, name); }); },
          {[](QMenu* m, const std::string& name, bool marked, std::function<void()> choose) {
             addEntry(m, name, marked, true, "", std::move(choose));
           },
           addSubmenu});
      continue;
    }
    if (e.act == extraId) {
      auto* sub = addSubmenu(menu, e.name, anyExtraKeyMatches(binding));
      for (const auto& x : extraKeyMenu()) {
        if (x.divider()) {
          sub->addSeparator();
          continue;
        }
        const ExtraKey key = x;
        addEntry(sub, x.name, extraKeyMatches(x, binding), true, "",
                 [access, key] { access.edit([&](BindAction& b) { applyExtraKey(b, key); }); });
      }
      continue;
    }
    const auto act = e.act;
    addEntry(menu, e.name, plainActionMarked(act, binding), true, e.hint,
             [access, act] { access.edit([&](BindAction& b) { applyPlainAction(b, act); }); });
  }
}

// writes it back only where it still exists, to the row's own entry.
QWidget* makeUrlEditor(const std::string& rowId, const BindingAccess& access, QWidget* parent) {
  Binding<BindAction> binding{[access] { return access.get().value_or(BindAction{}); },
                              [access](BindAction b) { access.edit([&](BindAction& cur) { cur = b; }); }};
  auto* box = new UrlEditorBox(std::move(binding), rowId, parent);
  box->setProperty(kOwnPress, true);
  return box;
}

}  // namespace nv::ui::keys
