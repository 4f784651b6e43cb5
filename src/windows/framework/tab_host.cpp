#include "windows/framework/tab_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "platform/machine/machine.h"
#include "settings/options.h"
#include "windows/framework/controls.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"

namespace nv::ui {

namespace {
constexpr double kStripWidth = 380, kButtonHeight = 50, kPadTop = 6, kPadBottom = 4, kPadSide = 4, kCaptionEdge = 6;

// A rounded rectangle whose four corners have their own radii.
QPainterPath unevenRoundedRect(const QRectF& r, const CornerRadii& c) {
  auto clampR = [&](double v) { return std::min({v, r.width() / 2, r.height() / 2}); };
  const double tl = clampR(c.topLeft), tr = clampR(c.topRight), br = clampR(c.bottomRight), bl = clampR(c.bottomLeft);
  QPainterPath p;
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  p.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
  p.lineTo(r.right(), r.bottom() - br);
  p.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
  p.lineTo(r.left() + bl, r.bottom());
  p.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
  p.lineTo(r.left(), r.top() + tl);
  p.quadTo(r.left(), r.top(), r.left() + tl, r.top());
  p.closeSubpath();
  return p;
}

// An empty page for the tabs still to come.
QWidget* emptyPage() {
  auto* page = new QWidget;
  page->setFixedHeight(360);
  return page;
}

struct TabRegistration {
  std::function<QWidget*()> makeView;
  std::function<void()> start, stop;
};

std::array<TabRegistration, kTabCount>& registry() {
  static std::array<TabRegistration, kTabCount> r;
  return r;
}

int& deferredViews() {
  static int depth = 0;
  return depth;
}

std::function<double()>& maxHeightSource() {
  static std::function<double()> f;
  return f;
}
}  // namespace

DeferTabViews::DeferTabViews() { ++deferredViews(); }
DeferTabViews::~DeferTabViews() { --deferredViews(); }

void setTabView(TabIndex tab, std::function<QWidget*()> makeView) { registry()[tab].makeView = std::move(makeView); }

void setTabMonitor(TabIndex tab, std::function<void()> start, std::function<void()> stop) {
  registry()[tab].start = std::move(start);
  registry()[tab].stop = std::move(stop);
}

bool tabMonitorRegistered(TabIndex tab) { return registry()[tab].start && registry()[tab].stop; }

void resetTabRegistry() {
  registry() = {};
  maxHeightSource() = nullptr;
}

void setTabViewMaxHeight(std::function<double()> maxHeight) { maxHeightSource() = std::move(maxHeight); }

double tabViewMaxHeight() {
  const double h = maxHeightSource() ? maxHeightSource()() : 0;
  // An unknown display measures infinite: no limit. Views turn the limit into widget pixels, so
  // it never exceeds what a widget can be.
  if (!std::isfinite(h) || h <= 0) return 0;
  return std::min(h, double(QWIDGETSIZE_MAX));
}

// The tab view's frame: as tall as the view wants up to the maximum, scrolling vertically beyond
// it, with the backdrop behind the whole visible frame. A change in the view's layout (a row
// shown, hidden, added or removed) reaches the host and the panel, which follow it.
class TabViewport : public QWidget {
 public:
  TabViewport() {
    backdrop_ = new BackdropView(30, QColor::fromRgbF(0, 0, 0, 0.65f), 0, this);
    backdrop_->setObjectName("tabBackdrop");
    // It takes the keyboard focus (the page scrolls by keys) as the panel becomes the key window;
    // a plain scroll area would repaint the whole page for it right after its first paint.
    scroller_ = new FramelessScrollArea(this);
    scroller_->setObjectName("tabScroller");
    scroller_->setWidgetResizable(true);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page scrolls by wheel and keys, without scroll indicators.
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setAutoFillBackground(false);
    scroller_->viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  BackdropView* backdrop() const { return backdrop_; }
  QScrollArea* scroller() const { return scroller_; }

  void setView(QWidget* view) {
    if (QWidget* old = scroller_->takeWidget()) delete old;
    if (!view) return relayout();
    view->installEventFilter(this);
    scroller_->setWidget(view);
    // After setWidget, which turns it on: a page that fills its background counts as opaque, and
    // Qt then scrolls it by copying its pixels, the panel's transparent rounded corners with
    // them, which stayed behind down the panel's left edge. Without it the page is drawn anew.
    view->setAutoFillBackground(false);
    relayout();
  }

  QSize sizeHint() const override {
    QWidget* v = scroller_->widget();
    int h = v ? std::max(v->sizeHint().height(), v->minimumSizeHint().height()) : 0;
    const double maxH = tabViewMaxHeight();
    if (maxH > 0) h = std::min(h, static_cast<int>(maxH));
    return {static_cast<int>(kStripWidth), std::max(h, 0)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The view's own layout runs on this request; its new size is known once it has.
    if (watched == scroller_->widget() && event->type() == QEvent::LayoutRequest && !relayoutPosted_) {
      relayoutPosted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            relayoutPosted_ = false;
            relayout();
          },
          Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    scroller_->setGeometry(rect());
  }

 private:
  void relayout() {
    setFixedSize(sizeHint());
    updateGeometry();
    backdrop_->setGeometry(rect());
    scroller_->setGeometry(rect());
  }
  BackdropView* backdrop_;
  QScrollArea* scroller_;
  bool relayoutPosted_ = false;
};

class TabStrip : public QWidget {
 public:
  explicit TabStrip(CustomTabView* host) : QWidget(host), host_(host) {
    setFixedSize(static_cast<int>(kStripWidth), static_cast<int>(kPadTop + kButtonHeight + kPadBottom));
  }

  // The strip's backdrop: generic grey 0.1 at 0.65 (a child would cover the buttons).
  static QColor backdropTint() { return QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.65f); }

  // The padded rectangle of button i, which takes presses.
  QRectF paddedFrame(int i) const {
    QRectF f = host_->buttonFrame(i);
    return f.adjusted(-kPadSide, -kPadTop, kPadSide, kPadBottom);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), backdropTint());
    const auto a = host_->activeRect();
    QColor hi = uiColor(ColorRole::primary, this);
    hi.setAlphaF(0.2f);
    p.setPen(Qt::NoPen);
    p.setBrush(hi);
    if (a.w > 0 && a.h > 0) p.drawPath(unevenRoundedRect(QRectF(a.x, a.y, a.w, a.h), host_->highlightRadii()));
    for (int i = 0; i < static_cast<int>(host_->tabs_.size()); ++i) {
      const QRectF f = host_->buttonFrame(i);
      const QColor c = uiColor(i == host_->shown_ ? ColorRole::mutedAccent : ColorRole::primary, this);
      const auto& cap = host_->captionLayout(i);
      const double block = 28 + 2 + cap.height;
      const double top = f.top() + (f.height() - block) / 2;
      paintIcon(p, host_->tabs_[static_cast<std::size_t>(i)].icon, QRectF(f.center().x() - 12, top + 2, 24, 24), c);
      p.setPen(c);
      p.setFont(cap.font);
      const QRectF r(cap.left, top + 30, cap.right - cap.left, cap.height);
      p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, cap.shown);
      p.setPen(Qt::NoPen);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    // The tab changes when the button goes down, anywhere in its padded rectangle.
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < static_cast<int>(host_->tabs_.size()); ++i)
      if (paddedFrame(i).contains(event->position())) {
        host_->select(i);
        break;
      }
    event->accept();
  }

 private:
  CustomTabView* host_;
};

CustomTabView::CustomTabView(Binding<std::int64_t> selection, std::vector<TabEntry> tabs, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), tabs_(std::move(tabs)), spring_([this](const FrameRect&) {
        if (strip_) strip_->update();
      }) {
  setFixedWidth(static_cast<int>(kStripWidth));
  setFont(uiFont(13));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The host is as large as its content, so the panel around it follows every change.
  v->setSizeConstraint(QLayout::SetFixedSize);
  strip_ = new TabStrip(this);
  v->addWidget(strip_, 0, Qt::AlignHCenter);
  viewport_ = new TabViewport;
  v->addWidget(viewport_);
  // Deferred, the strip shows the selection (the highlight in place) and the view comes later.
  viewPending_ = deferredViews() > 0 && !tabs_.empty();
  if (viewPending_) shown_ = shownTab(selection_.get());
  selectionChanged();
}

CustomTabView::~CustomTabView() { updateMonitor(false); }

QWidget* CustomTabView::tabBackdrop() const { return viewport_->backdrop(); }
QScrollArea* CustomTabView::scroller() const { return viewport_->scroller(); }

void CustomTabView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateMonitor(true);
}

void CustomTabView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateMonitor(false);
}

void CustomTabView::updateMonitor(bool onScreen) {
  const int want =
      onScreen && !viewPending_ && shown_ >= 0 && shown_ < static_cast<int>(tabs_.size()) ? shown_ : -1;
  if (want == monitor_) return;
  if (monitor_ >= 0)
    if (auto& stop = tabs_[static_cast<std::size_t>(monitor_)].stopMonitor) stop();
  monitor_ = want;
  if (monitor_ >= 0)
    if (auto& start = tabs_[static_cast<std::size_t>(monitor_)].startMonitor) start();
}

void CustomTabView::buildPendingView() {
  if (!viewPending_) return;
  shown_ = -1;
  selectionChanged();
}

void CustomTabView::dropTabView() {
  shown_ = -1;
  viewPending_ = false;
  updateMonitor(false);
  view_ = nullptr;
  viewport_->setView(nullptr);
}

QWidget* CustomTabView::strip() const { return strip_; }

const CustomTabView::CaptionLayout& CustomTabView::captionLayout(int i) const {
  // A caption may use its button's padded width, inside the strip; a longer one is set smaller,
  // down to 80 % of the font, before it would be cut.
  const QRectF f = buttonFrame(i);
  // Never right at the strip's ends: a caption there would touch the panel's edge.
  const double left = std::max(kCaptionEdge, f.left() - kPadSide);
  const double right = std::min(kStripWidth - kCaptionEdge, f.right() + kPadSide);
  const std::string& caption = tabs_[static_cast<std::size_t>(i)].caption;
  if (captions_.size() != tabs_.size()) captions_.assign(tabs_.size(), std::nullopt);
  auto& cached = captions_[static_cast<std::size_t>(i)];
  if (cached && cached->caption == caption && cached->left == left && cached->right == right &&
      cached->font == font())
    return cached->layout;
  CaptionLayout out;
  out.left = left;
  out.right = right;
  const QString text = QString::fromStdString(caption);
  out.font = font();
  const double size = out.font.pixelSize() > 0 ? out.font.pixelSize() : 13;
  for (double scale = 1.0; scale >= 0.8 - 1e-9; scale -= 0.05) {
    out.font.setPixelSize(static_cast<int>(std::floor(size * scale)));
    out.width = QFontMetricsF(out.font).horizontalAdvance(text);
    if (out.width <= out.right - out.left) break;
  }
  const QFontMetricsF fm(out.font);
  out.height = fm.height();
  out.shown = fm.elidedText(text, Qt::ElideRight, out.right - out.left);
  cached = MeasuredCaption{caption, font(), left, right, std::move(out)};
  return cached->layout;
}

bool CustomTabView::captionFits(int i) const {
  const auto& c = captionLayout(i);
  return c.width <= c.right - c.left;
}

std::pair<double, double> CustomTabView::captionExtent(int i) const {
  const auto& c = captionLayout(i);
  const double mid = (c.left + c.right) / 2;
  return {mid - c.width / 2, mid + c.width / 2};
}

QRectF CustomTabView::buttonFrame(int i) const {
  const int sel = shown_ < 0 ? 0 : shown_;
  double total = 0;
  for (int j = 0; j < static_cast<int>(tabs_.size()); ++j) total += tabButtonWidth(j, sel) + 2 * kPadSide;
  double x = (kStripWidth - total) / 2 + kPadSide;
  for (int j = 0; j < i; ++j) x += tabButtonWidth(j, sel) + 2 * kPadSide;
  return QRectF(x, kPadTop, tabButtonWidth(i, sel), kButtonHeight);
}

FrameRect CustomTabView::activeRect() const { return spring_.value(); }

FrameRect CustomTabView::highlightTarget() const {
  if (shown_ < 0 || shown_ >= static_cast<int>(tabs_.size())) return {0, 0, 0, 0};
  const QRectF f = buttonFrame(shown_);
  return {f.x(), f.y(), f.width(), f.height()};
}

CornerRadii CustomTabView::highlightRadii() const {
  return tabHighlightRadii(shown_, platform::Machine::current().osVersion().major);
}

void CustomTabView::select(int i) { selection_.set(i); }

void CustomTabView::selectionChanged() {
  const int want = shownTab(selection_.get());
  // A pending view stays pending while the selection stays; a change builds the new tab's.
  if (want != shown_) {
    shown_ = want;
    viewPending_ = false;
    // The tab view changes at once; only the highlight moves. The old tab's monitor stops
    // before its view goes, and the new one's starts when its view is in place.
    if (monitor_ >= 0) updateMonitor(false);
    view_ = tabs_.empty() ? nullptr : tabs_[static_cast<std::size_t>(shown_)].makeView();
    viewport_->setView(view_);
    // The new size goes up to the window now. Left to the layout requests Qt posts, it would climb
    // one level a round, each after a repaint of the whole window at the size before.
    for (QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (QLayout* l = w->layout()) l->activate();
    if (isVisible()) updateMonitor(true);
  }
  const FrameRect target = highlightTarget();
  if (!highlightShown_) {
    highlightShown_ = true;
    spring_.setImmediately(target);
  } else if (!(target == spring_.value())) {
    spring_.animateTo(target);
  }
  strip_->update();
}

namespace {
class ContentView : public QWidget {
 public:
  explicit ContentView(std::function<QWidget*()> makeSettingView) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSizeConstraint(QLayout::SetFixedSize);
    // The selection is read and written in the Options instance in place at the time.
    tabs_ = new CustomTabView({[] { return settings::sharedOptions().tabSelection.get(); },
                               [](std::int64_t i) { settings::sharedOptions().tabSelection = i; }},
                              standardTabs(std::move(makeSettingView)));
    v->addWidget(tabs_);
    subs_.watch(&settings::sharedOptionsPointer, &settings::Options::tabSelection, [this] { tabs_->selectionChanged(); });
  }

 private:
  CustomTabView* tabs_;
  Subscriptions subs_;
};
}  // namespace

std::vector<TabEntry> standardTabs(std::function<QWidget*()> makeSettingView) {
  std::vector<TabEntry> tabs{{localized("Tab scroll"), "SScroll", {}, {}, {}},
                             {localized("Tab cursor"), "cursorarrow.click.2", {}, {}, {}},
                             {localized("Tab buttons"), "SButton", {}, {}, {}},
                             {localized("Tab keys"), "keyboard", {}, {}, {}},
                             {localized("Tab apps"), "apps.iphone", {}, {}, {}},
                             {localized("Tab settings"), "gearshape", {}, {}, {}}};
  for (int i = 0; i < kTabCount; ++i) {
    auto& r = registry()[static_cast<std::size_t>(i)];
    auto& t = tabs[static_cast<std::size_t>(i)];
    t.makeView = r.makeView ? r.makeView : emptyPage;
    t.startMonitor = r.start;
    t.stopMonitor = r.stop;
  }
  if (makeSettingView) tabs[kSettingTab].makeView = std::move(makeSettingView);
  return tabs;
}

QWidget* makeContentView(std::function<QWidget*()> makeSettingView) { return new ContentView(std::move(makeSettingView)); }

}  // namespace nv::ui
