/*
 * Builds the tab area: a fixed 380-wide strip of icon-and-caption buttons above a holder that
 * shows one tab's view over a shared backdrop. The selection lives in a Binding; pressing a button
 * only sets it, and the owner's observer calls selectionChanged. selectionChanged rebuilds the
 * view and moves the highlight through a spring, and every spring frame repaints the strip.
 * ContentView wires that binding to Options.tabSelection. Tab views come from factories, and index
 * 2 can be replaced through setTabViewFactory, which must run before standardTabs reads it.
 */
#include "ui/tab_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <map>

#include "platform/machine/machine.h"
#include "ui/style.h"
#include "settings/options.h"

namespace nv::ui {

namespace {
// The strip is 6 + 50 + 4 = 60 high; the same padding surrounds each button.
constexpr double kStripWidth = 380, kButtonHeight = 50, kPadTop = 6, kPadBottom = 4, kPadSide = 4;

// A rounded rectangle whose four corners have their own radii.
QPainterPath unevenRoundedRect(const QRectF& r, const CornerRadii& c) {
  // Radii larger than half a side are cut down: a radius of 30 on a rectangle 50 high becomes 25,
  // so opposite corners meet without crossing.
  auto clampR = [&](double v) { return std::min({v, r.width() / 2, r.height() / 2}); };
  const double tl = clampR(c.topLeft), tr = clampR(c.topRight), br = clampR(c.bottomRight), bl = clampR(c.bottomLeft);
  QPainterPath p;
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  // Each corner is a quadratic curve with the rectangle's corner as its control point, not a
  // circular arc.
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
}  // namespace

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
    // The highlight is drawn where the spring is now, not at its target, and only once it has a
    // positive size.
    if (a.w > 0 && a.h > 0) p.drawPath(unevenRoundedRect(QRectF(a.x, a.y, a.w, a.h), host_->highlightRadii()));
    for (int i = 0; i < static_cast<int>(host_->tabs_.size()); ++i) {
      const QRectF f = host_->buttonFrame(i);
      const QColor c = uiColor(i == host_->shown_ ? ColorRole::mutedAccent : ColorRole::primary, this);
      QFont font = this->font();
      QFontMetricsF fm(font);
      // The block is a 28-high icon slot, a 2 gap and the caption line, centred vertically in the
      // button; the 24 icon sits 2 inside its slot.
      const double block = 28 + 2 + fm.height();
      const double top = f.top() + (f.height() - block) / 2;
      paintIcon(p, host_->tabs_[static_cast<std::size_t>(i)].icon, QRectF(f.center().x() - 12, top + 2, 24, 24), c);
      p.setPen(c);
      p.setFont(font);
      // The caption box extends 6 beyond the button on each side, so captions a little wider than
      // the button are not clipped.
      p.drawText(QRectF(f.left() - 6, top + 30, f.width() + 12, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                 QString::fromStdString(host_->tabs_[static_cast<std::size_t>(i)].caption));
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
  strip_ = new TabStrip(this);
  v->addWidget(strip_, 0, Qt::AlignHCenter);
  viewHolder_ = new QWidget;
  auto* holderLayout = new QVBoxLayout(viewHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // The backdrop is a child of the holder but not part of its layout; selectionChanged lowers and
  // sizes it by hand.
  auto* backdrop = new BackdropView(30, QColor::fromRgbF(0, 0, 0, 0.65f), 0, viewHolder_);
  backdrop->setObjectName("tabBackdrop");
  v->addWidget(viewHolder_);
  // Builds the first view and places the highlight without animation.
  selectionChanged();
}

CustomTabView::~CustomTabView() = default;

QWidget* CustomTabView::strip() const { return strip_; }

QRectF CustomTabView::buttonFrame(int i) const {
  // Widths depend on the shown tab; before any tab is shown, they are computed as if tab 0 were
  // shown.
  const int sel = shown_ < 0 ? 0 : shown_;
  double total = 0;
  for (int j = 0; j < static_cast<int>(tabs_.size()); ++j) total += tabButtonWidth(j, sel) + 2 * kPadSide;
  // The buttons, with their side padding, are centred in the strip: with total width T, the first
  // button starts at (380 − T) / 2 + 4.
  double x = (kStripWidth - total) / 2 + kPadSide;
  for (int j = 0; j < i; ++j) x += tabButtonWidth(j, sel) + 2 * kPadSide;
  return QRectF(x, kPadTop, tabButtonWidth(i, sel), kButtonHeight);
}

FrameRect CustomTabView::activeRect() const { return spring_.value(); }

FrameRect CustomTabView::highlightTarget() const {
  // When no valid tab is shown, the target is a zero rectangle, which paintEvent skips.
  if (shown_ < 0 || shown_ >= static_cast<int>(tabs_.size())) return {0, 0, 0, 0};
  const QRectF f = buttonFrame(shown_);
  return {f.x(), f.y(), f.width(), f.height()};
}

CornerRadii CustomTabView::highlightRadii() const {
  return tabHighlightRadii(shown_, platform::Machine::current().osVersion().major);
}

// Only the binding changes here; the view and highlight follow when selectionChanged is called, as
// ContentView's observer does.
void CustomTabView::select(int i) { selection_.set(i); }

void CustomTabView::selectionChanged() {
  const int want = shownTab(selection_.get());
  if (want != shown_) {
    shown_ = want;
    // The tab view changes at once; only the highlight moves.
    delete view_;
    // The old view is deleted before its replacement is made; an empty tab list leaves no view.
    view_ = tabs_.empty() ? nullptr : tabs_[static_cast<std::size_t>(shown_)].makeView();
    if (view_) {
      viewHolder_->layout()->addWidget(view_);
      view_->show();
    }
    if (auto* b = viewHolder_->findChild<BackdropView*>("tabBackdrop")) {
      b->lower();
      b->setGeometry(viewHolder_->rect());
    }
  }
  const FrameRect target = highlightTarget();
  // The first call jumps straight to the target; later calls animate only when the target differs
  // from where the spring stands.
  if (!highlightShown_) {
    highlightShown_ = true;
    spring_.setImmediately(target);
  } else if (!(target == spring_.value())) {
    spring_.animateTo(target);
  }
  viewHolder_->adjustSize();
  adjustSize();
  strip_->update();
  // After the sizes above are recomputed, the backdrop is set to the full width and the holder's
  // hinted height.
  if (auto* b = viewHolder_->findChild<BackdropView*>("tabBackdrop")) b->setGeometry(0, 0, width(), viewHolder_->sizeHint().height());
}

namespace {
class ContentView : public QWidget {
 public:
  explicit ContentView(std::function<QWidget*()> makeSettingView) {
    // Holding the shared Options keeps the binding's references to opt, and the observer removal
    // in the destructor, valid for the view's lifetime.
    options_ = settings::sharedOptionsPointer();
    auto& opt = *options_;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    tabs_ = new CustomTabView({[&opt] { return opt.tabSelection.get(); }, [&opt](std::int64_t i) { opt.tabSelection = i; }},
                              standardTabs(std::move(makeSettingView)));
    v->addWidget(tabs_);
    // The token is kept so the destructor can remove exactly this observer.
    token_ = opt.tabSelection.observe([this] { tabs_->selectionChanged(); });
  }
  ~ContentView() override { options_->tabSelection.removeObserver(token_); }

 private:
  CustomTabView* tabs_;
  std::uint64_t token_;
  std::shared_ptr<settings::Options> options_;
};
}  // namespace

namespace {
std::map<int, std::function<QWidget*()>>& tabFactories() {
  static std::map<int, std::function<QWidget*()>> factories;
  return factories;
}
std::function<QWidget*()> tabFactory(int i) {
  auto it = tabFactories().find(i);
  // An index with no registered factory gets the empty page.
  return it == tabFactories().end() ? std::function<QWidget*()>(emptyPage) : it->second;
}
}  // namespace

void setTabViewFactory(int i, std::function<QWidget*()> make) { tabFactories()[i] = std::move(make); }

std::vector<TabEntry> standardTabs(std::function<QWidget*()> makeSettingView) {
  // Only the buttons tab (index 2) looks up a registered factory, and the factory is copied now,
  // so a later setTabViewFactory does not reach tabs already made. The settings tab uses the given
  // factory, or the empty page when none is given.
  return {{localized("Tab scroll"), "SScroll", emptyPage},
          {localized("Tab cursor"), "cursorarrow.click.2", emptyPage},
          {localized("Tab buttons"), "SButton", tabFactory(2)},
          {localized("Tab keys"), "keyboard", emptyPage},
          {localized("Tab apps"), "apps.iphone", emptyPage},
          {localized("Tab settings"), "gearshape", makeSettingView ? makeSettingView : emptyPage}};
}

QWidget* makeContentView(std::function<QWidget*()> makeSettingView) { return new ContentView(std::move(makeSettingView)); }

}  // namespace nv::ui
