#include "app/app_delegate.h"

#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

#include "actions/shell_state.h"
#include "app/event_taps.h"
#include "app/gui_layer.h"
#include "app/lifecycle.h"
#include "app/shell_services.h"
#include "app/startup_heap.h"
#include "engine/delivered_input.h"
#include "platform/accessibility/trust.h"
#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/user_defaults.h"
#include "platform/events/harness.h"
#include "platform/hid/event_system.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"
#include "platform/update/updater.h"
#include "platform/workspace/instance_registry.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "ui/ui_state.h"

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
  if (response == 0) shellServices().relaunchApp();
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

namespace {

using Steps = std::deque<std::function<void()>>;

bool gQuitting = false;

// Start-up steps that have not run yet.
Steps& pendingSteps() {
  static Steps* steps = new Steps();
  return *steps;
}

// How often one step lets due work go first; a stream of input that never pauses still lets
// start-up through.
constexpr int kMaxYields = 16;

// Runs the pending steps in order, each on its own later turn of the main loop, so that input
// arriving meanwhile is served between them; a step waits while other work is due.
// Set by a step that is not ready yet and put itself back: the next try comes a little later.
bool gStepWaits = false;
// While completeLaunching runs the steps at once, none may wait for a later turn.
bool gCompleting = false;
constexpr double kStepRetry = 0.002;

void runPendingOnLaterTurns(int yielded = 0) {
  if (pendingSteps().empty()) return;
  const double delay = gStepWaits ? kStepRetry : 0;
  gStepWaits = false;
  platform::mainLoop().postAfter(delay, [yielded] {
    if (pendingSteps().empty()) return;
    if (yielded < kMaxYields && platform::mainLoop().workDue()) {
      runPendingOnLaterTurns(yielded + 1);
      return;
    }
    auto step = std::move(pendingSteps().front());
    pendingSteps().pop_front();
    step();
    runPendingOnLaterTurns();
  });
}

}  // namespace

void completeLaunching() {
  gCompleting = true;
  while (!pendingSteps().empty()) {
    auto step = std::move(pendingSteps().front());
    pendingSteps().pop_front();
    step();
  }
  gCompleting = false;
}

void installLook() {
  static bool installed = false;
  if (installed) return;
  if (auto& install = guiLayer().installLook) installed = install();
}

namespace {
std::function<void()>& guiApplicationBuilder() {
  static auto* build = new std::function<void()>();
  return *build;
}
std::function<bool()>& guiApplicationReady() {
  static auto* ready = new std::function<bool()>();
  return *ready;
}

// The windows' start-up step: while they load off the main thread it waits on later turns,
// serving input meanwhile; a quit or sleep that completes start-up waits for them at once.
void windowsStep() {
  if (!gCompleting && !QCoreApplication::instance())
    if (auto& ready = guiApplicationReady(); ready && !ready()) {
      pendingSteps().push_front(windowsStep);
      gStepWaits = true;
      return;
    }
  ensureGuiApplication();
  installLook();
}
}  // namespace

void setGuiApplicationBuilder(std::function<void()> build, std::function<bool()> ready) {
  guiApplicationBuilder() = std::move(build);
  guiApplicationReady() = std::move(ready);
}

void showNotice(const std::string& symbol) {
  ensureGuiApplication();
  if (auto& show = guiLayer().showNotification) show(symbol);
}

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (auto build = guiApplicationBuilder()) {
    build();
    installLook();
  }
}

void finishLaunching(const std::vector<std::string>& args) {
  gQuitting = false;
  auto& s = shellServices();
  // What the program writes to the HID services (acceleration, key mappings) is seen from outside.
  platform::hid::EventSystem::shared().startPropertyRecord();
  ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  // A settings file named at start may ask the user something before the look is in place.
  if (!args.empty()) {
    ensureGuiApplication();
    installLook();
  }
  settings::loadSettingsAtLaunch(args);
  s.startAccelerationOverride();
  // What the taps read from their first event on: the running applications (whose settings
  // apply under the pointer), the displays' timing (smooth scrolling runs on their link), the
  // input sources and the notices asked for.
  auto& running = actions::runningAppsByPid();
  for (const auto& app : ws::runningApplications()) running[app.processIdentifier] = app;
  registerLifecycleObservers();
  s.registerDisplayReconfiguration();
  s.refreshDisplayTiming();
  refreshInputSources();
  // A value too large for an integer switches neither notice on.
  double range = settings::sharedOptions().leftDragLimitRange.get();
  long long v = std::isfinite(range) && std::fabs(range) < 9.0e18 ? std::llround(range) : 0;
  ui::sharedUIState().micMuteNotif = (v & 1) != 0;
  ui::sharedUIState().capslockNotif = (v & 2) != 0;
  // What reaches the applications is watched from before the taps go live.
  engine::watchDeliveredInput();
  for (TapId id : {TapId::scrollTap, TapId::keyTap, TapId::otherBtnTap, TapId::leftTap, TapId::rightTap})
    updateEventTap(id);
  // From here the program can be driven and watched from outside.
  platform::events::startHarness();

  // The taps are live. The rest (the windows and the look, devices, status items, background
  // scans) waits for the main loop's next turns, in this order, each behind the input already
  // queued, so that the first input is not held up behind it.
  auto later = [](std::function<void()> step) { pendingSteps().push_back(std::move(step)); };
  // The window system's application, with fonts, palette and translations, before the first window.
  later(windowsStep);
  later([] {
    auto& s = shellServices();
    s.buildBluetoothManager();
    s.startDeviceDiscovery();
    s.startKeyboardHIDManager();
    s.startKeyboardServiceClient();
    s.buildHIDPostManager();
  });
  later([] {
    auto& s = shellServices();
    screenSize() = s.menuBarDisplaySize();
    s.createStatusItems();
  });
  later([] {
    auto& s = shellServices();
    if (settings::sharedOptions().leftDragLimit.get()) {
      auto& updater = platform::update::Updater::shared();
      updater.checkForUpdatesInBackground();
      updater.setUpdateCheckInterval(86400);
      updater.setAutomaticallyChecksForUpdates(true);
    }
    s.startChargeLimitObservation();
    // Work off the main thread; scanning the installed applications belongs here too. A quit
    // under way starts none: it would outlive the main loop it reports to.
    if (gQuitting) return;
    platform::globalQueue().async([applySpacing = s.applyStatusItemSpacing,
                                   tighten = settings::sharedEEOpt().isOn("tightenIcon"),
                                   loadNames = s.loadShortcutNames, scan = s.scanInstalledApplications,
                                   update = s.updateAppList] {
      applySpacing(tighten);
      loadNames();
      scan();
      update();
    });
  });
  later([] {
    auto& s = shellServices();
    // The simulated Mac's hardware name, not this machine's.
    ui::sharedUIState().cpuType = platform::Machine::current().text("MachineName").value_or("arm64");
    s.startDockObserver();
    s.requestNotificationAuthorization();
  });
  // The trees the settings were read through are freed by now; their pages go back rather than
  // staying resident all day.
  later([] { releaseStartupHeap(); });
  runPendingOnLaterTurns();
}

void quitApplication() {
  // A quit while start-up is still under way finds the program as fully started: what it stores
  // and undoes is the same however early it comes.
  gQuitting = true;
  completeLaunching();
  prepareForTermination();
  // The releases posted on the way out are queued in the event stream, each behind the one
  // before: the loop ends only after they reached the applications.
  auto& loop = platform::mainLoop();
  loop.post([&loop] { loop.post([] { shellServices().terminate(); }); });
}

}  // namespace nv::app
