#include "windows/settings_window.h"

#include <cmath>

#include "app/charge_limit.h"
#include "app/event_taps.h"
#include "app/lifecycle.h"
#include "app/shell_services.h"
#include "app/shell_window_hooks.h"
#include "app/shell_window_rules.h"
#include "app/tap_census.h"
#include "helper/smc_kit.h"
#include "platform/qt/floating_window.h"
#include "ui/apps/app_lists.h"
#include "ui/setting_tab_model.h"
#include "ui/ui_state.h"
#include "windows/apps/apps_view.h"
#include "windows/buttons/buttons_view.h"
#include "windows/cursor/cursor_view.h"
#include "windows/framework/controls.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/tab_host.h"
#include "windows/hint_window.h"
#include "windows/keys/keys_view.h"
#include "windows/scroll/scroll_view.h"
#include "windows/settings_panel.h"

namespace nv::app {

void installSettingsWindow() {
  setSettingsContentFactory([] { return ui::makeContentView([] { return new ui::SettingView; }); });
  ui::setTabView(ui::kKeysTab, ui::keys::makeKeysView);
  ui::keys::keysTabHooks().updateAppList = [] { shellServices().updateAppList(); };
  ui::setTabView(ui::kScrollTab, [] { return new ui::scroll::ScrollView; });
  ui::setTabView(ui::kCursorTab, ui::cursor::makeCursorView);

  ui::setTabView(ui::kButtonsTab, [] { return new ui::buttons::ButtonsView; });
  auto& b = ui::buttons::buttonTabHooks();
  b.updateAppList = [] {
    if (auto& update = shellServices().updateAppList) update();
  };
  b.screenHeight = [] { return screenSize().second; };

  ui::setTabView(ui::kAppsTab, [] { return new ui::apps::AppsView; });
  auto& a = ui::apps::appsTabHooks();
  a.startButtonMonitor = [] { shellWindowHooks().startButtonMonitor(); };
  a.stopButtonMonitor = [] { shellWindowHooks().stopButtonMonitor(); };
  a.startKeyMonitor = [] { shellWindowHooks().startKeyMonitor(); };
  a.stopKeyMonitor = [] { shellWindowHooks().stopKeyMonitor(); };
  a.scanInstalledApplications = [] { ui::apps::scanInstalledApplications(); };
  a.chooseBundle = [] { return ui::apps::chooseBundleWithPanel(); };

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
    HintWinManager::shared().showHint(text, big, platform::qt::fromQRect(anchor));
  };
  h.hide = [] { HintWinManager::shared().hideHint(); };
  h.setCurrentText = [](const std::string& text) { HintWinManager::shared().currentText = text; };
  h.attach = [](QWidget* view, const std::string& text, bool big) { attachHint(view, text, big); };

  ui::setFileDialogRunner(ui::runQtFileDialog);

  // Each tab's monitor runs while its view is on screen; the hooks are read at call time, so
  // wiring installed later is the one used.
  ui::setTabMonitor(ui::kCursorTab, [] { shellWindowHooks().startReportRateMeter(); },
                    [] { shellWindowHooks().stopReportRateMeter(); });
  ui::setTabMonitor(ui::kButtonsTab, [] { shellWindowHooks().startButtonMonitor(); },
                    [] { shellWindowHooks().stopButtonMonitor(); });
  ui::setTabMonitor(ui::kKeysTab, [] { shellWindowHooks().startKeyMonitor(); },
                    [] { shellWindowHooks().stopKeyMonitor(); });
  ui::setTabViewMaxHeight([] {
    // An unknown display measures infinite: no limit.
    const double h = screenSize().second;
    return std::isfinite(h) && h > 0 ? h - kTabViewHeightMargin : 0.0;
  });
}

std::vector<std::string> missingSettingsWindowHooks() {
  std::vector<std::string> missing;
  auto need = [&missing](bool present, const char* name) {
    if (!present) missing.emplace_back(name);
  };
  auto& h = ui::hintHooks();
  need(bool(h.isVisible), "hint.isVisible");
  need(bool(h.show), "hint.show");
  need(bool(h.hide), "hint.hide");
  need(bool(h.setCurrentText), "hint.setCurrentText");
  need(bool(h.attach), "hint.attach");
  auto& s = ui::settingServices();
  need(bool(s.clearIgnoreNextActivation), "setting.clearIgnoreNextActivation");
  need(bool(s.relaunchApp), "setting.relaunchApp");
  need(bool(s.quit), "setting.quit");
  need(bool(s.scanInterferingApps), "setting.scanInterferingApps");
  need(bool(s.registerHelper), "setting.registerHelper");
  need(bool(s.write), "setting.write");
  need(bool(s.limiter), "setting.limiter");
  need(bool(s.unregisterHelper), "setting.unregisterHelper");
  need(bool(s.setChargeLimit), "setting.setChargeLimit");
  need(bool(s.scheduleChargeLimit), "setting.scheduleChargeLimit");
  need(bool(s.readSMCByte), "setting.readSMCByte");
  need(ui::fileDialogRunnerInstalled(), "fileDialogRunner");
  need(ui::tabMonitorRegistered(ui::kCursorTab), "tab.cursor.monitor");
  need(ui::tabMonitorRegistered(ui::kButtonsTab), "tab.buttons.monitor");
  need(ui::tabMonitorRegistered(ui::kKeysTab), "tab.keys.monitor");
  need(settingsContentInstalled(), "panel.contentFactory");
  return missing;
}

}  // namespace nv::app
