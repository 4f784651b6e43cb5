/*
 * Routes user notifications to a tray message built from their title, subtitle and body.
 */
#include "platform/qt/notification_presenter.h"

#include <QString>

#include "platform/qt/status_bar.h"

namespace nv::platform::qt {

bool showNotificationInTray(const notifications::Notification& n) {
  auto& bar = StatusBar::system();
  if (!bar.usesSystemTray()) return false;
  QString message = QString::fromStdString(n.subtitle);
  // The body joins the subtitle with a line break only when both have text: an empty subtitle and
  // a body of "Done" give just "Done".
  if (!n.body.empty()) message += (message.isEmpty() ? "" : "\n") + QString::fromStdString(n.body);
  return bar.showMessage(QString::fromStdString(n.title), message);
}

void installNotificationPresenter() {
  notifications::setPresenter([](const notifications::Notification& n) { showNotificationInTray(n); });
}

}  // namespace nv::platform::qt
