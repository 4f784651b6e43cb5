/*
 * Shows a short-lived symbol window. showNotification builds a click-through floating window
 * holding a NotifView and places it at notificationOrigin. It then posts three delayed steps on
 * the main loop: set the shared visibility flag true, set it false, then close that window by id.
 * Every NotifView observes the same NotificationState, so all open notifications animate their
 * opacity in step. The manager owns the windows in a list keyed by increasing ids, and its alive_
 * token lets posted steps tell whether the manager still exists.
 */
#include "windows/notification_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "app/shell_windows.h"
#include "app/shell_window_rules.h"
#include "platform/machine/machine.h"
#include "platform/qt/brightening_effect.h"
#include "platform/qt/floating_window.h"
#include "platform/qt/symbols.h"
#include "platform/runloop/main_loop.h"

namespace nv::app {

namespace {

constexpr double kCornerRadius = 20;
constexpr int kPadding = 10;

}  // namespace

std::vector<QColor> notificationPalette(const std::string& symbol) {
  // Any symbol name containing "slash" gets red then white, for example a name like "mic.slash".
  // Every other name gets white alone.
  if (symbol.find("slash") != std::string::npos) return {QColor(255, 59, 48), Qt::white};
  return {Qt::white};
}

double edrHeadroom() {
  // The static initializer runs once. If there is no application or primary screen on the first
  // call, the result is 0 for the rest of the run. A machine without the key is read as 1.0 before
  // edrHeadroomFrom.
  static const double headroom = [] {
    if (!QGuiApplication::instance() || !QGuiApplication::primaryScreen()) return 0.0;
    return edrHeadroomFrom(platform::Machine::current().real("MainScreenPotentialEDR").value_or(1.0));
  }();
  return headroom;
}

// --- NotifView ---

NotifView::NotifView(NotificationState& state, std::string symbol, double headroom, bool drawsSymbol)
    : state_(state),
      s_(std::move(symbol)),
      headroom_(headroom),
      drawsSymbol_(drawsSymbol),
      opacity_(state.isVisible.get() ? 1.0 : 0.0, [this](double) { update(); }) {
  // opacity_ starts at the current visibility, so a view made while notifications are showing
  // appears at full opacity without fading in again. Each animation step calls update().
  setFixedSize(kSide, kSide);
  setAttribute(Qt::WA_TranslucentBackground, true);
  auto fade = notificationSchedule(platform::Machine::current().osVersion()).fadeDuration;
  // The observer id is kept so the destructor can detach from state_, which outlives the views.
  observer_ = state_.isVisible.observe([this, fade] {
    opacity_.animate(state_.isVisible.get() ? 1.0 : 0.0, fade, ui::AnimationCurve::EaseIn);
  });
}

NotifView::~NotifView() { state_.isVisible.removeObserver(observer_); }

void NotifView::paintEvent(QPaintEvent*) {
  // Before system 12 drawsSymbol is false and nothing is painted, leaving the translucent window
  // empty.
  if (!drawsSymbol_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setOpacity(opacity_.value());
  QPainterPath clip;
  // The same rounded path clips the painting and is filled as the dark backdrop, whose alpha comes
  // from the headroom. The symbol box is inset 10 on each side: 100 - 20 = 80.
  clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  p.setClipPath(clip);
  p.fillPath(clip, QColor::fromRgbF(0, 0, 0, static_cast<float>(notificationBackgroundOpacity(headroom_))));
  platform::qt::paintSymbol(p, s_, QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding),
                            notificationPalette(s_));
}

// --- NotifWinManager ---

NotifWinManager& NotifWinManager::shared() {
  static NotifWinManager* manager = new NotifWinManager();  // lives for the run
  return *manager;
}

NotifWinManager::NotifWinManager() = default;
NotifWinManager::~NotifWinManager() = default;

void NotifWinManager::showNotification(const std::string& s) {
  const auto os = platform::Machine::current().osVersion();
  const auto schedule = notificationSchedule(os);
  const double headroom = edrHeadroom();

  // The window has no Qt parent. It is owned through windows_, so erasing its entry deletes it.
  auto window = std::make_unique<QWidget>();
  platform::qt::makeFloatingWindow(window.get(), {.clickThrough = true, .takesFocus = false});
  window->setWindowTitle(QStringLiteral("Notification"));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The brightening host: from system 14 the content is drawn brighter on bright screens.
  auto* host = new QWidget(window.get());
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->addWidget(new NotifView(state_, s, headroom, os.major >= 12));
  // From system 14 a brightening effect with hdrBrightness(1.0, headroom) is applied to the host,
  // so it covers the view.
  if (os.major >= 14) host->setGraphicsEffect(new platform::qt::BrighteningEffect(hdrBrightness(1.0, headroom), host));
  layout->addWidget(host);
  window->setFixedSize(NotifView::kSide, NotifView::kSide);

  auto origin = notificationOrigin(screenSize().first, screenSize().second, window->width(), window->height());
  window->move(platform::qt::toQPoint(origin));
  platform::qt::orderFrontRegardless(window.get());

  // Ids start at 1 and only grow, so a closing step finds its own window even after others have
  // closed.
  const std::uint64_t id = nextId_++;
  windows_.push_back({id, std::move(window)});

  // Each posted step holds a weak copy of alive_ and does nothing once the manager's token has
  // been destroyed.
  std::weak_ptr<char> alive = alive_;
  auto& loop = platform::mainLoop();
  loop.postAfter(schedule.fadeInDelay, [this, alive] {
    if (!alive.expired()) state_.isVisible = true;
  });
  loop.postAfter(schedule.fadeOutDelay, [this, alive] {
    if (!alive.expired()) state_.isVisible = false;
  });
  loop.postAfter(schedule.closeDelay, [this, alive, id] {
    if (!alive.expired()) close(id);
  });
}

// Linear search: an unknown or already-closed id does nothing. The window is hidden before erase
// destroys it.
void NotifWinManager::close(std::uint64_t id) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->id != id) continue;
    it->widget->hide();
    windows_.erase(it);
    return;
  }
}

std::vector<QWidget*> NotifWinManager::windows() const {
  std::vector<QWidget*> out;
  for (const auto& w : windows_) out.push_back(w.widget.get());
  return out;
}

}  // namespace nv::app
