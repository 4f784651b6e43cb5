#include "windows/framework/box_menu.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace nv::ui {

namespace {

// Holds back the clicks of a pointer that has not moved since the menu opened (see popUpBoxMenu).
class UnmovedClickGuard : public QObject {
 public:
  UnmovedClickGuard(QMenu* menu, QPoint origin, QAction* current)
      : QObject(menu), menu_(menu), origin_(origin), current_(current) {
    // On the application: the entries drawn as widgets of their own get the presses, not the menu.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed_) return false;
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != menu_) return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if ((at - origin_).manhattanLength() >= QApplication::startDragDistance()) {
      armed_ = true;
      return false;
    }
    if (type == QEvent::MouseMove) return false;
    if (type != QEvent::MouseButtonRelease) {
      pressed_ = true;
      return true;
    }
    // The release of the click that opened the menu comes here too and only ends that click.
    if (pressed_ && current_ && menu_->actionAt(menu_->mapFromGlobal(at)) == current_) menu_->close();
    pressed_ = false;
    return true;
  }

 private:
  QMenu* menu_;
  QPoint origin_;
  QPointer<QAction> current_;
  bool armed_ = false;    // the pointer has moved: clicks choose as usual from now on
  bool pressed_ = false;  // a press held back in the menu, whose release is still to come
};

}  // namespace

QAction* checkedEntry(const QMenu* menu) {
  for (QAction* a : menu->actions())
    if (a->isChecked()) return a;
  return nullptr;
}

void popUpBoxMenu(QMenu* menu, QWidget* box, QPoint below, QAction* current) {
  const QPoint pointer = QCursor::pos();
  new UnmovedClickGuard(menu, pointer, current);
  if (!current || !current->isVisible() || !menu->actions().contains(current)) {
    menu->popup(below);
    return;
  }
  const QRect entry = menu->actionGeometry(current);
  const QSize size = menu->sizeHint();
  const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
  QScreen* screen = QGuiApplication::screenAt(pointer);
  if (!screen) screen = box->screen();
  const QRect room = screen->availableGeometry();
  // The entry's middle level with the box's, moved as little as keeps it under the pointer; a
  // press that did not come from the pointer (a keyboard, a driver) leaves it on the box.
  int middle = boxRect.center().y();
  int left = below.x();
  if (boxRect.contains(pointer)) {
    const int reach = std::max(0, entry.height() / 2 - 3);
    middle = std::clamp(middle, pointer.y() - reach, pointer.y() + reach);
    left = std::min(left, pointer.x() - entry.left() - 4);
  }
  // Where that would leave part of the menu off the screen, it is moved on whole: every entry
  // stays in sight, the current one as near the pointer as the screen lets it be.
  left = std::max(room.left(), std::min(left, room.right() - size.width() + 1));
  const int top =
      std::max(room.top(), std::min(middle - entry.center().y(), room.bottom() - size.height() + 1));
  menu->popup(QPoint(left, top));
}

}  // namespace nv::ui
