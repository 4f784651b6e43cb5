#include "windows/gui_layer_install.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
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
  static auto* app = new std::unique_ptr<QApplication>();
  return *app;
}
}  // namespace

void installGuiLayer() {
  auto& g = guiLayer();
  g.buildApplication = [](int& argc, char** argv) {
    auto& app = application();
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installLeftButtonFilter(*app);
    // Offscreen and minimal platforms keep the standard-error answer: nobody can click there.
    if (!platform::qt::installAlertPresenter()) platform::setAlertPresenter(nullptr);
    platform::qt::forwardApplicationState(*app);
    platform::qt::installNotificationPresenter();
    NoDoubleClick::shared().install(*app);
    installSettingsWindow();
    startUiMapIfAsked();
  };
  g.destroyApplication = [] { application().reset(); };
  g.installLook = [] {
    // Without a widget application (tests of the start-up order) there is nothing to style.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    ui::installAppearance();
    ui::installToolkitTranslations(platform::bundle::language());
    return true;
  };
  g.showNotification = [](const std::string& symbol) { NotifWinManager::shared().showNotification(symbol); };
  g.setMicItemVisible = [](bool visible) {
    if (auto* item = micStatusItem()) item->setVisible(visible);
  };
  g.createStatusItems = [] { createStatusItems(); };
  g.settingsPanelShowing = [] { return MainWinManager::shared().showing(); };
  g.hideSettingsPanel = [] { MainWinManager::shared().hideSettingsPanel(); };
  g.missingSettingsWindowHooks = [] { return missingSettingsWindowHooks(); };
  g.screenContainingPoint = [](platform::events::Point p) { return platform::qt::screenFrameContaining(p); };
  g.mouseLocation = [] {
    if (QGuiApplication::instance()) return platform::qt::fromQPoint(QCursor::pos());
    return platform::events::cursorLocation();
  };
}

}  // namespace nv::app
