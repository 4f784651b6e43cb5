#pragma once
#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>

#include "ui/keys/keys_model.h"

// The key box of the Keys tab's rows and the menus it opens: the drawn menu entries, the action
// menu of a key row over its binding, and the "Url" editor under a row.
namespace nv::ui::keys {

// The outlined box of a key menu: a press selects its half; once selected, a press opens its menu.
class KeyBox : public QWidget {
  Q_OBJECT

 public:
  struct Setup {
    int width = 111;
    std::function<std::pair<QString, QColor>()> label;
    std::function<QColor()> outline;
    std::function<bool()> active;
    std::function<void()> select;
    std::function<QMenu*()> menu;
  };
  KeyBox(Setup setup, QWidget* parent);
  QString text() const;
  QColor textColor() const;
  bool active() const;
  // The menu the last press opened.
  QMenu* lastMenu() const { return menu_; }
  // A press as a person makes it: selects, or opens the menu once selected.
  void press();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Setup setup_;
  QPointer<QMenu> menu_;
};

// A menu of the tab's rows, gone when closed.
QMenu* makeMenu(QWidget* owner);
// An entry drawn in the accent colour when marked; fn runs when it is chosen.
QAction* addEntry(QMenu* menu, const std::string& text, bool marked, bool enabled, const std::string& hint,
                  std::function<void()> fn);
// An entry of addEntry drawn in colour of its own.
void setEntryColour(QAction* entry, const QColor& colour);
QMenu* addSubmenu(QMenu* menu, const std::string& title, bool marked);

// The action menu of a key row (general or special), its choices written through access.
void fillActionMenu(QMenu* menu, bool general, const BindingAccess& access);

// The shared "Url" editor over a row's binding: reads it (a fresh one when it has gone) and
// writes it back only where it still exists.
QWidget* makeUrlEditor(const std::string& rowId, const BindingAccess& access, QWidget* parent);

}  // namespace nv::ui::keys
