/*
 * Builds and drives the program's two status-bar items through one StatusItems instance, created
 * lazily by sharedStatusItems and kept for the run. The instance owns the right-click menu and
 * holds the raw item pointers the bar hands out, which stay null until create runs.
 * createStatusItems sets the menu bar's spacing from preferences, then calls create and then
 * installOptionHooks. Clicks route to the settings panel manager, relaunch, quit or a microphone
 * toggle posted to the main loop.
 */
#include "windows/status_items.h"

#include <QApplication>
#include <QIcon>
#include <algorithm>
#include <cstdint>

#include "actions/system_actions.h"
#include "app/app_delegate.h"
#include "app/relaunch.h"
#include "app/shell_windows.h"
#include "platform/bundle/localization.h"
#include "platform/machine/machine.h"
#include "platform/qt/symbols.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"
#include "ui/status_item_spacing_prefs.h"
#include "windows/settings_panel.h"

namespace nv::app {

using platform::qt::StatusClick;
using platform::qt::StatusImage;

namespace {

// First palette colour of the microphone image from system 12 on.
const QColor kSystemRed(255, 59, 48);

// Renders the symbol as a 16x16 pixmap tinted with the current palette's window-text colour, so
// menu icons follow the text colour.
QIcon menuIcon(const char* symbol) {
  QColor text = QApplication::palette().color(QPalette::WindowText);
  return QIcon(platform::qt::symbolPixmap(symbol, QSize(16, 16), {text}, 2.0));
}

QString localizedText(const char* key) { return QString::fromStdString(platform::bundle::localized(key)); }

}  // namespace

StatusItems::StatusItems(platform::qt::StatusBar& bar, MainWinManager& panel)
    : bar_(bar), panel_(panel), menu_(std::make_unique<QMenu>()) {}

// Removes only items that create made; before create both pointers are null and the bar is left
// alone.
StatusItems::~StatusItems() {
  if (main_) bar_.removeStatusItem(main_);
  if (mic_) bar_.removeStatusItem(mic_);
}

void StatusItems::create() {
  mic_ = bar_.statusItem(platform::qt::kVariableStatusItemLength);
  mic_->setVisible(false);
  StatusImage micImage{"microphone.slash", {}};
  // From system 12 on the image gets a two-colour palette, red then window text; on older systems
  // its palette stays empty.
  if (platform::Machine::current().osVersion().major >= 12)
    micImage.palette = {kSystemRed, QApplication::palette().color(QPalette::WindowText)};
  mic_->setImage(micImage);
  mic_->setAction([this](StatusClick) { micMute(); });

  main_ = bar_.statusItem(platform::qt::kVariableStatusItemLength);
  main_->setVisible(!settings::sharedOptions().hideIcon.get());
  QAction* restart = menu_->addAction(menuIcon("restart.circle"), localizedText("Button restart"));
  // The menu is the connection's context, so the connection ends when the menu, owned by this
  // object, is destroyed.
  QObject::connect(restart, &QAction::triggered, menu_.get(), [this] { restartClick(); });
  QAction* quit = menu_->addAction(menuIcon("power"), localizedText("Button quit"));
  QObject::connect(quit, &QAction::triggered, menu_.get(), [this] { quitClick(); });
  main_->setImage({"BarIcon", {}});
  main_->setToolTip(QStringLiteral("Nimbrevaxon"));
  main_->setAction([this](StatusClick click) { statusBarButtonClicked(click); });
}

void StatusItems::statusBarButtonClicked(StatusClick click) {
  // Clicks before create have no item to act on.
  if (!main_) return;
  if (click == StatusClick::RightUp) {
    // The menu is attached only around performClick and detached right after, which keeps it off
    // the item for the other clicks that toggle the panel below.
    main_->setMenu(menu_.get());
    main_->performClick();
    main_->setMenu(nullptr);
    return;
  }
  // A showing panel is hidden along with the whole program; otherwise the panel opens, given the
  // main item.
  if (panel_.showing()) {
    panel_.hideSettingsPanel();
    platform::workspace::hideCurrentApplication();
  } else {
    panel_.openSettingsPanel(*main_);
  }
}

void StatusItems::restartClick() { relaunchApp(); }

void StatusItems::quitClick() { quitApplication(); }

void StatusItems::micMute() {
  // Below system 15 the click does nothing; otherwise the toggle runs on a later turn of the main
  // loop, not inside the click handler.
  if (platform::Machine::current().osVersion().major < 15) return;
  platform::mainLoop().post([] { actions::toggleMicMute(); });
}

void StatusItems::installOptionHooks() {
  // The null check keeps a call that comes before create harmless.
  settings::setStatusItemVisibilityHook([this](bool visible) {
    if (main_) main_->setVisible(visible);
  });
  settings::setHideApplicationHook([this] {
    platform::workspace::hideCurrentApplication();
    // Hiding the program takes its windows away; the panel closes the usual way.
    if (panel_.showing()) panel_.hideSettingsPanel();
  });
}

namespace {
StatusItems* gShared = nullptr;  // lives for the run once built
}

StatusItems& sharedStatusItems() {
  // The first call builds the instance on the system status bar with the shared panel manager;
  // later calls return that same instance.
  if (!gShared) gShared = new StatusItems(platform::qt::StatusBar::system(), MainWinManager::shared());
  return *gShared;
}

void createStatusItems() {
  auto& bar = platform::qt::StatusBar::system();
  if (auto* menuBar = bar.menuBar()) {
    auto prefs = ui::statusItemSpacing();
    // Spacing is applied only when a menu bar exists and both preferences are set; spacing is
    // clamped to 0..64 and padding to 0..32, so 100 and -5 become 64 and 0.
    if (prefs.spacing && prefs.padding)
      menuBar->setItemSpacing(static_cast<int>(std::clamp<std::int64_t>(*prefs.spacing, 0, 64)),
                              static_cast<int>(std::clamp<std::int64_t>(*prefs.padding, 0, 32)));
  }
  auto& items = sharedStatusItems();
  items.create();
  items.installOptionHooks();
}

// These read gShared directly instead of calling sharedStatusItems, so they never build the
// instance and return null before it exists.
platform::qt::StatusItem* mainStatusItem() { return gShared ? gShared->mainStatusItem() : nullptr; }
platform::qt::StatusItem* micStatusItem() { return gShared ? gShared->micStatusItem() : nullptr; }

}  // namespace nv::app
