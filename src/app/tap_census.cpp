/*
 * Builds the census of other processes' event taps. scanInterferingApps walks the system's tap
 * list, keeps the records that filter events for all processes, and runs isNonSystemProcess and
 * processName on each tapping process to fill the shared UI state's map. Both helpers ask the
 * workspace for the running application first, then fall back to the executable's path or the
 * process name.
 */
#include "app/tap_census.h"

#include <unistd.h>

#include <map>
#include <string_view>

#include "platform/events/event_tap.h"
#include "platform/workspace/process_info.h"
#include "platform/workspace/workspace.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace ev = platform::events;
namespace ws = platform::workspace;

void scanInterferingApps() {
  auto count = ev::tapCount();
  // Returns before the list is fetched, so the shared map is not touched.
  if (!count || *count == 0) return;
  std::vector<ev::TapInformation> records;
  if (auto list = ev::tapList()) records = std::move(*list);
  if (records.size() > *count) records.resize(*count);  // the system fills at most what we asked for

  std::map<std::int32_t, std::string> found;
  const auto self = static_cast<std::int32_t>(::getpid());
  for (const auto& r : records) {
    // Listen-only taps and taps aimed at a single process are skipped; only filters on every
    // process are counted.
    if (r.options != ev::TapOptions::Default || r.processBeingTapped != 0) continue;
    const std::int32_t pid = r.tappingProcess;
    // A pid already in the map is not looked up again; a pid whose earlier record failed the tests
    // is still checked at its later records.
    if (found.count(pid)) continue;
    if (isNonSystemProcess(pid) && pid != self && (r.eventsOfInterest & kInterferingEventMask) != 0)
      found[pid] = processName(pid);
  }
  ui::sharedUIState().interferingApp = std::move(found);
}

bool isNonSystemProcess(std::int32_t pid) {
  if (pid == 0) return false;
  if (auto app = ws::runningApplication(pid)) {
    // Only an Apple bundle identifier decides here; any other application goes on to the path
    // test.
    if (app->bundleIdentifier && app->bundleIdentifier->starts_with("com.apple.")) return false;
  }
  auto path = ws::processExecutablePath(pid);
  if (!path) return true;
  const std::string p = path->string();
  auto under = [&p](std::string_view prefix) { return p.starts_with(prefix); };
  if (under("/System/") || under("/bin/") || under("/sbin/")) return false;
  // For example, /usr/libexec/x counts as a system path, while /usr/local/bin/x does not.
  if (under("/usr/") && !under("/usr/local/")) return false;
  return true;
}

std::string processName(std::int32_t pid) {
  if (pid == 0) return "System / Global (PID 0)";
  if (auto app = ws::runningApplication(pid)) {
    if (app->localizedName) return *app->localizedName;
    if (app->executablePath && !app->executablePath->filename().empty())
      return app->executablePath->filename().string();
  }
  if (auto name = ws::processName(pid)) return *name;
  return "Unknown Process (PID " + std::to_string(pid) + ")";
}

}  // namespace nv::app
