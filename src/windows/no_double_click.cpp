#include "windows/no_double_click.h"

#include <QApplication>
#include <QMouseEvent>

namespace nv::app {

NoDoubleClick& NoDoubleClick::shared() {
  static NoDoubleClick* monitor = new NoDoubleClick();
  return *monitor;
}

void NoDoubleClick::install(QApplication& app) {
  if (installed_) return;
  app.installEventFilter(this);
  installed_ = true;
}

bool NoDoubleClick::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonDblClick) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  // The monitor watches the left button only; other buttons keep their double clicks.
  if (e->button() != Qt::LeftButton) return false;
  // Deliver the second click of the pair as a plain press instead.
  QMouseEvent press(QEvent::MouseButtonPress, e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                    e->buttons(), e->modifiers(), e->pointingDevice());
  QCoreApplication::sendEvent(watched, &press);
  return true;
}

}  // namespace nv::app
