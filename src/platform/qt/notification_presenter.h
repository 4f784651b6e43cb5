#pragma once
#include "platform/notifications/user_notifications.h"

namespace nv::platform::qt {

// Shows a user notification through the desktop's tray (its title, with the subtitle and body
// below); false where the desktop has no tray.
bool showNotificationInTray(const notifications::Notification& notification);

// Makes the tray the presenter of user notifications.
void installNotificationPresenter();

}  // namespace nv::platform::qt
