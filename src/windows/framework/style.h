#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// Sets w's text colour, unless it is that already: a palette set anew repaints the widget, and a
// colour set while painting would paint it once more.
void setTextColour(QWidget* w, const QColor& colour);

// The window's font at size points (drawn as pixels, like every length of the window), in the
// nearest weight the family has a real face for (appearance.h).
QFont uiFont(double size, QFont::Weight weight = QFont::Light);

// A symbol of the program's icon set, drawn in colour, as large as fits in rect.
void paintIcon(QPainter& p, std::string_view name, const QRectF& rect, const QColor& colour);

// text cut with an ellipsis to fit width in font, never made smaller: at its end, or in its middle
// for a path or an address (a text with "/"), so that its start and its name stay; while it is
// cut, view's tooltip holds the whole text (no tooltip when it fits).
QString elideWithTooltip(QWidget* view, const QString& text, const QFont& font, double width);

// A text a widget paints itself (no label of its own holds it): where, in which font, and whether
// it runs upwards or downwards. A widget that paints text says so, so that what it paints can be
// checked like a label's text: inside the widget, not cut.
struct PaintedText {
  QString text;
  QRectF box;  // in the widget's coordinates, as it lies on screen
  QFont font;
  bool vertical = false;  // the text runs along the box's height
};
class PaintsText {
 public:
  virtual ~PaintsText() = default;
  virtual std::vector<PaintedText> paintedTexts() const = 0;
};

enum class ButtonStyle { Image, My, MyImage, MyInline };

// A button whose label and outline take the style's colour: tertiary when disabled, secondary
// while pressed, primary otherwise. A press changes the colour only, not the size; no hover look.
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
