#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/geometry.h"
#include "platform/workspace/notification_center.h"
#include "platform/workspace/running_application.h"

// The workspace: running applications, their windows, activation, and the notices of launch,
// termination, activation, sleep, wake and session changes.
//
// Three kinds of applications run:
// - this program itself, always listed;
// - other copies of this program: real processes that registered under
//   $NIMBREVAXON_HOME/run/instances/ (see instance_registry.h); terminating one sends it SIGTERM;
// - simulated applications: from the machine description and the control surface.
//
// Machine description (read when the workspace of a platform home is first used; when the file is
// read again, changes of "RunningApplications" and "Windows" are followed, see
// detail::followMachineDescription):
//   "RunningApplications"   array of dictionaries, one per simulated application, in launch
//                           order: "pid" integer (required, > 0), and the optional strings
//                           "bundleIdentifier", "bundlePath", "localizedName", "executablePath",
//                           "activationPolicy" ("regular", "accessory", "prohibited";
//                           absent or another text: regular).
//   "FrontmostApplication"  integer, pid of the active application at start; default none.
//   "Windows"               array of dictionaries, the windows on screen from front to back:
//                           "number" integer, "pid" integer (owner), "ownerName" string,
//                           "x", "y", "width", "height" reals (points, top-left origin),
//                           "layer" integer (default 0).
// Entries that lack a required key or hold a pid already listed are skipped.
//
// Each platform home has its own workspace (tests get a fresh one per case).

namespace nv::platform::workspace {

// Notification names, as the workspace's centre posts them.
inline constexpr const char* kDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* kDidTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* kDidActivateApplicationNotification = "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* kWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline constexpr const char* kSessionDidBecomeActiveNotification = "NSWorkspaceSessionDidBecomeActiveNotification";
inline constexpr const char* kSessionDidResignActiveNotification = "NSWorkspaceSessionDidResignActiveNotification";
// Posted by the application's own centre when this program is about to become or stop being
// the active application.
inline constexpr const char* kApplicationWillBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "NSApplicationWillResignActiveNotification";

// User-information keys of the launch, terminate and activate notices.
inline constexpr const char* kApplicationKey = "NSWorkspaceApplicationKey";              // RunningApplication
inline constexpr const char* kProcessIdentifierKey = "NSApplicationProcessIdentifier";   // int64
inline constexpr const char* kBundleIdentifierKey = "NSApplicationBundleIdentifier";     // string
inline constexpr const char* kApplicationNameKey = "NSApplicationName";                  // string
inline constexpr const char* kApplicationPathKey = "NSApplicationPath";                  // string

// The workspace's centre (launch, terminate, activate, sleep, wake, session).
NotificationCenter notificationCenter();
// The centre for notices between programs (input-source changes and the like).
NotificationCenter distributedNotificationCenter();
// This program's own centre (its activation notices).
NotificationCenter applicationNotificationCenter();

// Every running application, this program first, then its other registered copies by pid,
// then the simulated applications in launch order.
std::vector<RunningApplication> runningApplications();
// Those whose bundle identifier equals bundleIdentifier.
std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier);
std::optional<RunningApplication> runningApplication(std::int32_t pid);
// This program.
RunningApplication currentApplication();
std::optional<RunningApplication> frontmostApplication();
// Whether pid is the active application and runs: what frontmostApplication() would say of it,
// without building the record.
bool isFrontmost(std::int32_t pid);

// Makes a running application the active one. When that changes the active application, this
// program's centre posts its will-resign or will-become notice as it loses or gains activation,
// then the workspace posts the activate notice. False for a pid that is not running.
bool activate(std::int32_t pid);

// The window system took activation from this program (the user went to another application):
// it stops being the active application and its centre posts its will-resign notice. Nothing
// happens when it was not the active one.
void resignCurrentApplication();

// Asks an application to quit. A simulated one ends and the terminate notice follows; another
// copy of this program receives SIGTERM, but only while its registration still matches the
// running process (a stale entry whose pid was reused is never signalled). False for this
// program itself, for pids that are not running applications, and when the signal fails.
bool terminate(std::int32_t pid);

// Waits, at most bound, until none of pids is a running copy of this program any more (a copy
// that quits removes its registration after its quit path, so its last save is then on disk).
// Pids that are not registered copies count as ended. True when all ended in time.
bool waitUntilCopiesEnded(const std::vector<std::int32_t>& pids, std::chrono::milliseconds bound);

// Hides this program's windows (they show again when it is activated).
void hideCurrentApplication();
bool isCurrentApplicationHidden();

ActivationPolicy activationPolicy();
void setActivationPolicy(ActivationPolicy policy);

struct WindowInfo {
  std::uint32_t number = 0;
  std::int32_t ownerPid = 0;
  std::string ownerName;
  events::Rect bounds;
  std::int32_t layer = 0;
  bool operator==(const WindowInfo&) const = default;
};

// The windows on screen, front to back.
std::vector<WindowInfo> windowList();
// The frontmost window whose bounds contain the point, on any layer.
std::optional<WindowInfo> windowAt(events::Point p);
// The same, and in covering the bounds of the windows in front of it that overlap it (cleared
// first; left empty when no window contains the point).
std::optional<WindowInfo> windowAt(events::Point p, std::vector<events::Rect>& covering);

// A number that changes whenever what lies under a point, or the application it belongs to, may
// have changed: a window added, moved, closed or raised, an application launched, quit, activated
// or hidden, the workspace built anew (a new home or machine description). Any thread; two
// atomic reads, so that readers can keep what they found until it changes.
std::uint64_t windowServerGeneration();
// The same less the activations: a number that changes whenever which window lies under a point
// may have changed (a window added, moved, closed or raised, an application launched, quit or
// hidden, the workspace built anew), but not when only the active application changed. Any
// thread; one atomic read.
std::uint64_t windowLayoutGeneration();

// The test and simulated-machine side.
namespace control {
// Starts a simulated application and posts the launch notice. A pid of 0 or less gets a free
// one. Nullopt when the pid is already running.
std::optional<RunningApplication> launchApplication(RunningApplication app);
// Ends a simulated application (its windows go too) and posts the terminate notice.
bool quitApplication(std::int32_t pid);
void postWillSleep();
void postDidWake();
void postSessionDidResignActive();
void postSessionDidBecomeActive();
// Puts a window in front of the others; replaces one with the same number.
void addWindow(WindowInfo window);
bool removeWindow(std::uint32_t number);
// Forgets the current workspace; the next use builds a fresh one from the machine description.
void reset();
}  // namespace control

}  // namespace nv::platform::workspace
