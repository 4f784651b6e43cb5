#pragma once
// The workspace's per-home state (internal to the platform).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/plist_tree.h"
#include "platform/workspace/notification_center.h"
#include "platform/workspace/workspace.h"

namespace nv::platform::workspace::detail {

struct DeclaredProcess {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> name;
};

struct State {
  State();

  // The lock of the per-home instances (shared by every home's state): taken alone around the
  // fields below, or held already inside the instances' with, where it is not taken again.
  std::mutex& mutex;
  std::vector<RunningApplication> simulated;  // launch order
  // Pids the simulated machine answers for (declared or launched, even after they quit).
  std::set<std::int32_t> simulatedPids;
  std::map<std::int32_t, DeclaredProcess> tapProcesses;  // from "EventTaps"
  std::optional<std::int32_t> frontmost;
  bool hidden = false;
  ActivationPolicy policy = ActivationPolicy::Regular;
  std::vector<WindowInfo> windows;  // front to back
  // The activation notice of each simulated application that was activated, kept by
  // workspaceCenter and posted again until the application quits (a wheel notch that lands on
  // another application's window activates it, and the notice would otherwise be built anew each
  // time). A record is never changed in place: another application under the same pid quits the
  // previous one first, which drops its notice.
  // At the index of the application in simulated (an empty handle until it is activated; the
  // list may be shorter than simulated, and an application's entry leaves with it), so that the
  // look-up of the application finds its notice without a second search.
  std::vector<NotificationCenter::Kept> activationNotices;
  std::int32_t nextPid = 90000;

  NotificationCenter workspaceCenter;
  NotificationCenter distributedCenter;
  NotificationCenter applicationCenter;
};

// The state of the current platform home.
std::shared_ptr<State> state();

// Moves windowServerGeneration() and windowLayoutGeneration() on (the accessibility side raises
// windows too).
void noteWindowServerChange();
// Moves only windowServerGeneration() on: the active application changed. With the state's lock
// held.
void noteActivationChangeLocked();

// The machine description was read again (before: the previous version, after: the new one; both
// dictionaries, or null). Where "RunningApplications" changed, the applications that left it quit
// and those that came launch, with their notices; where either it or "Windows" changed, the
// windows on screen become the new list, less those of an application that has just quit. Call
// without the description's lock.
void followMachineDescription(plist_t before, plist_t after);

}  // namespace nv::platform::workspace::detail
