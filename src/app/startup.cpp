#include "app/startup.h"

#include <malloc.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "actions/shell_state.h"
#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "actions/shortcut_list.h"
#include "app/charge_limit.h"
#include "app/device_services.h"
#include "app/event_taps.h"
#include "app/gui_layer.h"
#include "app/lifecycle.h"
#include "app/shell_windows.h"
#include "app/status_item_spacing.h"
#include "app/user_notifications_client.h"
#include "devices/discovery.h"
#include "devices/keyboards.h"
#include "engine/accel_override.h"
#include "engine/delivered_input.h"
#include "engine/display_timing.h"
#include "platform/defaults/user_defaults.h"
#include "platform/events/harness.h"
#include "platform/hid/event_system.h"
#include "platform/machine/machine.h"
#include "platform/memory/resident_pages.h"
#include "platform/runloop/main_loop.h"
#include "platform/update/updater.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "ui/apps/app_lists.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace ws = platform::workspace;

namespace {

using Clock = std::chrono::steady_clock;

// How long start-up waits for the windows before going on without them.
constexpr double kWindowsLoadLimit = 10.0;
// How often one step lets due work go first; a stream of input that never pauses still lets
// start-up through.
constexpr int kMaxYields = 16;

enum class Mode {
  LaterTurn,  // on a turn of its own: a step may wait for something posted to the loop
  AtOnce,     // run with the rest at once (before the taps, or at a sleep)
  ForQuit,    // at once, on the quit path: start nothing that outlives it
};

// One load of the windows, shared with the thread that runs it (which may never end).
struct WindowsLoad {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  WindowsBuild build;
  double startedAt = 0;        // on the loop's clock, for the start-up step's time limit
  Clock::time_point deadline;  // for a wait that blocks the main thread
};

// Everything start-up keeps between its steps.
struct StartUp {
  std::vector<std::string> args;
  std::size_t next = ~std::size_t{0};  // the next step to run; past the table when none is left
  unsigned run = 0;                    // turns posted for an earlier start-up find another number
  bool waiting = false;                // a step waits for something posted to resume it
  bool quitting = false;
  bool lookInstalled = false;
  // The windows.
  std::function<WindowsBuild()> open;
  std::function<void(std::function<void()>)> start;
  std::shared_ptr<WindowsLoad> load;
  bool windowsSettled = false;  // built, or known not to come
  bool windowsFailed = false;
  bool windowsLate = false;  // the steps after them went on without them
  bool statusItemsWithoutWindows = false;
  // Work waiting for the windows (whenGuiApplicationReady), in the order it came.
  std::deque<std::function<void()>> guiWork;
  bool runningGuiWork = false;
};

StartUp& state() {
  static auto* s = new StartUp();
  return *s;
}

// Start-up's work beside the main loop, as it comes in (main thread): each flag is set by a post
// behind the work's own, for the start-up numbered run.
struct RestState {
  unsigned run = 0;
  bool listsIn = false;
  bool pagesMarked = false;
};
RestState& restState() {
  static auto* r = new RestState();
  return *r;
}
// Sets a flag of the rest state of start-up run on the main loop, unless another start-up has
// begun since. Any thread.
void markRest(bool RestState::*flag, unsigned run) {
  platform::mainLoop().post([flag, run] {
    if (restState().run == run) restState().*flag = true;
  });
}

void resumeSteps();
bool buildWindowsIfLoaded();
void runGuiWork();
bool createStatusItemsStep(Mode);

void startWindowsLoad() {
  auto& s = state();
  if (s.load || !s.open) return;
  auto load = std::make_shared<WindowsLoad>();
  load->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(kWindowsLoadLimit));
  load->startedAt = platform::mainLoop().now();
  s.load = load;
  auto job = [load, open = s.open] {
    WindowsBuild build = open();
    {
      std::lock_guard lock(load->mutex);
      load->build = std::move(build);
      load->done = true;
    }
    load->ended.notify_all();
    // The main loop learns of it as of any other work; posts after the loop closed are dropped.
    platform::mainLoop().post([load] {
      auto& s = state();
      if (load != s.load) return;
      if (!s.quitting) buildWindowsIfLoaded();
      runGuiWork();
      resumeSteps();
    });
  };
  if (s.start)
    s.start(std::move(job));
  else
    std::thread(std::move(job)).detach();
}

// Builds the windows once their load has ended; true when there is nothing more to wait for.
bool buildWindowsIfLoaded() {
  auto& s = state();
  if (s.windowsSettled) return true;
  if (!s.load) return false;
  WindowsBuild build;
  {
    std::lock_guard lock(s.load->mutex);
    if (!s.load->done) return false;
    build = std::move(s.load->build);
  }
  s.windowsSettled = true;
  if (build && !build()) {
    s.windowsFailed = true;
    return true;
  }
  installLook();
  // Came after the steps went on without them: what those would have shown, now.
  if (s.statusItemsWithoutWindows) createStatusItemsStep(Mode::AtOnce);
  return true;
}

// Runs the work waiting for the windows, in order; work queued while it runs runs after it.
void runGuiWork() {
  auto& s = state();
  if (s.runningGuiWork) return;
  s.runningGuiWork = true;
  while (!s.guiWork.empty()) {
    auto work = std::move(s.guiWork.front());
    s.guiWork.pop_front();
    work();
  }
  s.runningGuiWork = false;
}

// ---- the steps ----

bool recordAndPolicyStep(Mode) {
  // What the program writes to the HID services (acceleration, key mappings) is seen from outside.
  platform::hid::EventSystem::shared().startPropertyRecord();
  ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  return true;
}

bool settingsStep(Mode) {
  // A settings file named at start may ask the user something before the look is in place.
  if (!state().args.empty()) {
    ensureGuiApplication();
    installLook();
  }
  settings::loadSettingsAtLaunch(state().args);
  return true;
}

bool accelerationStep(Mode) {
  engine::startAccelerationOverride();
  return true;
}

// What the taps read from their first event on: the running applications (whose settings apply
// under the pointer), the displays' timing (smooth scrolling runs on their link), the input
// sources and the notices asked for.
bool tapsReadingsStep(Mode) {
  auto& running = actions::runningAppsByPid();
  for (const auto& app : ws::runningApplications()) running[app.processIdentifier] = app;
  registerLifecycleObservers();
  engine::registerDisplayReconfiguration();
  engine::refreshDisplayTiming();
  refreshInputSources();
  // A value too large for an integer switches neither notice on.
  double range = settings::sharedOptions().leftDragLimitRange.get();
  long long v = std::isfinite(range) && std::fabs(range) < 9.0e18 ? std::llround(range) : 0;
  ui::sharedUIState().micMuteNotif = (v & 1) != 0;
  ui::sharedUIState().capslockNotif = (v & 2) != 0;
  return true;
}

bool tapsStep(Mode) {
  // What reaches the applications is watched from before the taps go live.
  engine::watchDeliveredInput();
  for (TapId id : {TapId::scrollTap, TapId::keyTap, TapId::otherBtnTap, TapId::leftTap, TapId::rightTap})
    updateEventTap(id);
  // From here the program can be driven and watched from outside.
  platform::events::startHarness();
  return true;
}

// The window system's application, with fonts, palette and translations, before the first
// window. On a turn of its own it waits for the loader's post, serving input meanwhile.
bool windowsStep(Mode mode) {
  auto& s = state();
  if (!s.open || s.windowsSettled || QCoreApplication::instance()) {
    installLook();
    return true;
  }
  if (mode != Mode::ForQuit) startWindowsLoad();
  if (buildWindowsIfLoaded() || mode != Mode::LaterTurn || s.windowsLate) return true;
  const double left = s.load->startedAt + kWindowsLoadLimit - platform::mainLoop().now();
  if (left <= 0) {
    std::fprintf(stderr,
                 "nimbrevaxon: the windows have not loaded in %.0f s; start-up goes on, and they come once "
                 "they have\n",
                 kWindowsLoadLimit);
    s.windowsLate = true;
    return true;
  }
  platform::mainLoop().postAfter(left, [load = s.load] {
    if (load == state().load) resumeSteps();
  });
  return false;
}

bool devicesStep(Mode) {
  buildBluetoothManager();
  devices::startDeviceDiscovery();
  devices::startKeyboardHIDManager();
  devices::startKeyboardServiceClient();
  actions::HIDPostManager::shared();
  return true;
}

bool createStatusItemsStep(Mode) {
  screenSize() = engine::menuBarDisplaySize();
  guiLayer().createStatusItems();
  state().statusItemsWithoutWindows = state().open && !state().windowsSettled;
  return true;
}

bool backgroundWorkStep(Mode mode) {
  if (settings::sharedOptions().leftDragLimit.get()) {
    auto& updater = platform::update::Updater::shared();
    updater.checkForUpdatesInBackground();
    updater.setUpdateCheckInterval(86400);
    updater.setAutomaticallyChecksForUpdates(true);
  }
  // Work off the main thread (the charge limit's first sync among it); scanning the installed
  // applications belongs here too. A quit under way starts none: it would outlive the main loop
  // it reports to.
  if (mode == Mode::ForQuit) return true;
  startChargeLimitObservation();
  // The "tightenIcon" switch is read here, on the main thread. The Shortcuts list is replaced
  // whole, under its own lock.
  platform::backgroundQueue().async([tighten = settings::sharedEEOpt().isOn("tightenIcon"), run = restState().run] {
    applyStatusItemSpacing(tighten);
    actions::reloadShortcutNames();
    ui::apps::scanInstalledApplications();
    ui::apps::updateAppList();
    // Posted behind the lists' own posts: once it is set, they are in.
    markRest(&RestState::listsIn, run);
  });
  return true;
}

bool observersStep(Mode mode) {
  // The simulated Mac's hardware name, not this machine's.
  ui::sharedUIState().cpuType = platform::Machine::current().text("MachineName").value_or("arm64");
  actions::DockObserver::shared().startObserving();
  // The request is answered off the main thread: not on the way out.
  if (mode != Mode::ForQuit) requestNotificationAuthorization();
  return true;
}

// The trees the settings were read through are freed by now; their pages go back rather than
// staying resident all day. The program is at rest from here: the pages of code and fonts it
// holds now are marked, so that those a window brings in can be handed back when it closes.
bool freedMemoryBackStep(Mode mode) {
  ::malloc_trim(0);
  if (mode != Mode::ForQuit)
    platform::backgroundQueue().async([run = restState().run] {
      // What only start-up ran and read (its own code, the libraries' set-up, the font tables)
      // goes back too: a page needed again comes back from the file cache at its first touch.
      platform::ResidentFilePages().releaseSince();
      platform::markPagesAtRest();
      markRest(&RestState::pagesMarked, run);
    });
  return true;
}

enum class When {
  AtOnce,     // in finishLaunching, up to the live taps: the first input finds them
  LaterTurn,  // one a turn of the main loop, each behind the input already queued
};

struct Step {
  const char* name;
  When when;
  // Runs the step; false when, on a turn of its own, it waits for something posted to the loop
  // (it runs again then).
  bool (*run)(Mode);
};

// Start-up, in order.
constexpr Step kSteps[] = {
    {"record and policy", When::AtOnce, recordAndPolicyStep},
    {"settings", When::AtOnce, settingsStep},
    {"acceleration", When::AtOnce, accelerationStep},
    {"what the taps read", When::AtOnce, tapsReadingsStep},
    {"taps and harness", When::AtOnce, tapsStep},
    {"windows", When::LaterTurn, windowsStep},
    {"devices", When::LaterTurn, devicesStep},
    {"status items", When::LaterTurn, createStatusItemsStep},
    {"background work", When::LaterTurn, backgroundWorkStep},
    {"observers", When::LaterTurn, observersStep},
    {"freed memory back", When::LaterTurn, freedMemoryBackStep},
};
constexpr std::size_t kStepCount = std::size(kSteps);

// Runs the step at `next` and moves past it, unless it waits.
bool runNextStep(Mode mode) {
  auto& s = state();
  const std::size_t i = s.next;
  s.next = i + 1;  // a step that completes start-up itself (a quit in a modal wait) does not run twice
  if (kSteps[i].run(mode)) return true;
  s.next = i;
  return false;
}

void postTurn(int yielded) {
  platform::mainLoop().postAfter(0, [run = state().run, yielded] {
    auto& s = state();
    if (run != s.run || s.waiting || s.next >= kStepCount) return;
    if (yielded < kMaxYields && platform::mainLoop().workDue()) {
      postTurn(yielded + 1);
      return;
    }
    if (!runNextStep(Mode::LaterTurn)) {
      s.waiting = true;
      return;
    }
    postTurn(0);
  });
}

void resumeSteps() {
  auto& s = state();
  if (!s.waiting) return;
  s.waiting = false;
  postTurn(0);
}

void runRestAtOnce(Mode mode) {
  auto& s = state();
  if (mode == Mode::ForQuit) s.quitting = true;
  s.waiting = false;
  while (s.next < kStepCount) runNextStep(mode);
  // Nothing is shown on the way out.
  if (mode == Mode::ForQuit) s.guiWork.clear();
}

}  // namespace

void finishLaunching(const std::vector<std::string>& args) {
  auto& s = state();
  s.args = args;
  s.quitting = false;
  s.waiting = false;
  ++s.run;
  restState() = {s.run, false, false};
  s.next = 0;
  while (s.next < kStepCount && kSteps[s.next].when == When::AtOnce) runNextStep(Mode::AtOnce);
  // The taps are live. The rest waits for the main loop's next turns, in order, each behind the
  // input already queued, so that the first input is not held up behind it.
  postTurn(0);
}

void completeLaunching() {
  runRestAtOnce(Mode::AtOnce);
}

void completeLaunchingForQuit() {
  runRestAtOnce(Mode::ForQuit);
}

void installLook() {
  auto& s = state();
  if (!s.lookInstalled) s.lookInstalled = guiLayer().installLook();
}

void setWindowsLoader(std::function<WindowsBuild()> open, std::function<void(std::function<void()>)> start) {
  auto& s = state();
  s.open = std::move(open);
  s.start = std::move(start);
  s.load.reset();
  s.guiWork.clear();
  s.windowsSettled = s.windowsFailed = s.windowsLate = s.statusItemsWithoutWindows = false;
}

void ensureGuiApplication() {
  auto& s = state();
  if (QCoreApplication::instance() || !s.open || s.windowsSettled || s.quitting) return;
  startWindowsLoad();
  {
    std::unique_lock lock(s.load->mutex);
    s.load->ended.wait_until(lock, s.load->deadline, [&] { return s.load->done; });
  }
  buildWindowsIfLoaded();
}

void whenGuiApplicationReady(std::function<void()> work) {
  // Input handed on from inside a window's repaint shows nothing from there: the widgets being
  // painted would change under the paint. It shows on the loop's next turn.
  if (platform::mainLoop().servingInsideWindowWork()) {
    platform::mainLoop().post([work = std::move(work)]() mutable { whenGuiApplicationReady(std::move(work)); });
    return;
  }
  auto& s = state();
  const bool settled = QCoreApplication::instance() || !s.open || s.windowsSettled || s.quitting;
  if (s.guiWork.empty() && settled) {
    work();
    return;
  }
  s.guiWork.push_back(std::move(work));
  if (s.guiWork.size() > 1 || s.runningGuiWork) return;
  if (settled) {
    runGuiWork();
    return;
  }
  startWindowsLoad();
  // The load's end runs the work; a load past its time limit does not hold it any longer.
  const double left = s.load->startedAt + kWindowsLoadLimit - platform::mainLoop().now();
  platform::mainLoop().postAfter(std::max(0.0, left), [load = s.load] {
    if (load == state().load) runGuiWork();
  });
}

bool startupAtRest() {
  const auto& r = restState();
  return r.run != 0 && r.listsIn && r.pagesMarked;
}

bool windowsFailed() {
  return state().windowsFailed;
}

bool windowsLoadEnded(std::chrono::milliseconds limit) {
  auto load = state().load;
  if (!load) return true;
  std::unique_lock lock(load->mutex);
  return load->ended.wait_for(lock, limit, [&] { return load->done; });
}

}  // namespace nv::app
