/*
 * Shows hover hints in a single click-through floating window that never takes focus. Hover
 * objects on widgets and on menu entries report enters and leaves to HintWinManager::hoverChanged.
 * That method shows after kHintShowDelay, or at once while a hint is already up, and hides after
 * kHintHideDelay. Each delayed call checks currentText and inside when it runs, so stale timers do
 * nothing. showHint swaps in a new HintView and places the window one main-loop turn later, either
 * beside a menu chain or where hintOrigin puts it. Fades go through alpha_. showToken stops a
 * finished fade-out from hiding a hint shown after it started, and alive_ guards every deferred
 * callback.
 */
#include "windows/hint_window.h"

#include "windows/framework/appearance.h"
#include "windows/framework/style.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/shell_windows.h"
#include "app/shell_window_rules.h"
#include "platform/qt/floating_window.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::app {

namespace {

constexpr int kPadding = 10;
constexpr int kBigWidth = 300;
constexpr double kCornerRadius = 8;
// One colour for both the outline and the text: light grey at 60% opacity.
const QColor kSecondary(235, 235, 245, 153);

}  // namespace

// --- HintView ---

HintView::HintView(std::string text, bool big) : s_(std::move(text)), big_(big), doc_(std::make_unique<QTextDocument>()) {
  setAttribute(Qt::WA_TranslucentBackground, true);
  // The same unit as the rows it explains: 13 points drawn as pixels.
  doc_->setDefaultFont(ui::uiFont(ui::kBodyTextSize, QFont::Normal));
  doc_->setDocumentMargin(0);
  doc_->setPlainText(QString::fromStdString(s_));
  QTextCursor cursor(doc_.get());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat spacing;
  // LineDistanceHeight adds 3 pixels between lines rather than scaling the line height.
  spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
  cursor.mergeBlockFormat(spacing);
  if (big_) {
    doc_->setTextWidth(kBigWidth);
  } else {
    // Laying out at unbounded width first makes idealWidth the widest line. Setting that width
    // means a small hint never wraps and size() matches its text.
    doc_->setTextWidth(-1);
    doc_->setTextWidth(doc_->idealWidth());
  }
  // For example, a small hint whose text measures 120 x 16 becomes 140 x 36; a big one is always
  // 300 + 20 = 320 wide.
  setFixedSize(sizeHint());
}

HintView::~HintView() = default;

QSize HintView::sizeHint() const {
  QSizeF text = doc_->size();
  int w = big_ ? kBigWidth : static_cast<int>(std::ceil(text.width()));
  return QSize(w + 2 * kPadding, static_cast<int>(std::ceil(text.height())) + 2 * kPadding);
}

void HintView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  // Clipping to the rounded shape keeps both fills and the outline inside the corners.
  p.setClipPath(shape);
  // The backdrop: a dark base under black at 0.6.
  p.fillPath(shape, QColor(28, 28, 30, 200));
  p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.6f));
  p.setPen(QPen(kSecondary, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  // The document draws at its own origin, so the translation gives the text its 10-pixel padding.
  p.translate(kPadding, kPadding);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.palette.setColor(QPalette::Text, kSecondary);
  doc_->documentLayout()->draw(&p, ctx);
}

// --- HintWinManager ---

HintWinManager& HintWinManager::shared() {
  static HintWinManager* manager = new HintWinManager();  // lives for the run
  return *manager;
}

HintWinManager::HintWinManager()
    : window_(std::make_unique<QWidget>()),
      alpha_(0.0, [this](double a) { platform::qt::setWindowAlpha(window_.get(), a); }),
      appCenter_(platform::workspace::applicationNotificationCenter()) {
  platform::qt::makeFloatingWindow(window_.get(), {.clickThrough = true, .takesFocus = false});
  window_->setWindowTitle(QStringLiteral("Hint"));
  // The window starts fully transparent; only alpha_ fades it in.
  platform::qt::setWindowAlpha(window_.get(), 0);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  std::weak_ptr<char> alive = alive_;
  resignToken_ = appCenter_.addObserver(platform::workspace::kApplicationWillResignActiveNotification,
                                        [this, alive](const platform::workspace::Notification&) {
                                          // alive_ expires only with the manager, so the observer
                                          // never calls into a destroyed one.
                                          if (!alive.expired()) applicationWillResignActive();
                                        });
}

HintWinManager::~HintWinManager() { appCenter_.removeObserver(resignToken_); }

bool HintWinManager::isPanelVisible() const { return window_->isVisible(); }

void HintWinManager::setContent(QWidget* view) {
  // The previous view is deleted outright; passing nullptr just empties the window.
  if (content_) delete content_;
  content_ = view;
  if (view) {
    window_->layout()->addWidget(view);
    view->show();
  }
  // The layout is activated and the window resized now, so place reads the new content's width and
  // height.
  window_->layout()->activate();
  window_->adjustSize();
}

void HintWinManager::showHint(const std::string& text, bool big, const platform::events::Rect& anchor,
                              std::optional<platform::events::Rect> beside) {
  // A new token makes any fade-out still running from an earlier hide leave this hint on screen.
  ++showToken;
  setContent(new HintView(text, big));
  std::weak_ptr<char> alive = alive_;
  platform::mainLoop().post([this, alive, anchor, beside] {
    if (!alive.expired()) place(anchor, beside);
  });
}

// Example, in an area from 0 to 800: a menu at x 500, width 200, with a 150-wide hint gives 704.
// 854 passes the right edge and 500 - 4 - 150 = 346 fits, so x becomes 346. A hint taller than the
// area ends up at the area's top, since the top clamp runs last.
platform::events::Point besideMenuOrigin(const platform::events::Rect& menu, const platform::events::Rect& entry,
                                         double width, double height, const platform::events::Rect& area) {
  constexpr double kGap = 4;
  const double areaRight = area.origin.x + area.width, areaBottom = area.origin.y + area.height;
  platform::events::Point o{menu.origin.x + menu.width + kGap, entry.origin.y};
  if (o.x + width > areaRight && menu.origin.x - kGap - width >= area.origin.x) o.x = menu.origin.x - kGap - width;
  if (o.y + height > areaBottom) o.y = areaBottom - height;
  if (o.y < area.origin.y) o.y = area.origin.y;
  return o;
}

void HintWinManager::place(const platform::events::Rect& anchor, const std::optional<platform::events::Rect>& beside) {
  if (beside) {
    // Beside every open menu of the chain: a submenu opened from the control stands right
    // where the hint would otherwise go.
    QRect menus(platform::qt::toQPoint(beside->origin), QSize(platform::qt::toPixel(beside->width), platform::qt::toPixel(beside->height)));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu*>(w) && w->isVisible()) menus |= w->frameGeometry();
    const platform::events::Rect chain = platform::qt::fromQRect(menus);
    const QPoint centre = platform::qt::toQPoint(
        {beside->origin.x + beside->width / 2, beside->origin.y + beside->height / 2});
    const QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without any screen the area is taken as practically unbounded, and only the menu rule moves
    // the hint.
    const QRect a = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    hintOrigin = besideMenuOrigin(chain, anchor, window_->width(), window_->height(),
                                  platform::events::Rect{{double(a.x()), double(a.y())}, double(a.width()), double(a.height())});
    window_->move(platform::qt::toQPoint(hintOrigin));
    platform::qt::orderFrontRegardless(window_.get());
    alpha_.animate(1.0, kHintFadeDuration, ui::AnimationCurve::EaseInEaseOut);
    return;
  }
  HintGeometry g;
  g.mouse = mouseLocation();
  g.contentWidth = content_ ? content_->width() : 0;
  g.panelWidth = window_->width();
  g.panelHeight = window_->height();
  g.anchor = anchor;
  g.panelPlaced = panelScreen().has_value();
  g.screenWidth = screenSize().first;
  g.screenHeight = screenSize().second;
  // hintOrigin decides from the pointer, the sizes, the anchor and whether the panel's screen is
  // known.
  hintOrigin = app::hintOrigin(g);
  window_->move(platform::qt::toQPoint(hintOrigin));
  platform::qt::orderFrontRegardless(window_.get());
  alpha_.animate(1.0, kHintFadeDuration, ui::AnimationCurve::EaseInEaseOut);
}

void HintWinManager::hideHint() {
  // If showHint runs before the fade ends, the token differs and the window is neither hidden nor
  // emptied.
  const auto token = showToken;
  std::weak_ptr<char> alive = alive_;
  alpha_.animate(0.0, kHintFadeDuration, ui::AnimationCurve::EaseInEaseOut, [this, alive, token] {
    if (alive.expired() || showToken != token) return;
    window_->hide();
    setContent(nullptr);
  });
}

void HintWinManager::hoverChanged(const std::string& text, bool big, const platform::events::Rect& frame,
                                  bool hovering, std::optional<platform::events::Rect> beside) {
  // A control without text never takes part, so it cannot cancel another's hint.
  if (text.empty()) return;
  inside = hovering;
  std::weak_ptr<char> alive = alive_;
  if (!hovering) {
    platform::mainLoop().postAfter(kHintHideDelay, [this, alive, text] {
      // The hide happens only if the same hint is still current and no control has been entered
      // since; moving onto another hinted control replaces currentText.
      if (alive.expired() || currentText != text || inside) return;
      currentText.clear();
      hideHint();
    });
    return;
  }
  currentText = text;
  // With a hint already up, moving to the next control switches at once without the show delay.
  if (isPanelVisible()) {
    showHint(text, big, frame, beside);
    return;
  }
  platform::mainLoop().postAfter(kHintShowDelay, [this, alive, text, big, frame, beside] {
    // Only while the pointer still rests on a control: a pass that left before the delay, but
    // less than the hide grace before it, shows nothing either.
    if (!alive.expired() && currentText == text && inside) showHint(text, big, frame, beside);
  });
}

void HintWinManager::applicationWillResignActive() {
  // Set directly rather than animated, so the hint vanishes at once when the application goes
  // inactive.
  alpha_.set(0.0);
  window_->hide();
}

// --- The hover-driven hint ---

namespace {

// What both hovers share: the hint's text and size, and whether it is shown now and over which
// frame. The hint goes with the hover (deleted while hovered, it takes its hint with it).
class Hover : public QObject {
 protected:
  Hover(QObject* parent, std::string text, bool big, HintWinManager& manager)
      : QObject(parent), text_(std::move(text)), big_(big), manager_(manager) {}
  // A view deleted while hovered reports its leave here, so its hint hides.
  ~Hover() override { left(); }

  bool hovered() const { return hovered_; }
  void shown(const platform::events::Rect& frame, const std::optional<platform::events::Rect>& beside) {
    frame_ = frame;
    hovered_ = true;
    manager_.hoverChanged(text_, big_, frame_, true, beside);
  }
  void left() {
    // Only one leave is reported per enter; a Leave followed by Hide reports once.
    if (!hovered_) return;
    hovered_ = false;
    manager_.hoverChanged(text_, big_, frame_, false);
  }

 private:
  std::string text_;
  bool big_;
  HintWinManager& manager_;
  bool hovered_ = false;
  platform::events::Rect frame_;
};

class HintHover : public Hover {
 public:
  HintHover(QWidget* view, std::string text, bool big, HintWinManager& manager)
      : Hover(view, std::move(text), big, manager), view_(view) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_) return false;
    switch (event->type()) {
      case QEvent::Enter: {
        std::optional<platform::events::Rect> beside;
        // A view inside a menu passes the menu's frame, so the hint goes beside the menu chain.
        if (auto* menu = qobject_cast<QMenu*>(view_->window())) beside = platform::qt::globalFrame(menu);
        shown(platform::qt::globalFrame(view_), beside);
        break;
      }
      case QEvent::Leave:
      case QEvent::Hide:  // its menu closed (after a choice, Escape), or the view was hidden
        left();
        break;
      default: break;
    }
    return false;
  }

 private:
  QWidget* view_;
};

}  // namespace

void attachHint(QWidget* view, const std::string& text, bool big, HintWinManager& manager) {
  if (!view || text.empty()) return;
  // The hover is parented to the view and is deleted with it.
  view->installEventFilter(new HintHover(view, text, big, manager));
}

namespace {

// The hover of a menu entry without a widget of its own, followed through its menu: the entry
// the menu marks as hovered, the pointer going into the entry's submenu, the menu closing.
class MenuEntryHover : public Hover {
 public:
  MenuEntryHover(QMenu* menu, QAction* entry, std::string text, bool big, HintWinManager& manager)
      : Hover(menu, std::move(text), big, manager), menu_(menu), entry_(entry) {
    connect(menu, &QMenu::hovered, this, [this](QAction* a) {
      // Hovering any other entry of the menu counts as leaving this one; repeated hover signals on
      // this entry announce only once.
      if (a != entry_) return left();
      if (!hovered()) announce();
    });
    menu->installEventFilter(this);
    if (QMenu* sub = entry->menu()) {
      submenu_ = sub;
      sub->installEventFilter(this);
      // A submenu that opens takes the hint shown over its place away (connected before this):
      // its own title's hint comes back at once, beside the menu and the submenu both.
      connect(sub, &QMenu::aboutToShow, this, [this] {
        if (hovered()) announce();
      });
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == menu_ && event->type() == QEvent::Hide) left();
    // Leaving the menu for elsewhere; the move into the open submenu is seen there.
    const auto* sub = qobject_cast<const QMenu*>(submenu_.data());  // none once it is being destroyed
    // Leaving the menu while its submenu is open is ignored; the move into the submenu is handled
    // by its own Enter.
    if (watched == menu_ && event->type() == QEvent::Leave && !(sub && sub->isVisible())) left();
    if (watched == submenu_.data() && event->type() == QEvent::Enter) left();
    return false;
  }

 private:
  void announce() {
    // actionGeometry is in the menu's coordinates, so its top-left corner is mapped to the screen.
    const QRect r = menu_->actionGeometry(entry_);
    shown(platform::qt::fromQRect(QRect(menu_->mapToGlobal(r.topLeft()), r.size())), platform::qt::globalFrame(menu_));
  }

  QMenu* menu_;
  QAction* entry_;
  QPointer<QObject> submenu_;
};

}  // namespace

void attachMenuEntryHint(QMenu* menu, QAction* entry, const std::string& text, bool big, HintWinManager& manager) {
  if (!menu || !entry || text.empty()) return;
  // Not stored: the hover is parented to the menu and deleted with it.
  new MenuEntryHover(menu, entry, text, big, manager);
}

}  // namespace nv::app
