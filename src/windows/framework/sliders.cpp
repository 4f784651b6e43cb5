/*
 * Draws the settings window's bar slider, takes its mouse input, and builds the slider rows around
 * it. SliderBar paints the track, fill, centred value and outline into an offscreen layer, then
 * draws that layer at full or reduced opacity. Presses, moves and releases go to SliderModel's
 * drag methods and then ask for a deferred sync. scheduleSync folds repeated requests into one
 * posted call per main-loop turn, guarded by the alive_ token. SliderRow keeps an enabling flag
 * shared with the config's closures. Each subclass constructor fills a config and calls build,
 * which creates the bar that refresh and setColor then use.
 */
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "platform/runloop/main_loop.h"

namespace nv::ui {

namespace {
// In points. The widget's fixed height is the bar's height plus both margins, e.g. 16 + 4 + 8 =
// 28; kCorner is the radius of the bar's rounded clip and outline.
constexpr double kTopMargin = 4, kBottomMargin = 8, kCorner = 5;

// Gain and Int sliders fill and outline in the row's own colour; every other kind fills in primary
// and outlines in secondary.
bool usesOwnColour(SliderKind k) { return k == SliderKind::Gain || k == SliderKind::Int; }

// A label in a shared colour.
class ColourLabel : public QLabel {
 public:
  ColourLabel(const QString& text, ColorRole role) : QLabel(text), role_(role) {}
  // Only stores the role and schedules a repaint; the palette itself is written by applyColour
  // when that paint runs.
  void setRole(ColorRole role) {
    role_ = role;
    update();
  }

 protected:
  bool event(QEvent* e) override {
    // Coloured before its first paint: a colour first set while painting repaints it, and what
    // lies under it, once more.
    if (e->type() == QEvent::Polish) applyColour();
    return QLabel::event(e);
  }
  // The colour is reapplied on every paint so it follows the role's current value for this widget.
  // setTextColour skips the palette write when nothing changed, so this does not trigger a repaint
  // of its own.
  void paintEvent(QPaintEvent* e) override {
    applyColour();
    QLabel::paintEvent(e);
  }

 private:
  void applyColour() { setTextColour(this, uiColor(role_, this)); }
  ColorRole role_;
};
}  // namespace

SliderBar::SliderBar(SliderConfig config, ColorRole color, double height, QWidget* parent)
    : QWidget(parent), model_(std::move(config)), color_(color), height_(height) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Fixed to the bar plus its margins, e.g. 28 for the default height of 16. Width comes from the
  // expanding policy.
  setFixedHeight(static_cast<int>(height_ + kTopMargin + kBottomMargin));
  setAccessibleName(QStringLiteral("slider"));
}

// 200 is only a hint; the expanding horizontal policy lets a layout stretch the bar.
QSize SliderBar::sizeHint() const { return {200, static_cast<int>(height_ + kTopMargin + kBottomMargin)}; }

// Full width, starting 4 below the top; the 8 below the bar stay empty.
QRect SliderBar::barRect() const { return QRect(0, static_cast<int>(kTopMargin), width(), static_cast<int>(height_)); }

void SliderBar::setColor(ColorRole color) {
  color_ = color;
  update();
}

// Both must hold: the widget's own enabling and the model's enabled(), which in a slider row reads
// the shared flag installed by build.
bool SliderBar::canTakeInput() const { return isEnabled() && model_.enabled(); }

void SliderBar::paintEvent(QPaintEvent*) {
  // Drawn into one layer first, so the label's difference blending meets only track and fill.
  const qreal dpr = devicePixelRatioF();
  // Sized in device pixels so the layer stays sharp on high-density screens, e.g. a 200 x 28
  // widget at ratio 2 gives a 400 x 56 image.
  QImage layer(QSize(width(), height()) * dpr, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bar = barRect();
    QPainterPath clip;
    clip.addRoundedRect(bar, kCorner, kCorner);
    // The fill and track are square rectangles; clipping to the rounded bar keeps their corners
    // inside the outline.
    p.setClipPath(clip);
    const auto kind = model_.config().kind;
    const QColor fillColour = usesOwnColour(kind) ? uiColor(color_, this) : uiColor(ColorRole::primary, this);
    QColor outline = usesOwnColour(kind) ? uiColor(color_, this) : uiColor(ColorRole::secondary, this);
    // For own-colour kinds the outline is the fill colour at half its alpha, so it reads lighter
    // than the fill.
    if (usesOwnColour(kind)) outline.setAlphaF(outline.alphaF() * 0.5f);
    // An inert model shows only a tertiary-filled bar with no fill and no value.
    if (model_.inert()) {
      p.fillRect(bar, uiColor(ColorRole::tertiary, this));
    } else if (!model_.outlineOnly()) {
      p.fillRect(bar, uiColor(ColorRole::quaternary, this));
      const QRectF fill(bar.left(), bar.top(), model_.fillWidth(bar.width()), bar.height());
      p.fillRect(fill, fillColour);
      // The value reads as the difference of ink and what lies beneath: the fill's opposite over
      // the fill, the ink itself over the (translucent) track.
      const QString label = QString::fromStdString(model_.label());
      p.setFont(font());
      p.save();
      p.setClipRect(fill, Qt::IntersectClip);
      // Lightness below 140 counts as dark, so the text is white; for example a fill with
      // lightness 100 gets white text and one with 200 gets black.
      p.setPen(fillColour.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black));
      p.drawText(bar, Qt::AlignCenter, label);
      p.restore();
      p.save();
      // The part of the bar right of the fill's edge, e.g. bar 200 wide with fill 80 gives x from
      // 80 to 200, 120 wide. Text there is drawn in the fill colour.
      p.setClipRect(QRectF(fill.right(), bar.top(), bar.width() - fill.width(), bar.height()), Qt::IntersectClip);
      p.setPen(fillColour);
      p.drawText(bar, Qt::AlignCenter, label);
      p.restore();
    }
    QPen pen(outline, 1.0);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-pixel stroke lands on whole pixels instead of straddling two.
    p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
  }
  QPainter out(this);
  // The whole layer is faded at once when input is off (30%), so the overlapping fill, text and
  // outline do not blend with each other.
  out.setOpacity(canTakeInput() ? 1.0 : 0.3);
  out.drawImage(QPoint(0, 0), layer);
}

void SliderBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !canTakeInput()) return;
  pressed_ = true;
  pressX_ = event->position().x();
  // The press reaches the model as a drag of zero length at the pressed x.
  model_.dragChanged(0, pressX_, width());
  scheduleSync();
  update();
}

void SliderBar::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !canTakeInput()) return;
  // The distance is measured from the press point, not from the previous move, so the model always
  // gets the whole drag so far.
  model_.dragChanged(event->position().x() - pressX_, event->position().x(), width());
  scheduleSync();
  update();
}

void SliderBar::mouseReleaseEvent(QMouseEvent* event) {
  // pressed_ is cleared even if input was switched off mid-drag, so later moves are ignored;
  // dragEnded then is not sent.
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (!canTakeInput()) return;
  model_.dragEnded(event->position().x() - pressX_, event->position().x(), width());
  scheduleSync();
  update();
}

void SliderBar::refresh() {
  update();
  scheduleSync();
}

void SliderBar::scheduleSync() {
  // While a sync is already posted, further requests in the same turn add nothing; many moves give
  // one sync.
  if (syncPending_) return;
  syncPending_ = true;
  // If the bar is destroyed before the loop's turn, the posted call is dropped.
  postWhileAlive(alive_, [this] {
    syncPending_ = false;
    // The change handler may rebuild what holds this control, and this control with it.
    const std::weak_ptr<char> alive = alive_;
    model_.sync();
    if (!alive.expired()) update();
  });
}

void recolourSliderRow(QWidget* row, SliderBar* bar, ColorRole color) {
  // findChild searches the whole subtree, so it finds the caption inside the header by the name
  // sliderHeader gives it; without one only the bar is recoloured.
  if (auto* caption = row->findChild<ColourLabel*>("caption")) caption->setRole(color);
  bar->setColor(color);
}

// The two stretches share the free space equally, so the caption and help stay centred between the
// bound labels.
QWidget* sliderHeader(const QString& low, const std::string& title, HelpIcon* help, const QString& high, ColorRole color) {
  auto* header = new QWidget;
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* lowLabel = new ColourLabel(low, ColorRole::tertiary);
  lowLabel->setObjectName("lowBound");
  h->addWidget(lowLabel);
  h->addStretch(1);
  auto* caption = new ColourLabel(QString::fromStdString(title), color);
  caption->setObjectName("caption");
  h->addWidget(caption);
  // The help icon is optional; without it no spacing is added either.
  if (help) {
    h->addSpacing(2);
    h->addWidget(help);
  }
  h->addStretch(1);
  auto* highLabel = new ColourLabel(high, ColorRole::tertiary);
  highLabel->setObjectName("highBound");
  h->addWidget(highLabel);
  return header;
}

SliderRow::SliderRow(QString low, QString high, bool en, QWidget* parent)
    : QWidget(parent), RowControl(this), en_(std::make_shared<bool>(en)), low_(std::move(low)), high_(std::move(high)) {}

void SliderRow::build(SliderConfig config, ColorRole color, const std::string& title, const std::string& comment) {
  // Created without a parent; adding it to the header's layout reparents it.
  help_ = makeHelpIcon(comment, nullptr);
  // Any en the caller set is replaced, so the model's enabling always reads the row's flag and
  // setRowEnabled needs no rebuild.
  config.en = [en = en_] { return *en; };
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(sliderHeader(low_, title, help_, high_, color));
  slider_ = new SliderBar(std::move(config), color);
  v->addWidget(slider_);
  setEnabled(*en_);
}

void SliderRow::setRowEnabled(bool en) {
  *en_ = en;
  setEnabled(en);
  slider_->refresh();
}

void SliderRow::refresh() { slider_->refresh(); }

void SliderRow::setColor(ColorRole color) { recolourSliderRow(this, slider_, color); }

// The bound labels are the gain values of lowB and highB at stepsInTenth, formatted by gainLabel.
GainSliderCombo::GainSliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t stepsInTenth,
                                 Binding<double> ctrlVar, bool en, ColorRole color, std::string title,
                                 std::string comment, std::function<void()> update, std::function<void()> rtUpdate,
                                 QWidget* parent)
    : SliderRow(QString::fromStdString(gainLabel(gainValue(lowB, stepsInTenth))),
                QString::fromStdString(gainLabel(gainValue(highB, stepsInTenth))), en, parent) {
  SliderConfig c;
  c.kind = SliderKind::Gain;
  c.low = lowB;
  c.high = highB;
  c.step = stepsInTenth;
  c.gain = std::move(ctrlVar);
  c.update = std::move(update);
  c.rtUpdate = std::move(rtUpdate);
  build(std::move(c), color, title, comment);
}

SliderCombo::SliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t interval, Binding<std::int64_t> ctrlVar,
                         bool en, ColorRole color, std::string title, std::string comment,
                         std::function<void()> rtUpdate, QWidget* parent)
    : SliderRow(QString::number(lowB), QString::number(highB), en, parent) {
  SliderConfig c;
  c.kind = SliderKind::Int;
  c.low = lowB;
  c.high = highB;
  c.step = interval;
  // Disabled, the slider shows the lower bound and its writes are dropped.
  c.value = {[get = ctrlVar.get, en = en_, lowB] { return *en ? get() : lowB; },
             [set = ctrlVar.set, en = en_](std::int64_t v) {
               if (*en) set(v);
             }};
  c.rtUpdate = std::move(rtUpdate);
  build(std::move(c), color, title, comment);
}

}  // namespace nv::ui
