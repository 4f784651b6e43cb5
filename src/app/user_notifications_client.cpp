#include "app/user_notifications_client.h"

namespace nv::app {

namespace un = platform::notifications;

void BannerDelegate::willPresent(const un::Notification&, std::function<void(unsigned options)> completion) {
  completion(un::kPresentationBanner);
}

void requestNotificationAuthorization() {
  // Lives for the run: the centre holds its delegate weakly.
  static const auto delegate = std::make_shared<BannerDelegate>();
  un::requestAuthorization(un::kAuthorizationAlert, [](bool) {});
  un::setDelegate(delegate);
}

}  // namespace nv::app
