/*
 * Fills the UI layer's hook tables and factories with the app's own implementations: the setting
 * tab's content, the Buttons tab and its monitor, the settings services (the SMC helper, the
 * charge limit, relaunch and quit) and the hint window. It only assigns; each lambda looks up its
 * target (shellWindowHooks(), shellServices(), HintWinManager::shared()) each time it is called,
 * so a table replaced after this runs is the one used.
 */
#include "app/settings_window.h"

#include "app/charge_limit.h"
#include "app/event_taps.h"
#include "app/hint_window.h"
#include "app/lifecycle.h"
#include "app/settings_panel.h"
#include "app/shell_services.h"
#include "app/shell_window_hooks.h"
#include "app/tap_census.h"
#include "helper/smc_kit.h"
#include "platform/qt/floating_window.h"
#include "ui/buttons/button_view.h"
#include "ui/controls.h"
#include "ui/setting_tab_model.h"
#include "ui/setting_view.h"
#include "ui/tab_host.h"
#include "ui/ui_state.h"

namespace nv::app {

void installSettingsWindow() {
  // Each call of the factory builds a new SettingView inside a new content view.
  setSettingsContentFactory([] { return ui::makeContentView([] { return new ui::SettingView; }); });

  // Tab 2 is the Buttons tab, the same index that startTabMonitor maps to the button monitor.
  ui::setTabViewFactory(2, [] { return new ui::buttons::ButtonView; });
  auto& b = ui::buttons::buttonTabHooks();
  b.startButtonMonitor = [] { shellWindowHooks().startButtonMonitor(); };
  b.stopButtonMonitor = [] { shellWindowHooks().stopButtonMonitor(); };
  b.updateAppList = [] {
    // An empty updateAppList is skipped rather than called.
    if (auto& update = shellServices().updateAppList) update();
  };
  // The second member of screenSize() is the height.
  b.screenHeight = [] { return screenSize().second; };

  auto& s = ui::settingServices();
  s.clearIgnoreNextActivation = [] { becomeActiveSkip() = false; };
  s.relaunchApp = [] { shellServices().relaunchApp(); };
  s.quit = [] { shellWindowHooks().quit(); };
  s.scanInterferingApps = [] { scanInterferingApps(); };
  s.registerHelper = [] { return SMCommands::registerHelper(); };
  s.write = [](const std::string& code, std::uint8_t v) { return SMCommands::write(code, v); };
  s.limiter = [](std::uint8_t v) { return SMCommands::limiter(v); };
  s.unregisterHelper = [] { SMCommands::unregisterHelper(); };
  s.setChargeLimit = [](std::uint8_t limit) { return setChargeLimit(limit); };
  s.scheduleChargeLimit = [] { scheduleChargeLimit(); };
  s.readSMCByte = [](const std::string& key) { return helper::readSMCByte(key); };

  auto& h = ui::hintHooks();
  h.isVisible = [] { return HintWinManager::shared().isPanelVisible(); };
  h.show = [](const std::string& text, bool big, const QRect& anchor) {
    // The anchor arrives as a QRect and is converted to the platform rect before HintWinManager
    // sees it.
    HintWinManager::shared().showHint(text, big, platform::qt::fromQRect(anchor));
  };
  h.hide = [] { HintWinManager::shared().hideHint(); };
  h.setCurrentText = [](const std::string& text) { HintWinManager::shared().currentText = text; };
  h.attach = [](QWidget* view, const std::string& text, bool big) { attachHint(view, text, big); };

  ui::setFileDialogRunner(ui::runQtFileDialog);
}

}  // namespace nv::app
