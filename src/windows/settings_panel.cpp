#include "windows/settings_panel.h"

#include <malloc.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVBoxLayout>

#include "app/shell_window_rules.h"
#include "app/shell_windows.h"
#include "platform/memory/resident_pages.h"
#include "platform/qt/floating_window.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/symbols.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "windows/framework/appearance.h"
#include "windows/framework/controls.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"

namespace nv::app {

namespace {

constexpr int kEmptyContentHeight = 420;

SettingsContentFactory& contentFactory() {
  static SettingsContentFactory factory;
  return factory;
}

QPainterPath roundedPath(const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(r, QVPanel::kCornerRadius, QVPanel::kCornerRadius);
  return path;
}

// Seconds after the content is dropped before freed memory is returned.
constexpr double kFreedMemoryReturnDelay = 0.5;

// The heap's free pages and the pages of code and fonts brought in since start-up ended go back.
// Trimming a large heap and reading the page map take a while: done beside the main loop, which
// they must not hold up, and not behind the background work either (icons still being read, a
// scan), which on a busy machine can be starved for long.
void trimAndReleasePages() {
  platform::memoryReturnQueue().async([] {
    ::malloc_trim(0);
    platform::releasePagesSinceRest();
  });
}

// The settings window's pictures, the heap its views freed and the pages of code and fonts they
// brought in go back to the system, so that the panel's memory does not stay with the program
// once it is closed.
void returnFreedMemory() {
  QPixmapCache::clear();
  // The icons come back from their files when next shown, off the main loop; the symbols are
  // drawn again.
  ui::IconCache::shared().clear();
  platform::qt::releaseSymbolImages();
  ui::HScrollBar::releaseSharedOrder();
  trimAndReleasePages();
  // Work beside the loop still under way (icons being read, a rescan of the installed
  // applications, the pickers' searches) frees more when it ends, and so do the answers it posts
  // to the main loop: once both are done, what they freed goes back too.
  platform::afterBackgroundWork([] { platform::mainLoop().post(trimAndReleasePages); });
}

}  // namespace

// --- QVPanel ---

QVPanel::QVPanel() {
  platform::qt::makeFloatingWindow(this, {.clickThrough = false, .takesFocus = true});
  setWindowTitle(QStringLiteral("Nimbrevaxon"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The panel takes its content's size, and follows it as the content grows and shrinks.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void QVPanel::setContentView(QWidget* view) {
  if (content_) delete content_;
  content_ = view;
  if (view) {
    layout()->addWidget(view);
    view->show();
  }
  layout()->activate();
  adjustSize();
  update();
}

void QVPanel::paintEvent(QPaintEvent*) {
  if (!content_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillPath(roundedPath(QRectF(rect())), content_->palette().color(QPalette::Window));
}

// --- MyView ---

ui::ColorScheme systemColorScheme() { return ui::systemColorScheme(); }

MyView::MyView(QWidget* tabHost) {
  // Everything inside is dark whatever the desktop's appearance (the application's palette is
  // the same, so that menus and dialogs opened from here match).
  setPalette(ui::programPalette());
  setAutoFillBackground(false);
  setFont(ui::uiFont(ui::kBodyTextSize, QFont::Light));
  setFixedWidth(static_cast<int>(kSettingsPanelWidth));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (tabHost) layout->addWidget(tabHost, 0, Qt::AlignTop);
  themeToken_ = ui::systemColorSchemeChanges().observe([this] {
    if (reported_) reportSystemTheme(false);
  });
}

MyView::~MyView() { ui::systemColorSchemeChanges().removeObserver(themeToken_); }

void MyView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reportSystemTheme(!reported_.has_value());
}

void MyView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layer clips everything inside to its rounded corners.
  setMask(QRegion(roundedPath(QRectF(rect())).toFillPolygon().toPolygon()));
}

void MyView::reportSystemTheme(bool always) {
  auto scheme = systemColorScheme();
  if (!always && reported_ == scheme) return;
  reported_ = scheme;
  ui::sharedUIState().systemTheme = scheme;
}

void setSettingsContentFactory(SettingsContentFactory factory) { contentFactory() = std::move(factory); }

bool settingsContentInstalled() { return static_cast<bool>(contentFactory()); }

QWidget* makeSettingsContent() {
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

MainWinManager::MainWinManager() : win_(std::make_unique<QVPanel>()) {}

MainWinManager::~MainWinManager() = default;

void MainWinManager::showSettingsPanel(const platform::qt::StatusItem& button) {
  showSettingsPanel(button.buttonWindowFrame());
}

void MainWinManager::showSettingsPanel(const platform::events::Rect& buttonWindowFrame) {
  buildContent(buttonWindowFrame);
  present(buttonWindowFrame);
}

void MainWinManager::openSettingsPanel(const platform::qt::StatusItem& button) {
  const auto frame = button.buttonWindowFrame();
  {
    // The tab strip now, the selected tab's view (the larger part) on a turn of its own.
    ui::DeferTabViews later;
    buildContent(frame);
  }
  // The panel counts as open from the click: a second click, a sleep or a quit in between closes
  // it the usual way, and the steps still posted then find nothing to do.
  showing_ = true;
  // One step a turn, input served between them: the order of the tabs' application strips (a
  // sort of every stored exception, let go when the panel last closed); the tab's view; the
  // panel's window; its pointer shape; its picture
  // drawn once off screen, a band a turn, so that the first paint finds the glyphs, symbols and
  // code it needs at hand instead of fetching them all in one turn; its showing; and its first
  // paint. The window, its pointer shape (read from the cursor theme through a handful of round
  // trips, the first time in the process) and the showing each wait for the X server (on a busy
  // machine for the CPU too), and the window system's answer to the showing would otherwise
  // paint in the same turn.
  inTurns({[] {
             ui::HScrollBar::prepareSharedOrder();
             return true;
           },
           [this] {
             if (auto* tabs = win_->findChild<ui::CustomTabView*>()) tabs->buildPendingView();
             return true;
           },
           [this] {
             win_->winId();
             return true;
           },
           [this] {
             platform::qt::loadPointerShape(win_.get());
             return true;
           },
           [this, top = 0]() mutable {
             top = drawBandOffScreen(top);
             return top >= win_->height();
           },
           [this, frame] {
             win_->setUpdatesEnabled(false);
             present(frame);
             return true;
           },
           [this] {
             win_->setUpdatesEnabled(true);  // drawn whole, on a turn of Qt's own
             return true;
           }});
}

int MainWinManager::drawBandOffScreen(int top) {
  constexpr int kBand = 100;
  const qreal ratio = win_->devicePixelRatioF();
  QImage band(QSize(win_->width(), kBand) * ratio, QImage::Format_ARGB32_Premultiplied);
  band.setDevicePixelRatio(ratio);
  band.fill(Qt::transparent);
  win_->render(&band, QPoint(), QRegion(0, top, win_->width(), kBand));
  return top + kBand;
}

void MainWinManager::inTurns(std::vector<std::function<bool()>> steps) {
  stepFrom(std::make_shared<std::vector<std::function<bool()>>>(std::move(steps)), 0, shows_);
}

void MainWinManager::stepFrom(std::shared_ptr<std::vector<std::function<bool()>>> steps, std::size_t i,
                              std::uint64_t shows) {
  if (i >= steps->size()) return;
  std::weak_ptr<char> alive = alive_;
  platform::mainLoop().post([this, alive, steps, i, shows] {
    // Closed meanwhile, or opened anew (with steps of its own): nothing more to do.
    if (alive.expired() || !showing_ || shows_ != shows) return;
    const bool done = (*steps)[i]();
    stepFrom(steps, done ? i + 1 : i, shows);
  });
}

void MainWinManager::buildContent(const platform::events::Rect& buttonWindowFrame) {
  // The tabs size themselves against the screen the panel opens on, measured as the placement
  // below measures it, before they are built: every opening, the first too, reads one source.
  if (auto screen = placeSettingsPanel(buttonWindowFrame, 0, screenContainingPoint).screen)
    screenSize() = {screen->width, screen->height};
  win_->setContentView(new MyView(makeSettingsContent()));
  ++shows_;
}

void MainWinManager::present(const platform::events::Rect& buttonWindowFrame) {
  // The selected tab starts its own monitor when its view comes on screen.
  auto placement = placeSettingsPanel(buttonWindowFrame, win_->height(), screenContainingPoint);
  panelScreen() = placement.screen;
  if (placement.screen) screenSize() = {placement.screen->width, placement.screen->height};
  win_->move(platform::qt::toQPoint(placement.origin));

  platform::workspace::activate(platform::workspace::currentApplication().processIdentifier);
  platform::qt::orderFrontRegardless(win_.get());
  win_->activateWindow();
  showing_ = true;
}

void MainWinManager::hideSettingsPanel() {
  win_->hide();
  // Closed between its showing and its first paint: a later showing draws it.
  win_->setUpdatesEnabled(true);
  showing_ = false;

  stopTabMonitors(settings::sharedOptions().tabSelection.get());

  std::weak_ptr<char> alive = alive_;
  platform::mainLoop().postAfter(kPanelContentReleaseDelay, [this, alive, shows = shows_] {
    // A show in between has put in a fresh view that must stay.
    const auto stillClosed = [this, alive, shows] { return !alive.expired() && !showing_ && shows_ == shows; };
    if (!stillClosed()) return;
    // The shown tab's view goes on this turn and the rest of the content on the next, so that
    // input waits for neither the sum.
    if (auto* tabs = win_->findChild<ui::CustomTabView*>()) tabs->dropTabView();
    platform::mainLoop().post([this, alive, stillClosed] {
      if (!stillClosed()) return;
      // The closed window goes whole, with its native window and the picture it was drawn into
      // (a shared-memory image the size of the panel); the next opening shows a new one.
      win_ = std::make_unique<QVPanel>();
      // Objects the views handed to deleteLater go on the next turns; then what they took is
      // handed back to the system.
      platform::mainLoop().postAfter(kFreedMemoryReturnDelay, [alive, this] {
        if (!alive.expired() && !showing_) returnFreedMemory();
      });
    });
  });
  // Input waits for whatever the main loop does: the file is written off it.
  platform::mainLoop().postAfter(kPanelSaveDelay, [] { settings::saveSettingsToDefaultsInBackground(); });
}

}  // namespace nv::app
