/*
 * Shared widgets of the tab pages: an app chip (a check box and an app's name) that acts when the
 * mouse button goes down, an icon-only header button, a header row that centres one chip and such
 * buttons, and a section frame whose rounded outline leaves a gap for its title. The chip and the
 * row each watch the apps store's a field: the chip re-reads its name and check state, and the row
 * re-reads each button's enabled state from its setup. The section frame takes the title label's
 * place as the anchor for the outline's geometry and paints the path built from it.
 */
#include "windows/framework/tab_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "windows/framework/controls.h"
#include "windows/framework/style.h"

namespace nv::ui {

const char* loadGlobalIcon() { return "arrow.uturn.down.square"; }

std::string appChipName(const std::string& key, const settings::AnApp& entry) { return appCellHint(key, entry); }

// Only the title rectangle comes from the anchor; the other fields keep OutterFrame's defaults.
// With no anchor there is no frame.
std::optional<OutterFrame> outterFrameFromAnchor(const std::optional<FrameRect>& titleAnchor) {
  if (!titleAnchor) return std::nullopt;
  OutterFrame f;
  f.titleRect = *titleAnchor;
  return f;
}

// --- AppChip ---

namespace {
// Side of the check box in pixels. The chip's width is box + spacing + name + trailing.
constexpr int kBox = 20;
constexpr int kChipSpacing = 8;
constexpr int kChipTrailing = 8;
constexpr double kNameSize = 16;
}  // namespace

// The press reader runs onPress as the left button goes down, not on release. The first refresh
// sets the name and check state before the first layout.
AppChip::AppChip(std::string key, std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), key_(std::move(key)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  attachPressReader(this, std::move(onPress));
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, [this] { refresh(); });
  refresh();
}

AppChip::~AppChip() = default;

void AppChip::refresh() {
  const auto& entry = settings::entryOrFresh(settings::sharedApps().a.get(), key_);
  const QString name = QString::fromStdString(appChipName(key_, entry));
  // Only the name feeds the size hints, so only a new name asks for a new layout; a changed check
  // state needs just a repaint.
  if (name != name_) {
    name_ = name;
    updateGeometry();
  }
  checked_ = entry.enabled;
  update();
}

QRect AppChip::boxRect() const { return QRect(0, (height() - kBox) / 2, kBox, kBox); }

QFont AppChip::nameFont(double width) const {
  // The name shrinks to fit, down to 0.8 of its size; beyond that it is cut.
  QFont f = uiFont(kNameSize);
  const double natural = QFontMetricsF(f).horizontalAdvance(name_);
  if (natural > width && natural > 0) {
    // Example: a name 200 wide in 180 gives max(12.8, 16 × 180 / 200 = 14.4), floored to 14 px. In
    // 100 it would be 8, so it stays at 12.8, floored to 12 px.
    const double size = std::max(kNameSize * 0.8, kNameSize * width / natural);
    f.setPixelSize(static_cast<int>(std::floor(size)));
  }
  return f;
}

QSize AppChip::sizeHint() const {
  const int text = static_cast<int>(std::ceil(QFontMetricsF(uiFont(kNameSize)).horizontalAdvance(name_)));
  return {kBox + kChipSpacing + text + kChipTrailing, std::max(kBox, QFontMetrics(uiFont(kNameSize)).height())};
}

QSize AppChip::minimumSizeHint() const {
  // The minimum is measured at the smallest size and capped at 180, so a long name is cut instead
  // of widening the row.
  const int text = static_cast<int>(std::ceil(QFontMetricsF(uiFont(kNameSize * 0.8)).horizontalAdvance(name_)));
  return {std::min(kBox + kChipSpacing + text + kChipTrailing, 180), sizeHint().height()};
}

void AppChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor primary = uiColor(ColorRole::primary, this);
  // Inset by half a pixel so the 1-pixel pen lands on whole pixels.
  const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(primary, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, 4, 4);
  if (checked_) paintIcon(p, "checkmark", QRectF(boxRect()).adjusted(3, 3, -3, -3), primary);
  const QRectF text(kBox + kChipSpacing, 0, width() - kBox - kChipSpacing - kChipTrailing, height());
  const QFont f = nameFont(text.width());
  p.setFont(f);
  p.setPen(primary);
  // After shrinking, a name still too wide gets an ellipsis at its end.
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(f).elidedText(name_, Qt::ElideRight, text.width()));
}

// --- HeaderImageButton ---

HeaderImageButton::HeaderImageButton(Setup setup, QWidget* parent) : QAbstractButton(parent), setup_(std::move(setup)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
  // clicked fires on release inside the button, unlike the chip, which acts on press.
  if (setup_.action) connect(this, &QAbstractButton::clicked, this, [this] { setup_.action(); });
  if (!setup_.hintKey.empty())
    hintPanel().attach(this, localized(setup_.hintKey), setup_.bigHint);
  refresh();
}

void HeaderImageButton::refresh() {
  // The enabled state is asked of the setup each time; currentColor follows it, tertiary when
  // disabled.
  setEnabled(setup_.enabled());
  update();
}

QColor HeaderImageButton::currentColor() const {
  if (!isEnabled()) return uiColor(ColorRole::tertiary, this);
  return uiColor(isDown() ? ColorRole::secondary : ColorRole::primary, this);
}

QSize HeaderImageButton::sizeHint() const {
  // Example: size 15 gives an 18 × 18 icon, with trailingPadding added to the width only.
  const int side = static_cast<int>(std::lround(setup_.size * 1.2));
  return {side + static_cast<int>(setup_.trailingPadding), side};
}

void HeaderImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double side = setup_.size * 1.2;
  paintIcon(p, setup_.icon(), QRectF(0, (height() - side) / 2, side, side), currentColor());
}

// --- ExceptionHeaderRow ---

ExceptionHeaderRow::ExceptionHeaderRow(std::string key, std::function<void()> onChipPress,
                                       std::vector<HeaderImageButton::Setup> buttons, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(19, 0, 19, 0);
  row->setSpacing(0);
  // A stretch before the chip and another after the last button keep the group centred within the
  // 19-pixel margins.
  row->addStretch(1);
  chip_ = new AppChip(std::move(key), std::move(onChipPress));
  row->addWidget(chip_, 0, Qt::AlignVCenter);
  for (auto& setup : buttons) {
    auto* b = new HeaderImageButton(std::move(setup));
    buttons_.push_back(b);
    row->addWidget(b, 0, Qt::AlignVCenter);
  }
  row->addStretch(1);
  // Only the buttons are refreshed here; the chip watches the same field itself.
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, [this] { refresh(); });
}

ExceptionHeaderRow::~ExceptionHeaderRow() = default;

void ExceptionHeaderRow::refresh() {
  for (auto* b : buttons_) b->refresh();
}

// --- SectionFrame ---

SectionFrame::SectionFrame(const std::string& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  const OutterFrame f;
  auto* layout = new QVBoxLayout(this);
  // Room for the outline outside the group: beside it and under it.
  const int below = static_cast<int>(std::ceil(f.vertPadding)) + 1;
  layout->setContentsMargins(static_cast<int>(f.horiPadding), 0, static_cast<int>(f.horiPadding), below);
  layout->setSpacing(0);
  title_ = new QLabel(QString::fromStdString(title));
  title_->setFont(uiFont(13));
  title_->setTextFormat(Qt::PlainText);
  // The outline's gap is the label's width: a little air either side of the text, and the text
  // clear of the rounded corner (which reaches about 24 into the outline's top edge).
  title_->setContentsMargins(4, 0, 4, 0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(14, 0, 10, 0);
  titleRow->addWidget(title_);
  titleRow->addStretch(1);
  layout->addLayout(titleRow);
  if (content) layout->addWidget(content);
}

QRect SectionFrame::group() const {
  // Inside the widget's own margins too: a tab may inset the section within its width.
  const auto m = layout()->contentsMargins();
  return contentsRect().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
}

OutterFrameGeometry SectionFrame::frameGeometry() const {
  const QRect g = group();
  const QRect t = title_->geometry().translated(-g.topLeft());
  // An anchor is always passed here, so the optional always holds a frame.
  const auto f = *outterFrameFromAnchor(FrameRect{double(t.x()), double(t.y()), double(t.width()), double(t.height())});
  auto geo = outterFrameGeometry(g.width(), g.height(), f.yOffset, f.titleRect, f.horiPadding, f.vertPadding);
  geo.outline.x += g.x();
  geo.outline.y += g.y();
  return geo;
}

void SectionFrame::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A palette change (another appearance) recolours the title. setTextColour skips an unchanged
  // colour, so this causes no repaint loop.
  if (event->type() == QEvent::PaletteChange) colourTitle();
}

void SectionFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Coloured on show too, since the appearance is read from the palette the widget has by then.
  colourTitle();
}

void SectionFrame::colourTitle() {
  // The title takes the tertiary colour of the appearance the section is drawn in.
  setTextColour(title_, uiColor(ColorRole::tertiary, this));
}

void SectionFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const auto geo = frameGeometry();
  QPainterPath path;
  for (const auto& s : gapRoundedRectPath(geo.outline.w - 1, geo.outline.h, 16, geo.gapStart, geo.gapWidth)) {
    // Each segment maps to a path call: a move, a line, or else a cubic curve with two control
    // points.
    if (s.kind == PathSegment::Move) path.moveTo(s.x, s.y);
    else if (s.kind == PathSegment::Line) path.lineTo(s.x, s.y);
    else path.cubicTo(s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
  }
  path.translate(geo.outline.x + 0.5, geo.outline.y + 0.5);
  QPen pen(uiColor(ColorRole::tertiary, this), 1.0);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

}  // namespace nv::ui
