#include "windows/left_button_filter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "settings/ui_highlights.h"

namespace nv::app {

namespace {
void setLeftDown(bool down) {
  auto& state = settings::sharedLeftDown().state;
  if (state.get() != down) state = down;
}
}  // namespace

bool LeftButtonFilter::eventFilter(QObject* watched, QEvent* event) {
  const bool widget = watched->isWidgetType();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A press is delivered to the widget, then to its parents: the state changes once.
      if (widget && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        pressedHere_ = true;
        setLeftDown(true);
      }
      break;
    case QEvent::MouseButtonRelease:
      if (widget && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && pressedHere_) {
        pressedHere_ = false;
        setLeftDown(false);
      }
      break;
    case QEvent::MouseMove:
      // Only a press of ours is cleared this way; the taps own the state of other presses.
      if (widget && pressedHere_ && !(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
        pressedHere_ = false;
        setLeftDown(false);
      }
      break;
    case QEvent::ApplicationDeactivate:
      if (pressedHere_) {
        pressedHere_ = false;
        setLeftDown(false);
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void installLeftButtonFilter(QCoreApplication& app) {
  const QString name = QStringLiteral("leftButtonFilter");
  if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* filter = new LeftButtonFilter(&app);
  filter->setObjectName(name);
  app.installEventFilter(filter);
}

}  // namespace nv::app
