#pragma once
#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "windows/framework/style.h"

class QLabel;

// The small drawn pieces the Keys tab's sections share: colours, arrows, the glyph buttons,
// labels, section title rows and the outlined block of a card or keyboard.
namespace nv::ui::keys {

// A widget with this property set takes its own presses: they do not clear the highlights.
inline constexpr const char* kOwnPress = "nvKeysOwnPress";

QColor accentColor(const QWidget* w);
QColor primaryColor(const QWidget* w);
QColor tertiaryColor(const QWidget* w);
// The colour of a general row (a RowColor).
QColor rowColor(int color, const QWidget* w);

void drawPlusCircle(QPainter& p, const QRectF& r, const QColor& c);
// A right arrow, or two opposite ones when both.
void drawArrow(QPainter& p, const QRectF& r, const QColor& c, bool both);

// A small drawn button: "plus.circle", an arrow, the load-global, trash and lock images.
class GlyphButton : public QWidget {
 public:
  using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
  GlyphButton(QSize size, Painter paint, std::function<void()> action, QWidget* parent = nullptr)
      : QWidget(parent), paint_(std::move(paint)), action_(std::move(action)) {
    setFixedSize(size);
    setProperty(kOwnPress, true);
  }
  void setEnabledState(bool en) {
    en_ = en;
    update();
  }
  // Whether the button takes clicks, asked each time it paints or is clicked (it follows the
  // settings without a rebuild); without a rule, the state set last.
  void setEnabledRule(std::function<bool()> rule) {
    rule_ = std::move(rule);
    update();
  }
  bool enabledState() const { return rule_ ? rule_() : en_; }
  void click() {
    if (enabledState() && action_) action_();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(rect()),
           enabledState() ? (pressed_ ? uiColor(ColorRole::secondary, this) : primaryColor(this)) : tertiaryColor(this));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool inside = rect().contains(e->position().toPoint());
    pressed_ = false;
    update();
    if (inside) click();
  }

 private:
  Painter paint_;
  std::function<void()> action_;
  std::function<bool()> rule_;
  bool en_ = true, pressed_ = false;
};

GlyphButton* plusButton(std::function<void()> action, QWidget* parent);

QLabel* textLabel(const std::string& text, QWidget* parent, ColorRole role = ColorRole::primary, double size = 13);

// A line, a title and trailing controls: the section titles of the tab.
QWidget* titleRow(const std::string& title, std::vector<QWidget*> trailing, QWidget* parent);

// A frame around a block whose top edge opens under the block's header.
class FramedBlock : public QWidget {
 public:
  FramedBlock(QWidget* header, QWidget* parent) : QWidget(parent), header_(header) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect h = header_->geometry();
    const QRectF frame(10.5, h.center().y() + 0.5, width() - 21, height() - h.center().y() - 30);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    // The outline leaves the header's own width open.
    QRect titleRect = header_->childrenRect().translated(header_->pos());
    if (titleRect.isEmpty()) titleRect = h;
    QPainterPath all;
    all.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRect(QRectF(titleRect.adjusted(-6, -2, 6, 2)));
    p.setClipPath(all.subtracted(hole));
    p.setPen(QPen(tertiaryColor(this), 1));
    p.drawPath(path);
  }

 private:
  QWidget* header_;
};

// A block named name under header (kept within the block's width): its column layout holds the
// header first; the caller adds the rest.
FramedBlock* framedBlock(QWidget* header, const char* name, QWidget* parent);

}  // namespace nv::ui::keys
