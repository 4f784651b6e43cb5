#include "app/app_delegate.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/lifecycle.h"
#include "app/relaunch.h"
#include "platform/accessibility/trust.h"
#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/user_defaults.h"
#include "platform/events/harness.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/instance_registry.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"

namespace nv::app {

namespace ws = platform::workspace;
using platform::bundle::localized;

bool ensureAccessibilityTrust() {
  if (platform::accessibility::isProcessTrusted()) return true;
  if (platform::accessibility::isProcessTrustedWithOptions(true)) return true;
  ensureGuiApplication();
  installLook();
  int response = platform::runModalAlert(
      {localized("trusted alert title"), localized("trusted alert message"),
       {localized("Button relaunch"), localized("Button cancel")}});
  if (response == 0) relaunchApp();
  return false;
}

bool terminateOtherInstances() {
  auto copies = ws::runningApplications(platform::bundle::identifier());
  if (copies.size() >= 2) {
    const auto self = static_cast<std::int32_t>(::getpid());
    const auto selfStart = ws::processStartTime(self);
    // Each copy asks the older ones to quit and waits for them, while quit requests stay blocked
    // until launching is over; two copies asking each other would both wait and then both quit.
    // By one order that every copy reads alike from the registrations, only the newest carries on.
    for (const auto& app : copies) {
      if (app.processIdentifier == self || !selfStart) continue;
      auto start = ws::registeredStartTime(app.processIdentifier);
      if (start && ws::startedAfter(*start, app.processIdentifier, *selfStart, self)) {
        std::fprintf(stderr, "nimbrevaxon: a newer copy (pid %d) is starting; this one quits\n",
                     static_cast<int>(app.processIdentifier));
        return false;
      }
    }
    std::vector<std::int32_t> asked;
    for (const auto& app : copies)
      if (app.processIdentifier != self && ws::terminate(app.processIdentifier)) asked.push_back(app.processIdentifier);
    // The settings load comes next: a copy that quits saves on its way out, and loading before
    // that save would read stale settings that our own quit then writes back over its save.
    if (!ws::waitUntilCopiesEnded(asked, std::chrono::seconds(5)))
      std::fprintf(stderr, "nimbrevaxon: another copy did not quit within 5 s; loading the settings anyway\n");
    // What was read before the wait (the interface language) may predate that copy's save.
    if (!asked.empty()) platform::UserDefaults::standard().reload();
  }
  settings::sharedOptions().hideIcon = false;
  return true;
}

void quitApplication() {
  // A quit while start-up is still under way finds the program as fully started: what it stores
  // and undoes is the same however early it comes.
  completeLaunchingForQuit();
  // The input script stands for the user's hands; what they do once the program quits reaches the
  // applications without it, so the script plays nothing further.
  platform::events::stopInputScript();
  prepareForTermination();
  // The releases posted on the way out are queued in the event stream, each behind the one
  // before: the loop ends only after they reached the applications.
  auto& loop = platform::mainLoop();
  loop.post([&loop] { loop.post([&loop] { loop.quit(); }); });
}

}  // namespace nv::app
