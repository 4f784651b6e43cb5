/*
 * Provides the core's window layer on Qt widgets. buildApplication creates the one QApplication,
 * which sits in a holder that is never freed. It then installs, in order, the left-button filter,
 * the alert and notification presenters, the double-click guard, the settings window and the UI
 * map. destroyApplication resets the holder. The other overrides forward to the window managers,
 * the status items and the platform's Qt helpers. windowsGuiLayer hands out one instance for the
 * whole run, and installGuiLayer registers it with the core.
 */
#include "windows/gui_layer_install.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <dlfcn.h>
#include <memory>

#include "app/gui_layer.h"
#include "platform/alert/alert.h"
#include "platform/bundle/localization.h"
#include "platform/events/event_tap.h"
#include "platform/qt/alert_presenter.h"
#include "platform/qt/application_state.h"
#include "platform/qt/floating_window.h"
#include "platform/qt/notification_presenter.h"
#include "windows/framework/appearance.h"
#include "windows/left_button_filter.h"
#include "windows/no_double_click.h"
#include "windows/notification_window.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/status_items.h"
#include "windows/ui_map.h"

namespace nv::app {

namespace {
std::unique_ptr<QApplication>& application() {
  // The holder is heap-allocated and never freed, so no static destructor runs on it at exit; the
  // application goes only through destroyApplication.
  static auto* app = new std::unique_ptr<QApplication>();
  return *app;
}

class WindowsGuiLayer final : public GuiLayer {
 public:
  void buildApplication(int& argc, char** argv) override {
    auto& app = application();
    app = std::make_unique<QApplication>(argc, argv);
    // Status items and a hidden panel keep the program running, so closing its last window must
    // not quit the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    installLeftButtonFilter(*app);
    // Offscreen and minimal platforms keep the standard-error answer: nobody can click there.
    if (!platform::qt::installAlertPresenter()) platform::setAlertPresenter(nullptr);
    platform::qt::forwardApplicationState(*app);
    platform::qt::installNotificationPresenter();
    NoDoubleClick::shared().install(*app);
    installSettingsWindow();
    startUiMapIfAsked();
  }
  void destroyApplication() override { application().reset(); }
  void prepareOffMainThread(const std::string& windowSystem) override {
    // A plug-in's name, never a path.
    if (windowSystem.empty() || windowSystem.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
      return;
    // It stays with the process: the application's own load of the plug-in then finds it mapped
    // and relocated.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libq" +
                           QString::fromStdString(windowSystem) + ".so";
    ::dlopen(plugin.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  }
  bool installLook() override {
    // Without a widget application (tests of the start-up order) there is nothing to style.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    ui::installAppearance();
    // The toolkit's own texts follow the bundle's language.
    ui::installToolkitTranslations(platform::bundle::language());
    return true;
  }
  void showNotification(const std::string& symbol) override { NotifWinManager::shared().showNotification(symbol); }
  void setMicItemVisible(bool visible) override {
    // Before the status items exist there is no mic item, and the call does nothing.
    if (auto* item = micStatusItem()) item->setVisible(visible);
  }
  void createStatusItems() override { nv::app::createStatusItems(); }
  bool settingsPanelShowing() override { return MainWinManager::shared().showing(); }
  void hideSettingsPanel() override { MainWinManager::shared().hideSettingsPanel(); }
  std::vector<std::string> missingSettingsWindowHooks() override { return nv::app::missingSettingsWindowHooks(); }
  std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point p) override {
    return platform::qt::screenFrameContaining(p);
  }
  std::optional<platform::events::Point> mouseLocation() override {
    // QCursor needs a GUI application; before one exists the pointer is unknown.
    if (!QGuiApplication::instance()) return std::nullopt;
    return platform::qt::fromQPoint(QCursor::pos());
  }
};

}  // namespace

GuiLayer& windowsGuiLayer() {
  // Created on first use and never destroyed, like the application holder.
  static auto* layer = new WindowsGuiLayer();
  return *layer;
}

void installGuiLayer() { setGuiLayer(&windowsGuiLayer()); }

}  // namespace nv::app
