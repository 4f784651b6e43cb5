#include "app/program.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "actions/system_actions.h"
#include "app/action_wiring.h"
#include "app/app_delegate.h"
#include "app/charge_limit.h"
#include "app/device_engine_link.h"
#include "app/device_services.h"
#include "app/engine_wiring.h"
#include "app/gui_layer.h"
#include "app/lifecycle.h"
#include "app/quit_signals.h"
#include "app/relaunch.h"
#include "app/shell_windows.h"
#include "app/status_item_spacing.h"
#include "platform/alert/alert.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/user_defaults.h"
#include "platform/process/child_process.h"
#include "platform/qt/loop/qt_main_loop.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/instance_registry.h"
#include "settings/persistence.h"
#include "ui/apps/app_lists.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace {

// The application object's arguments must outlive it.
struct Program {
  int argc = 0;
  char** argv = nullptr;
  platform::qt::QtMainLoop* loop = nullptr;
  std::string windowSystem;  // the widget application's platform plug-in, read before the loader starts
};
Program& program() {
  static auto* p = new Program();
  return *p;
}

// How long the end of the program waits for a windows' load still under way.
constexpr auto kModuleLoadEndWait = std::chrono::seconds(2);
// And for the work handed to the background queues.
constexpr auto kQueuedWorkEndWait = std::chrono::seconds(2);

// Main thread: the module's layer installed, the widget application built, the loop handed to it.
bool buildWindows(GuiLayerEntry entry, std::string error) {
  if (!installGuiModule(entry, error)) {
    // Without its windows the program cannot be used or quit from its menu: it says why and
    // quits the usual way (what it holds released, the settings saved).
    std::fprintf(stderr, "nimbrevaxon: cannot load the windows (%s); quitting\n", error.c_str());
    platform::setAlertPresenter(nullptr);
    platform::mainLoop().post([] { quitApplication(); });
    return false;
  }
  auto& p = program();
  guiLayer().buildApplication(p.argc, p.argv);
  if (auto missing = guiLayer().missingSettingsWindowHooks(); !missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += " " + m;
    std::fprintf(stderr, "nimbrevaxon: settings window hooks not installed:%s\n", names.c_str());
  }
  p.loop->handOverToQt();
  return true;
}

// On the loader's thread: the module checked and opened (loading it and the widget libraries
// is most of the windows' cost, so input is served meanwhile).
WindowsBuild openWindows() {
  std::string error;
  GuiLayerEntry entry = openGuiModule(error);
  if (entry)
    if (GuiLayer* layer = entry()) layer->prepareOffMainThread(program().windowSystem);
  return [entry, error = std::move(error)] { return buildWindows(entry, error); };
}

int run(int argc, char** argv) {
  // Never destroyed: a worker (a device step, an application scan) may still post its answer
  // while the program ends; after close() that post is dropped instead of reaching a freed loop.
  static auto* qtLoop = new platform::qt::QtMainLoop;
  auto& loop = *qtLoop;
  platform::setMainLoop(&loop);
  platform::workspace::InstanceRegistration registration;

  // The windows (their module and the widget application) come once the taps are live, or
  // sooner when something must be shown before then; the loop carries on under the widget
  // application's event loop from there.
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const std::string windowSystem = qpa && *qpa ? std::string(qpa) : std::string("xcb");
  program() = {argc, argv, &loop, windowSystem.substr(0, windowSystem.find(':'))};
  setWindowsLoader(openWindows);
  // An alert asked for before then (a damaged settings file) builds it first.
  platform::setAlertPresenter([](const platform::AlertRequest& request) {
    ensureGuiApplication();
    return platform::runModalAlert(request);
  });

  installEngine();
  installActions();
  // Before anything can start the windows' load (an alert, a settings file, the steps).
  actions::prepareSystemActions();
  installDeviceEngineLink();
  // The interface language the user chose in the Setting tab takes effect at start (the
  // toolkit's own translations with the look, once the taps are live).
  if (auto languages = platform::UserDefaults::standard().stringArray("AppleLanguages"); languages && !languages->empty())
    platform::bundle::setLanguage(languages->front());
  setHasInternalBatteryHandler([](bool has) {
    platform::mainLoop().post([has] { ui::sharedUIState().hasInternalBattery = has; });
  });

  int status = 0;
  if (!registration.registered()) {
    // Unregistered, this copy would be invisible to the next one and two would run at once.
    std::fprintf(stderr, "nimbrevaxon: cannot register this copy (%s); not starting\n", registration.error().c_str());
    status = 1;
  } else if (ensureAccessibilityTrust()) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (terminateOtherInstances()) {
      finishLaunching(args);
      // Quit signals blocked since the program's first instruction were held until now.
      installQuitSignals([] { quitApplication(); });
      status = loop.run();
      if (status == 0 && (quitSaveFailed() || windowsFailed())) status = 1;
    }
  }
  shutDownDeviceServices();
  loop.close();
  guiLayer().destroyApplication();
  // A save handed to the background writer in the loop's last turns lands before the end.
  settings::finishBackgroundSaves();
  return status;
}

}  // namespace

int runIconDecoder() {
  // Ended with the program even while it is still loading the module (it would end at its next
  // read otherwise, which can be a second away on a busy machine).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A child of the program: the quit signals the executable blocked at its start end it as usual.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::string error;
  auto path = guiModulePath(error);
  auto entry = path.empty() ? nullptr
                            : reinterpret_cast<IconDecoderEntry>(openGuiModuleSymbol(path, kIconDecoderEntryName, error));
  if (!entry) {
    std::fprintf(stderr, "nimbrevaxon: cannot decode icons (%s)\n", error.c_str());
    return 1;
  }
  return entry(STDIN_FILENO, STDOUT_FILENO);
}

int runProgram(int argc, char** argv) {
  blockQuitSignals();
  // Without a display the program still runs, with its windows off screen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    platform::process::setForThisProcessOnly("QT_QPA_PLATFORM", "offscreen");
  // Windows drawn through memory shared with the X server make the main thread wait for the
  // server at nearly every repaint (it must have read the last picture before the next one is
  // drawn into the same memory) and at every new window size; on a busy machine, where the
  // server waits for the CPU too, each such wait held input for milliseconds. Pictures sent over
  // the connection cost no wait. A value set by the user stands; the programs the user's actions
  // start get the environment as the user gave it.
  if (!std::getenv("QT_XCB_NO_MITSHM")) platform::process::setForThisProcessOnly("QT_XCB_NO_MITSHM", "1");
  int status = run(argc, argv);
  if (!windowsLoadEnded(kModuleLoadEndWait)) {
    // Its load holds the dynamic loader's lock, which the process's normal end takes too (for
    // the libraries' destructors): everything is stored and released by now, so it ends here.
    std::string error;
    std::fprintf(stderr, "nimbrevaxon: the windows' module (%s) did not finish loading; ending without it\n",
                 guiModulePath(error).c_str());
    std::fflush(nullptr);
    ::_exit(status);
  }
  setWindowsLoader(nullptr);
  if (!platform::queuedWorkEnded(kQueuedWorkEndWait)) {
    // A worker still reading (a scan, an outside tool) would use what the normal end destroys;
    // everything is stored and released by now.
    std::fprintf(stderr, "nimbrevaxon: work in the background did not finish; ending without it\n");
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}

}  // namespace nv::app
