/*
 * Implements the shared drawing helpers and small widgets of the Keys tab: role-based colour
 * lookups, the plus-circle and arrow painters that GlyphButton draws with, role-coloured labels,
 * section title rows and the framed block that cards and keyboards sit in. Colours are looked up
 * each time something paints, never stored, so every piece follows the current appearance without
 * a rebuild. titleRow and framedBlock only assemble layouts; callers add their own controls to the
 * row or to the block's column.
 */
#include "windows/keys/keys_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/keys/key_rows.h"

namespace nv::ui::keys {

QColor accentColor(const QWidget* w) { return uiColor(ColorRole::mutedAccent, w); }
QColor primaryColor(const QWidget* w) { return uiColor(ColorRole::primary, w); }
QColor tertiaryColor(const QWidget* w) { return uiColor(ColorRole::tertiary, w); }

// The int is read as a RowColor: override gives muted yellow, inherited gives tertiary, and any
// other value, including one outside the enum, gives primary.
QColor rowColor(int color, const QWidget* w) {
  switch (static_cast<RowColor>(color)) {
    case RowColor::override: return uiColor(ColorRole::mutedYellow, w);
    case RowColor::inherited: return tertiaryColor(w);
    default: return primaryColor(w);
  }
}

void drawPlusCircle(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, 1.2));
  p.setBrush(Qt::NoBrush);
  // Inset by 1 so the 1.2-wide pen stays inside the rect; for the 18x18 plus button the circle is
  // 16x16 and each cross arm reaches 16 * 0.27 = 4.32 px from the centre.
  const QRectF box = r.adjusted(1, 1, -1, -1);
  p.drawEllipse(box);
  const QPointF m = box.center();
  const double d = box.width() * 0.27;
  p.drawLine(QPointF(m.x() - d, m.y()), QPointF(m.x() + d, m.y()));
  p.drawLine(QPointF(m.x(), m.y() - d), QPointF(m.x(), m.y() + d));
}

void drawArrow(QPainter& p, const QRectF& r, const QColor& c, bool both) {
  p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The shafts are inset 2 px from each side, and each head's two strokes run 4 px back and 4 px
  // up or down from the tip. With both, the right-pointing arrow sits 3 px above the centre and
  // the left-pointing one 3 px below it.
  const double y = r.center().y(), x0 = r.left() + 2, x1 = r.right() - 2;
  auto line = [&](double yy, bool right) {
    p.drawLine(QPointF(x0, yy), QPointF(x1, yy));
    const double tip = right ? x1 : x0, back = right ? x1 - 4 : x0 + 4;
    p.drawLine(QPointF(tip, yy), QPointF(back, yy - 4));
    p.drawLine(QPointF(tip, yy), QPointF(back, yy + 4));
  };
  if (!both) {
    line(y, true);
  } else {
    line(y - 3, true);
    line(y + 3, false);
  }
}

GlyphButton* plusButton(std::function<void()> action, QWidget* parent) {
  return new GlyphButton(QSize(18, 18), drawPlusCircle, std::move(action), parent);
}

namespace {

// A label in one of the shared colours of the appearance it is drawn in.
class RoleLabel : public QLabel {
 public:
  RoleLabel(const QString& text, ColorRole role, QWidget* parent) : QLabel(text, parent), role_(role) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The colour is fetched against the parent, or the label itself when it has none, on every
    // paint, so an appearance change recolours the text without rebuilding it.
    setTextColour(this, uiColor(role_, parentWidget() ? parentWidget() : this));
    QLabel::paintEvent(e);
  }

 private:
  ColorRole role_;
};

// A hairline in the tertiary colour, painted rather than filled through the palette, so the
// widget keeps the panel's dark palette.
class DividerLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tertiaryColor(this)); }
};

}  // namespace

QLabel* textLabel(const std::string& text, QWidget* parent, ColorRole role, double size) {
  auto* l = new RoleLabel(QString::fromStdString(text), role, parent);
  l->setFont(uiFont(size));
  return l;
}


// A line, a title and trailing controls: the section titles of the tab.
QWidget* titleRow(const std::string& title, std::vector<QWidget*> trailing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(17, 5, 17, 10);
  h->setSpacing(6);
  // Both hairlines get stretch 1 and expand, so they share the spare width equally and keep the
  // title and trailing controls centred.
  auto line = [row] {
    auto* l = new DividerLine(row);
    l->setFixedHeight(1);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return l;
  };
  h->addWidget(line(), 1);
  auto* label = textLabel(title, row, ColorRole::tertiary);
  label->setContentsMargins(8, 0, 4, 0);
  h->addWidget(label, 0);
  for (auto* w : trailing) h->addWidget(w, 0);
  h->addWidget(line(), 1);
  return row;
}

FramedBlock* framedBlock(QWidget* header, const char* name, QWidget* parent) {
  // The header is fixed at its size hint capped to 294x40, so a hint of 320x30 becomes 294x30 and
  // fits within the frame.
  header->setFixedSize(header->sizeHint().boundedTo(QSize(294, 40)));
  auto* block = new FramedBlock(header, parent);
  block->setObjectName(name);
  header->setParent(block);
  auto* v = new QVBoxLayout(block);
  // The 30 px bottom margin matches the 30 px that FramedBlock::paintEvent leaves below its
  // outline, so the outline closes just under the last child.
  v->setContentsMargins(0, 0, 0, 30);
  v->setSpacing(0);
  v->addWidget(header, 0, Qt::AlignHCenter);
  return block;
}

}  // namespace nv::ui::keys
