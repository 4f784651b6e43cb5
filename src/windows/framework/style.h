#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QObject>
#include <functional>
#include <string>
#include <string_view>

#include "ui/control_models.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

// The settings window's shared drawing vocabulary: the ten shared colours in the light and the
// dark appearance, fonts, the four text-button styles, and the press reader that acts the moment
// the mouse button goes down.

namespace nv::ui {

// The appearance a widget is drawn in: the one of its palette (the settings panel sets it).
ColorScheme schemeOf(const QWidget* w);
QColor uiColor(ColorRole role, ColorScheme scheme);
inline QColor uiColor(ColorRole role, const QWidget* w) { return uiColor(role, schemeOf(w)); }
Rgba toRgba(const QColor& c);
QColor toQColor(const Rgba& c);

// The window's font at size points (drawn as pixels, like every length of the window), in the
// nearest weight the family has a real face for (appearance.h).
QFont uiFont(double size, QFont::Weight weight = QFont::Light);

// A symbol of the program's icon set, drawn in colour, as large as fits in rect.
void paintIcon(QPainter& p, std::string_view name, const QRectF& rect, const QColor& colour);

// text cut at its end with an ellipsis to fit width in font, never made smaller; while it is cut,
// view's tooltip holds the whole text (no tooltip when it fits).
QString elideWithTooltip(QWidget* view, const QString& text, const QFont& font, double width);

enum class ButtonStyle { Image, My, MyImage, MyInline };

// A button whose label and outline take the style's colour: tertiary when disabled, secondary
// while pressed, primary otherwise; while pressed it is also drawn at kPressedScale about its
// centre. No hover look.
inline constexpr double kPressedScale = 0.9;
class StyledButton : public QAbstractButton {
  Q_OBJECT

 public:
  StyledButton(const std::string& title, ButtonStyle style, QWidget* parent = nullptr);
  QColor currentColor() const;
  // True when the title is cut with an ellipsis at the button's present width.
  bool elided() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ButtonStyle style_;
};

// Runs action once per press of the left button on view, when the button goes down (moving or
// releasing does nothing more). The view's own handling of the press goes on.
void attachPressReader(QWidget* view, std::function<void()> action);

}  // namespace nv::ui
