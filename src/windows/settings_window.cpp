/*
 * Registers the settings window's pieces with the UI framework: the content factory, a view maker
 * for each tab, the tab shell, a hint-panel adapter, the file-dialog runner, monitors for three
 * tabs and a height limit for tab views. missingSettingsWindowHooks asks the framework which of
 * these are installed and names the absent ones, so it reports nothing missing only after
 * installSettingsWindow has run. The adapter forwards each hint call to the shared HintWinManager.
 */
#include "windows/settings_window.h"

#include <cmath>

#include "app/charge_limit.h"
#include "app/event_taps.h"
#include "app/lifecycle.h"
#include "app/setting_tab_shell.h"
#include "app/shell_windows.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"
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

namespace {

// The framework's rows reach the one hint window through this.
class WindowsHintPanel final : public ui::HintPanel {
 public:
  bool isVisible() override { return HintWinManager::shared().isPanelVisible(); }
  void show(const std::string& text, bool big, const QRect& anchor) override {
    HintWinManager::shared().showHint(text, big, platform::qt::fromQRect(anchor));
  }
  void hide() override { HintWinManager::shared().hideHint(); }
  // Only replaces the manager's stored text; nothing is shown or hidden here.
  void setCurrentText(const std::string& text) override { HintWinManager::shared().currentText = text; }
  void attach(QWidget* view, const std::string& text, bool big) override { attachHint(view, text, big); }
  void attachMenuEntry(QMenu* menu, QAction* entry, const std::string& text, bool big) override {
    attachMenuEntryHint(menu, entry, text, big);
  }
};

}  // namespace

void installSettingsWindow() {
  // The factory builds a fresh SettingView wrapped in the framework's content view on every call.
  setSettingsContentFactory([] { return ui::makeContentView([] { return new ui::SettingView; }); });
  ui::setTabView(ui::kKeysTab, ui::keys::makeKeysView);
  ui::setTabView(ui::kScrollTab, [] { return new ui::scroll::ScrollView; });
  ui::setTabView(ui::kCursorTab, ui::cursor::makeCursorView);

  ui::setTabView(ui::kButtonsTab, [] { return new ui::buttons::ButtonsView; });

  ui::setTabView(ui::kAppsTab, [] { return new ui::apps::AppsView; });

  installSettingTabShell();
  // Static, so the address handed to setHintPanel stays valid after this function returns.
  static WindowsHintPanel hints;
  ui::setHintPanel(&hints);

  ui::setFileDialogRunner(ui::runQtFileDialog);

  // Each tab's monitor runs while its view is on screen.
  ui::setTabMonitor(ui::kCursorTab, engine::startReportRateMeter, engine::stopReportRateMeter);
  ui::setTabMonitor(ui::kButtonsTab, engine::startButtonMonitor, engine::stopButtonMonitor);
  ui::setTabMonitor(ui::kKeysTab, engine::startKeyMonitor, engine::stopKeyMonitor);
  // With a display height of 900 the limit is 900 minus kTabViewHeightMargin; a NaN, infinite,
  // zero or negative height gives 0.0.
  ui::setTabViewMaxHeight([] {
    // An unknown display measures infinite: no limit.
    const double h = screenSize().second;
    return std::isfinite(h) && h > 0 ? h - kTabViewHeightMargin : 0.0;
  });
}

std::vector<std::string> missingSettingsWindowHooks() {
  std::vector<std::string> missing;
  // Appends a name only when its check fails, so the result keeps the order of the checks below;
  // with only the file-dialog runner and the keys monitor absent it is {"fileDialogRunner",
  // "tab.keys.monitor"}.
  auto need = [&missing](bool present, const char* name) {
    if (!present) missing.emplace_back(name);
  };
  need(ui::hintPanelInstalled(), "hintPanel");
  need(ui::settingShellInstalled(), "settingShell");
  need(ui::fileDialogRunnerInstalled(), "fileDialogRunner");
  need(ui::tabMonitorRegistered(ui::kCursorTab), "tab.cursor.monitor");
  need(ui::tabMonitorRegistered(ui::kButtonsTab), "tab.buttons.monitor");
  need(ui::tabMonitorRegistered(ui::kKeysTab), "tab.keys.monitor");
  need(settingsContentInstalled(), "panel.contentFactory");
  return missing;
}

}  // namespace nv::app
