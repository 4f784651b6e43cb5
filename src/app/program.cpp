#include "app/program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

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
#include "app/shell_services.h"
#include "app/shell_window_hooks.h"
#include "app/startup_heap.h"
#include "app/status_item_spacing.h"
#include "platform/alert/alert.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/user_defaults.h"
#include "platform/qt/loop/qt_main_loop.h"
#include "platform/workspace/instance_registry.h"
#include "ui/apps/app_lists.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace {
// The application object's arguments must outlive it.
int gArgc = 0;
char** gArgv = nullptr;
bool gGuiFailed = false;

// The windows' module opened off the main thread (loading it and the widget libraries is most of
// the windows' cost), so that input is served meanwhile.
struct OpenedModule {
  GuiInstall install = nullptr;
  std::string error;
};
std::future<OpenedModule>& moduleOpening() {
  static auto* opening = new std::future<OpenedModule>();
  return *opening;
}
}  // namespace

int runProgram(int argc, char** argv) {
  blockQuitSignals();
  reserveStartupHeap(8 * 1024 * 1024);
  // Without a display the program still runs, with its windows off screen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: a worker (a device step, an application scan) may still post its answer
  // while the program ends; after close() that post is dropped instead of reaching a freed loop.
  static auto* qtLoop = new platform::qt::QtMainLoop;
  auto& loop = *qtLoop;
  platform::setMainLoop(&loop);
  platform::workspace::InstanceRegistration registration;

  // The windows (their module and the widget application) come once the taps are live, or
  // sooner when something must be shown before then; the loop carries on under the widget
  // application's event loop from there.
  gArgc = argc;
  gArgv = argv;
  auto build = [&loop] {
    if (gGuiFailed) return;
    OpenedModule opened;
    if (!guiLayer().buildApplication) {
      if (moduleOpening().valid()) opened = moduleOpening().get();
      else opened.install = openGuiModule(opened.error);
    }
    std::string& error = opened.error;
    if (!installGuiModule(opened.install, error)) {
      // Without its windows the program cannot be used or quit from its menu: it says why and
      // quits the usual way (what it holds released, the settings saved).
      std::fprintf(stderr, "nimbrevaxon: cannot load the windows (%s); quitting\n", error.c_str());
      gGuiFailed = true;
      platform::setAlertPresenter(nullptr);
      loop.post([] { quitApplication(); });
      return;
    }
    guiLayer().buildApplication(gArgc, gArgv);
    if (auto missing = guiLayer().missingSettingsWindowHooks ? guiLayer().missingSettingsWindowHooks()
                                                              : std::vector<std::string>{};
        !missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += " " + m;
      std::fprintf(stderr, "nimbrevaxon: settings window hooks not installed:%s\n", names.c_str());
    }
    loop.handOverToQt();
  };
  auto ready = [] {
    if (guiLayer().buildApplication || gGuiFailed) return true;
    auto& opening = moduleOpening();
    if (!opening.valid())
      opening = std::async(std::launch::async, [] {
        OpenedModule opened;
        opened.install = openGuiModule(opened.error);
        return opened;
      });
    return opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  setGuiApplicationBuilder(build, ready);
  // An alert asked for before then (a damaged settings file) builds it first.
  platform::setAlertPresenter([](const platform::AlertRequest& request) {
    ensureGuiApplication();
    return platform::runModalAlert(request);
  });

  installEngine();
  installActions();
  auto& services = shellServices();
  services.terminate = [&loop] { loop.quit(); };
  installDeviceServices();
  installDeviceEngineLink();
  services.startChargeLimitObservation = [] { startChargeLimitObservation(); };
  services.createStatusItems = [] {
    if (auto& create = guiLayer().createStatusItems) create();
  };
  services.settingsPanelShowing = [] {
    auto& showing = guiLayer().settingsPanelShowing;
    return showing && showing();
  };
  services.hideSettingsPanel = [] {
    if (auto& hide = guiLayer().hideSettingsPanel) hide();
  };
  services.relaunchApp = [] { relaunchApp(); };
  services.applyStatusItemSpacing = [](bool tightenIcon) { applyStatusItemSpacing(tightenIcon); };
  services.scanInstalledApplications = [] { ui::apps::scanInstalledApplications(); };
  services.updateAppList = [] { ui::apps::updateAppList(); };
  shellWindowHooks().quit = [] { quitApplication(); };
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
      installQuitSignals([] { quitApplication(); });
      status = loop.run();
      if (status == 0 && (quitSaveFailed() || gGuiFailed)) status = 1;
    }
  }
  shutDownDeviceServices();
  loop.close();
  setGuiApplicationBuilder(nullptr);
  if (auto& destroy = guiLayer().destroyApplication) destroy();
  return status;
}

}  // namespace nv::app
