/*
 * Builds and shows the settings panel. QVPanel is a floating, focusable window whose vertical
 * layout holds one content view that it owns and replaces. MyView wraps the tab host in a
 * fixed-width, dark, round-masked view and reports the system colour scheme to the shared UI
 * state. MainWinManager keeps the one panel, puts a fresh MyView around factory-made content on
 * each show and places it by the status button. On hide it stops the tab monitors and, after
 * delays, drops the content unless a newer show took over, then saves the settings.
 */
#include "app/settings_panel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/shell_services.h"
#include "app/shell_window_hooks.h"
#include "app/shell_window_rules.h"
#include "platform/qt/floating_window.h"
#include "platform/qt/status_bar.h"
#include "platform/runloop/main_loop.h"
#include "settings/options.h"
#include "settings/persistence.h"

namespace nv::app {

namespace {

// Height of the placeholder content used when no factory is set; its width is the panel width.
constexpr int kEmptyContentHeight = 420;

// A fixed dark palette that MyView sets on itself, whatever the application's palette; disabled
// text takes the translucent secondary colour.
QPalette darkPalette() {
  QPalette p;
  const QColor window(30, 30, 32), base(44, 44, 46), text(255, 255, 255), secondary(235, 235, 245, 153);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(58, 58, 60));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, secondary);
  p.setColor(QPalette::Button, QColor(58, 58, 60));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(10, 132, 255));
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Mid, QColor(72, 72, 74));
  p.setColor(QPalette::Dark, QColor(20, 20, 22));
  p.setColor(QPalette::Light, QColor(99, 99, 102));
  p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
  p.setColor(QPalette::Disabled, QPalette::Text, secondary);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
  return p;
}

// Empty until setSettingsContentFactory fills it; makeSettingsContent then falls back to a
// placeholder.
SettingsContentFactory& contentFactory() {
  static SettingsContentFactory factory;
  return factory;
}

// The same rounded rectangle fills the panel's background and masks MyView, so the painted corners
// and the clipped ones match.
QPainterPath roundedPath(const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(r, QVPanel::kCornerRadius, QVPanel::kCornerRadius);
  return path;
}

}  // namespace

// --- QVPanel ---

QVPanel::QVPanel() {
  // Not click-through and takes focus, so the panel receives keyboard input.
  platform::qt::makeFloatingWindow(this, {.clickThrough = false, .takesFocus = true});
  setWindowTitle(QStringLiteral("Nimbrevaxon"));
  // Zero margins and spacing let the content view fill the panel exactly, so adjustSize fits the
  // window to it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void QVPanel::setContentView(QWidget* view) {
  // The panel owns its content: the old view is deleted before the new one goes in, and nullptr
  // leaves it empty, when paintEvent draws nothing.
  if (content_) delete content_;
  content_ = view;
  if (view) {
    layout()->addWidget(view);
    view->show();
  }
  // The layout is activated before adjustSize so the size is taken from the new content.
  layout()->activate();
  adjustSize();
  update();
}

void QVPanel::paintEvent(QPaintEvent*) {
  if (!content_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The fill colour is read from the content's palette (MyView's dark Window colour), not the
  // panel's own.
  p.fillPath(roundedPath(QRectF(rect())), content_->palette().color(QPalette::Window));
}

// --- MyView ---

ui::ColorScheme systemColorScheme() {
  QColor window = QApplication::palette().color(QPalette::Window);
  // Lightness runs 0 to 255: a window colour of (30,30,32) has lightness 31 and gives Dark,
  // (240,240,240) gives Light.
  return window.lightness() < 128 ? ui::ColorScheme::Dark : ui::ColorScheme::Light;
}

MyView::MyView(QWidget* tabHost) {
  setPalette(darkPalette());
  // No background fill of its own, so the panel's rounded fill shows through.
  setAutoFillBackground(false);
  QFont font = QApplication::font();
  font.setPointSizeF(13);
  font.setWeight(QFont::Light);
  setFont(font);
  setFixedWidth(static_cast<int>(kSettingsPanelWidth));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (tabHost) layout->addWidget(tabHost, 0, Qt::AlignTop);
  layout->addStretch(1);
  // Watching the application object lets eventFilter see palette and theme changes.
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void MyView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show reports the scheme unconditionally; later shows only when it changed.
  reportSystemTheme(!reported_.has_value());
}

bool MyView::eventFilter(QObject* watched, QEvent* event) {
  // The system's appearance reaches the application object, not views with a palette of their own.
  const auto t = event->type();
  // Only once something was reported; before the first show reported_ is empty.
  if (watched == QCoreApplication::instance() && reported_ &&
      (t == QEvent::ApplicationPaletteChange || t == QEvent::ThemeChange))
    reportSystemTheme(false);
  return QWidget::eventFilter(watched, event);
}

void MyView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layer clips everything inside to its rounded corners.
  setMask(QRegion(roundedPath(QRectF(rect())).toFillPolygon().toPolygon()));
}

void MyView::reportSystemTheme(bool always) {
  auto scheme = systemColorScheme();
  // Unforced, an unchanged scheme is not written again, so the UI state sees only real changes.
  if (!always && reported_ == scheme) return;
  reported_ = scheme;
  ui::sharedUIState().systemTheme = scheme;
}

void setSettingsContentFactory(SettingsContentFactory factory) { contentFactory() = std::move(factory); }

QWidget* makeSettingsContent() {
  // Called once per show; the panel takes ownership of what it returns.
  if (auto& f = contentFactory()) return f();
  auto* empty = new QWidget;
  empty->setFixedSize(static_cast<int>(kSettingsPanelWidth), kEmptyContentHeight);
  return empty;
}

// --- MainWinManager ---

MainWinManager& MainWinManager::shared() {
  static MainWinManager* manager = new MainWinManager();  // lives for the run
  return *manager;
}

// The one panel is made with the manager and reused for every show; only its content is replaced.
MainWinManager::MainWinManager() : win_(std::make_unique<QVPanel>()) {}

MainWinManager::~MainWinManager() = default;

void MainWinManager::showSettingsPanel(const platform::qt::StatusItem& button) {
  showSettingsPanel(button.buttonWindowFrame());
}

void MainWinManager::showSettingsPanel(const platform::events::Rect& buttonWindowFrame) {
  // The count of shows lets a release task queued by an earlier hide see that it is stale.
  win_->setContentView(new MyView(makeSettingsContent()));
  ++shows_;

  startTabMonitor(settings::sharedOptions().tabSelection.get());

  auto& hooks = shellWindowHooks();
  // The panel's height is read after setContentView has resized it, so the content must be set
  // first.
  auto placement = placeSettingsPanel(buttonWindowFrame, win_->height(), hooks.screenContainingPoint);
  panelScreen() = placement.screen;
  if (placement.screen) screenSize() = {placement.screen->width, placement.screen->height};
  win_->move(platform::qt::toQPoint(placement.origin));

  // The application is activated before the window is ordered front and activated, so the panel
  // gets focus.
  hooks.activateApplication();
  platform::qt::orderFrontRegardless(win_.get());
  win_->activateWindow();
  showing_ = true;
}

void MainWinManager::hideSettingsPanel() {
  win_->hide();
  showing_ = false;

  stopTabMonitors(settings::sharedOptions().tabSelection.get());

  // The weak copy of alive_ lets the delayed task check whether the manager still exists before
  // using this.
  std::weak_ptr<char> alive = alive_;
  // Example: hidden at show count 3 and shown again before the delay, shows_ is 4 and showing_
  // true, so the task keeps the new view.
  platform::mainLoop().postAfter(kPanelContentReleaseDelay, [this, alive, shows = shows_] {
    // A show in between has put in a fresh view that must stay.
    if (alive.expired() || showing_ || shows_ != shows) return;
    win_->setContentView(nullptr);
  });
  // The save runs after its own delay whether or not the panel is shown again.
  platform::mainLoop().postAfter(kPanelSaveDelay, [] { settings::saveSettingsToDefaults(); });
}

}  // namespace nv::app
