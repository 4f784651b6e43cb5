/*
 * Supplies the colours, fonts, text elision and painted controls shared by the settings views.
 * Colours come from two fixed base palettes, light and dark, chosen by the lightness of the window
 * colour. Every role for both schemes is built once into a static table on first use. StyledButton
 * takes its padding and corner radius from its style, and paints an outline and one cut-down line
 * in a colour set by its enabled and pressed state. attachPressReader reacts to a left press on
 * any widget without consuming the event.
 */
#include "windows/framework/style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPalette>
#include <QWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

#include "platform/qt/symbols.h"
#include "windows/framework/appearance.h"

namespace nv::ui {

ColorScheme schemeOf(const QWidget* w) {
  QColor window = w ? w->palette().color(QPalette::Window) : QApplication::palette().color(QPalette::Window);
  // Window lightness below 128 counts as dark. Without a widget the application palette decides.
  return window.lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

Rgba toRgba(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
QColor toQColor(const Rgba& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

namespace {

struct SchemeColors {
  QColor label, accent, yellow, red, blue, green;
};

// Label alpha 217 of 255 makes text about 85% opaque.
SchemeColors base(ColorScheme s) {
  if (s == ColorScheme::Dark)
    return {QColor(255, 255, 255, 217), QColor(10, 132, 255), QColor(255, 214, 10), QColor(255, 69, 58),
            QColor(10, 132, 255), QColor(48, 209, 88)};
  return {QColor(0, 0, 0, 217), QColor(0, 122, 255), QColor(255, 204, 0), QColor(255, 59, 48), QColor(0, 122, 255),
          QColor(52, 199, 89)};
}

QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// Several roles are aliases: accentText, highlight and hover build as mutedAccent; override and
// globalDiff build as mutedYellow.
QColor build(ColorRole role, ColorScheme s) {
  const auto b = base(s);
  const QColor ink = s == ColorScheme::Dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  const Rgba white{1, 1, 1, 1};
  switch (role) {
    case ColorRole::primary: return b.label;
    case ColorRole::secondary: return withAlpha(ink, s == ColorScheme::Dark ? 140 : 128);
    case ColorRole::tertiary: return withAlpha(ink, s == ColorScheme::Dark ? 64 : 66);
    case ColorRole::quaternary: return withAlpha(ink, s == ColorScheme::Dark ? 26 : 26);
    case ColorRole::mutedAccent: return toQColor(blendColors(toRgba(b.label), toRgba(b.accent), 0.2));
    case ColorRole::mutedYellow: return toQColor(blendColors(toRgba(b.label), toRgba(b.yellow), 0.2));
    case ColorRole::paleRed: return toQColor(blendColors(white, toRgba(b.red), 0.45));
    case ColorRole::paleYellow: return toQColor(blendColors(white, toRgba(b.yellow), 0.45));
    case ColorRole::paleBlue: return toQColor(blendColors(white, toRgba(b.blue), 0.45));
    case ColorRole::paleGreen: return toQColor(blendColors(white, toRgba(b.green), 0.45));
    case ColorRole::accentText:
    case ColorRole::highlight:
    case ColorRole::hover: return build(ColorRole::mutedAccent, s);
    case ColorRole::override:
    case ColorRole::globalDiff: return build(ColorRole::mutedYellow, s);
  }
  // Reached only for a role value outside the listed cases.
  return b.label;
}

}  // namespace

void setTextColour(QWidget* w, const QColor& colour) {
  // setPalette schedules a repaint, so skipping an unchanged colour keeps a call from inside
  // paintEvent from repainting forever.
  if (w->palette().color(QPalette::WindowText) == colour) return;
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

QColor uiColor(ColorRole role, ColorScheme scheme) {
  // Each colour is built once per appearance and kept for the run.
  static std::array<std::array<QColor, kColorRoleCount>, 2>* cache = [] {
    auto* c = new std::array<std::array<QColor, kColorRoleCount>, 2>();
    for (int s = 0; s < 2; ++s)
      for (int r = 0; r < kColorRoleCount; ++r) (*c)[s][r] = build(static_cast<ColorRole>(r), static_cast<ColorScheme>(s));
    return c;
  }();
  return (*cache)[static_cast<int>(scheme)][static_cast<int>(role)];
}

QFont uiFont(double size, QFont::Weight weight) {
  // The window's geometry is in points drawn as pixels, so the font's size is too.
  QFont f(uiFontFamily());
  // Rounded to whole pixels; std::lround sends halves away from zero, so 10.5 becomes 11 and 11.4
  // becomes 11.
  f.setPixelSize(static_cast<int>(std::lround(size)));
  f.setWeight(resolvedWeight(weight));
  return f;
}

QString elideWithTooltip(QWidget* view, const QString& text, const QFont& font, double width) {
  // A path or an address is cut in its middle: its kind mark in front and the name at its end
  // are what tell it apart. A slash between words ("Play / Pause") makes a name, not a path.
  bool path = false;
  // Stops at the first slash that lacks a space on at least one side. "/usr/bin" counts as a path
  // (no space after the leading slash), "a/b" too, while "Play / Pause" does not.
  for (qsizetype i = text.indexOf(QLatin1Char('/')); i >= 0 && !path; i = text.indexOf(QLatin1Char('/'), i + 1)) {
    const bool spaceBefore = i == 0 || text.at(i - 1).isSpace();
    const bool spaceAfter = i + 1 == text.size() || text.at(i + 1).isSpace();
    path = !(spaceBefore && spaceAfter);
  }
  const Qt::TextElideMode mode = path ? Qt::ElideMiddle : Qt::ElideRight;
  const QString shown = QFontMetricsF(font).elidedText(text, mode, width);
  // Empty when nothing was cut, which also clears a tooltip left from a longer text.
  const QString tip = shown == text ? QString() : text;
  if (view && view->toolTip() != tip) view->setToolTip(tip);
  return shown;
}

void paintIcon(QPainter& p, std::string_view name, const QRectF& rect, const QColor& colour) {
  platform::qt::paintSymbol(p, name, rect, {colour});
}

// --- StyledButton ---

namespace {
struct StyleMetrics {
  double left, right, top, bottom, radius;
};
// Padding on each side and the outline's corner radius, per style.
StyleMetrics metrics(ButtonStyle s) {
  switch (s) {
    case ButtonStyle::Image: return {0, 0, 0, 0, 0};
    case ButtonStyle::My: return {6, 6, 1, 3, 5};
    case ButtonStyle::MyImage: return {8, 8, 1, 3, 4};
    case ButtonStyle::MyInline: return {8, 8, 1, 2, 4};
  }
  return {0, 0, 0, 0, 0};
}
}  // namespace

StyledButton::StyledButton(const std::string& title, ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(QString::fromStdString(title));
  setCursor(Qt::ArrowCursor);
  if (style == ButtonStyle::MyInline) setFont(uiFont(11, QFont::Light));
  // The text button spans its column; the others keep their size.
  setSizePolicy(style == ButtonStyle::My ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StyledButton::currentColor() const {
  // Disabled wins over pressed, and pressed over the normal primary colour.
  if (!isEnabled()) return uiColor(ColorRole::tertiary, this);
  if (isDown()) return uiColor(ColorRole::secondary, this);
  return uiColor(ColorRole::primary, this);
}

bool StyledButton::elided() const {
  const auto m = metrics(style_);
  // True when the title is wider than the button minus its side padding.
  return QFontMetricsF(font()).horizontalAdvance(text()) > width() - m.left - m.right;
}

QSize StyledButton::sizeHint() const {
  const auto m = metrics(style_);
  QFontMetricsF fm(font());
  // Two pixels of slack each way, e.g. a 50-wide title in the My style asks for 50 + 6 + 6 + 2 =
  // 64.
  const double w = fm.horizontalAdvance(text()) + m.left + m.right + 2;
  const double h = fm.height() + m.top + m.bottom + 2;
  return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void StyledButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const auto m = metrics(style_);
  const QColor c = currentColor();
  // Inset by half a pixel so the 1-pixel outline lands on whole pixels.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (style_ != ButtonStyle::Image) {
    QPen pen(c, 1.0);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, m.radius, m.radius);
  }
  p.setPen(c);
  p.setFont(font());
  QFontMetricsF fm(font());
  // One line, cut with an ellipsis when the column is narrower than the title.
  const QRectF textRect = QRectF(rect()).adjusted(m.left, m.top, -m.right, -m.bottom);
  const QString shown = fm.elidedText(text(), Qt::ElideRight, textRect.width());
  p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// --- press reader ---

namespace {
class PressReader : public QObject {
 public:
  PressReader(QWidget* view, std::function<void()> action) : QObject(view), action_(std::move(action)) {}
  // A double click also fires, so a double click runs the action twice: on its press and on its
  // double-click event.
  bool eventFilter(QObject*, QEvent* event) override {
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      action_();
    // Always false, so the widget still receives the press itself.
    return false;
  }

 private:
  std::function<void()> action_;
};
}  // namespace

void attachPressReader(QWidget* view, std::function<void()> action) {
  // The filter is parented to the view and goes with it.
  view->installEventFilter(new PressReader(view, std::move(action)));
}

}  // namespace nv::ui
