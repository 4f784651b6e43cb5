#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/axobserver/ax_observer.h"
#include "platform/workspace/notification_center.h"

// Which of the Dock's views shows: 0 none, 1 Mission Control, 2 the front application's
// windows, 3 Launchpad, 4 Show Desktop. Kept from the Dock's accessibility notices. Main thread.

namespace nv::actions {

std::uint8_t& dockState();
// The state a notice leads to; nullopt for a notice that changes nothing.
std::optional<std::uint8_t> dockNotificationState(const std::string& notification);

class DockObserver {
 public:
  static DockObserver& shared();

  // Observes the Dock's notices when it runs, and from now on the workspace's launches and
  // terminations, so that a Dock that quits is observed again whenever it comes back.
  void startObserving();
  void stopObserving();
  bool observing() const { return dockObserver_ != nullptr; }
  std::optional<std::int32_t> dockPid() const { return dockPid_; }

 private:
  void watchWorkspace();
  std::optional<std::int32_t> dockPid_;
  platform::axobserver::ObserverRef dockObserver_;
  bool watching_ = false;
  platform::workspace::NotificationCenter::Token launchToken_ = 0;
  platform::workspace::NotificationCenter::Token terminateToken_ = 0;
  friend void resetDockObserver();
};

// Stops observing and forgets the state (tests, each in its own platform home).
void resetDockObserver();

}  // namespace nv::actions
