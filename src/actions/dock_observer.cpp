/*
 * Tracks which of the Dock's views shows by observing the Dock's accessibility notices and mapping
 * each one to a state number in dockState. A single DockObserver, created on first use, attaches
 * the observer to the running Dock's process. It also watches workspace launches and terminations,
 * so that a Dock that quits is observed again. resetDockObserver undoes all of this and sets the
 * state back to 0.
 */
#include "actions/dock_observer.h"

#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::actions {

namespace ws = platform::workspace;
namespace ax = platform::axobserver;

namespace {
constexpr const char* kDockBundleId = "com.apple.dock";
constexpr const char* kDockNotifications[] = {"AXExposeShowAllWindows", "AXExposeShowFrontWindows",
                                              "AXExposeShowDesktop",    "AXExposeExit",
                                              "AXLaunchpadShown",       "AXLaunchpadHidden"};
// A raw pointer, so resetDockObserver can delete the instance and clear the pointer.
DockObserver*& instance() {
  static DockObserver* o = nullptr;
  return o;
}
}  // namespace

std::uint8_t& dockState() {
  static std::uint8_t state = 0;
  return state;
}

std::optional<std::uint8_t> dockNotificationState(const std::string& n) {
  // Leaving Mission Control views and hiding Launchpad both return to 0; unknown notices give
  // nullopt and leave the state as it is.
  if (n == "AXExposeExit" || n == "AXLaunchpadHidden") return 0;
  if (n == "AXExposeShowAllWindows") return 1;
  if (n == "AXExposeShowFrontWindows") return 2;
  if (n == "AXLaunchpadShown") return 3;
  if (n == "AXExposeShowDesktop") return 4;
  return std::nullopt;
}

DockObserver& DockObserver::shared() {
  auto& o = instance();
  if (!o) o = new DockObserver();
  return *o;
}

// Registers the two workspace observers only once, whatever the number of calls.
void DockObserver::watchWorkspace() {
  if (watching_) return;
  watching_ = true;
  auto center = ws::notificationCenter();
  terminateToken_ = center.addObserver(ws::kDidTerminateApplicationNotification, [](const ws::Notification& n) {
    auto& self = shared();
    auto* pid = n.value<std::int64_t>(ws::kProcessIdentifierKey);
    // Only the end of the Dock process being observed matters; any other application's termination
    // is ignored.
    if (!pid || !self.dockPid_ || *pid != *self.dockPid_) return;
    self.stopObserving();
    self.dockPid_.reset();
    // A new attempt is scheduled 0.5 s later, since the Dock is usually relaunched.
    platform::mainLoop().postAfter(0.5, [] { shared().startObserving(); });
  });
  launchToken_ = center.addObserver(ws::kDidLaunchApplicationNotification, [](const ws::Notification& n) {
    auto* bundle = n.value<std::string>(ws::kBundleIdentifierKey);
    // A launch attaches only when no observer exists yet, so it never replaces a live one.
    if (bundle && *bundle == kDockBundleId && !shared().observing()) shared().startObserving();
  });
}

void DockObserver::startObserving() {
  watchWorkspace();
  auto docks = ws::runningApplications(kDockBundleId);
  // With no Dock running, nothing is attached yet, but the launch watch set up above will attach
  // later.
  if (docks.empty()) return;
  const std::int32_t pid = docks.front().processIdentifier;
  // The same process already observed needs no new observer; a different process replaces the old
  // one.
  if (observing() && dockPid_ == pid) return;
  stopObserving();
  dockPid_ = pid;
  dockObserver_ = ax::Observer::create(pid, [](std::int32_t, const std::string& name) {
    if (auto s = dockNotificationState(name)) dockState() = *s;
  });
  // If creation fails, the pid stays recorded but observing() is false, so a later launch still
  // tries again.
  if (!dockObserver_) return;
  for (const char* name : kDockNotifications) dockObserver_->addNotification(name);
  dockObserver_->addSourceToMainLoop();
}

void DockObserver::stopObserving() {
  // The source leaves the main loop before the notices are removed, so no callback runs on a
  // half-removed observer.
  if (!dockObserver_) return;
  dockObserver_->removeSourceFromMainLoop();
  for (const char* name : kDockNotifications) dockObserver_->removeNotification(name);
  dockObserver_.reset();
}

void resetDockObserver() {
  auto& o = instance();
  if (o) {
    o->stopObserving();
    // The tokens are removed only when they were registered.
    if (o->watching_) {
      auto center = ws::notificationCenter();
      center.removeObserver(o->launchToken_);
      center.removeObserver(o->terminateToken_);
    }
  }
  delete o;
  o = nullptr;
  dockState() = 0;
}

}  // namespace nv::actions
