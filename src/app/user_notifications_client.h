#pragma once
#include <memory>

#include "platform/notifications/user_notifications.h"

namespace nv::app {

// The application delegate's side of user notifications: a notification that arrives while the
// program is active shows as a banner all the same.
class BannerDelegate final : public platform::notifications::CenterDelegate {
 public:
  void willPresent(const platform::notifications::Notification& notification,
                   std::function<void(unsigned options)> completion) override;
};

// The last start-up step: asks for permission to show alerts (the answer is not needed here),
// then makes the banner delegate the centre's delegate.
void requestNotificationAuthorization();

}  // namespace nv::app
