#include "windows/framework/reveal.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace nv::ui {

namespace {

// Holds back the presses on a view at the point where the pointer rested when the view's content
// moved under it, until the pointer moves, turns the wheel or the view goes.
class PressHold final : public QObject {
 public:
  static PressHold& shared() {
    static PressHold* hold = new PressHold();
    return *hold;
  }

  void arm(QWidget* view, QPoint at) {
    view_ = view;
    at_ = at;
    swallowing_ = false;
    // Installed again, so that it runs before every filter installed since (the Keys tab's own
    // clears the highlights at a press in its list).
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (view_.isNull()) {
      qApp->removeEventFilter(this);
      return false;
    }
    switch (event->type()) {
      case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if ((e->globalPosition().toPoint() - at_).manhattanLength() > kStill) disarm();
        return false;
      }
      case QEvent::Wheel:
      case QEvent::ApplicationDeactivate:
        disarm();
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* e = static_cast<QMouseEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || (w != view_ && !view_->isAncestorOf(w))) return false;
        if ((e->globalPosition().toPoint() - at_).manhattanLength() > kStill) {
          disarm();
          return false;
        }
        swallowing_ = true;
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (!swallowing_) return false;
        if (auto* w = qobject_cast<QWidget*>(watched); !w || (w != view_ && !view_->isAncestorOf(w))) return false;
        swallowing_ = false;
        return true;
      default:
        return false;
    }
  }

 private:
  static constexpr int kStill = 2;  // pixels a resting hand's pointer may drift
  void disarm() {
    view_ = nullptr;
    swallowing_ = false;
    qApp->removeEventFilter(this);
  }
  QPointer<QWidget> view_;
  QPoint at_;
  bool swallowing_ = false;
};

}  // namespace

bool revealBand(QScrollArea* area, int top, int bottom, int shown, int total) {
  auto* bar = area->verticalScrollBar();
  int value = bar->value();
  if (bottom > value + shown) value = bottom - shown;
  if (top < value) value = top;  // taller than the view: its top line stays in sight
  value = std::clamp(value, 0, std::max(0, total - shown));
  if (value == bar->value()) return false;
  if (bar->maximum() < value) bar->setRange(0, std::max(0, total - shown));
  QWidget* view = area->viewport();
  const QPoint pointer = QCursor::pos();
  if (view->isVisible() && QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(pointer))
    PressHold::shared().arm(view, pointer);
  bar->setValue(value);
  return true;
}

}  // namespace nv::ui
