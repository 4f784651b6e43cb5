#include "platform/qt/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <string>

namespace nv::platform::qt {

namespace {

// Outlines are drawn on a 24 x 24 grid.
constexpr qreal kGrid = 24.0;

struct Layer {
  QPainterPath path;
  bool fill = false;
  qreal strokeWidth = 1.8;
  int paletteIndex = 0;
};

QPainterPath line(QPointF a, QPointF b) {
  QPainterPath p(a);
  p.lineTo(b);
  return p;
}

std::vector<Layer> microphone(int paletteIndex) {
  QPainterPath body;
  body.addRoundedRect(QRectF(9, 2.5, 6, 11.5), 3, 3);
  QPainterPath holder;
  holder.moveTo(6, 10.5);
  holder.arcTo(QRectF(6, 4.5, 12, 12), 180, 180);
  QPainterPath stand = line({12, 16.5}, {12, 20.5});
  stand.addPath(line({8.5, 20.5}, {15.5, 20.5}));
  return {{body, false, 1.8, paletteIndex}, {holder, false, 1.8, paletteIndex}, {stand, false, 1.8, paletteIndex}};
}

QPainterPath capsLockArrow() {
  QPainterPath p;
  p.moveTo(12, 2.5);
  p.lineTo(20.5, 11);
  p.lineTo(16, 11);
  p.lineTo(16, 15);
  p.lineTo(8, 15);
  p.lineTo(8, 11);
  p.lineTo(3.5, 11);
  p.closeSubpath();
  return p;
}

QPainterPath capsLockBar() {
  QPainterPath p;
  p.addRect(QRectF(8, 18, 8, 3));
  return p;
}

std::vector<Layer> layersOf(std::string_view name) {
  if (name == "microphone") return microphone(0);
  if (name == "microphone.slash") {
    auto layers = microphone(1);
    // Palette slot 0, drawn last so it crosses the microphone.
    layers.push_back(Layer{line({4, 2.5}, {20, 21.5}), false, 2.0, 0});
    return layers;
  }
  if (name == "capslock") return {{capsLockArrow(), false, 1.6, 0}, {capsLockBar(), false, 1.6, 0}};
  if (name == "capslock.fill") return {{capsLockArrow(), true, 1.0, 0}, {capsLockBar(), true, 1.0, 0}};
  if (name == "restart.circle") {
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath arrow;
    arrow.moveTo(QPointF(12, 12) + QPointF(4.5, 0));
    arrow.arcTo(QRectF(7.5, 7.5, 9, 9), 0, -290);
    QPainterPath head;
    head.moveTo(14.8, 5.6);
    head.lineTo(16.8, 8.6);
    head.lineTo(13.3, 9.3);
    return {{circle, false, 1.6, 0}, {arrow, false, 1.6, 0}, {head, false, 1.6, 0}};
  }
  if (name == "power") {
    QPainterPath ring;
    ring.arcMoveTo(QRectF(4.5, 5, 15, 15), 55);
    ring.arcTo(QRectF(4.5, 5, 15, 15), 55, -290);
    return {{ring, false, 2.0, 0}, {line({12, 2.5}, {12, 11}), false, 2.0, 0}};
  }
  if (name == "BarIcon") {
    // A mouse with its wheel and two strokes of motion.
    QPainterPath mouse;
    mouse.addRoundedRect(QRectF(7.5, 3, 9, 17), 4.5, 4.5);
    QPainterPath wheel = line({12, 6}, {12, 9});
    QPainterPath motion = line({3, 8}, {3, 15});
    motion.addPath(line({21, 8}, {21, 15}));
    return {{mouse, false, 1.8, 0}, {wheel, false, 1.8, 0}, {motion, false, 1.4, 0}};
  }
  return {};
}

}  // namespace

bool hasSymbol(std::string_view name) { return !layersOf(name).empty(); }

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const std::vector<QColor>& palette) {
  const qreal side = std::min(rect.width(), rect.height());
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / kGrid, side / kGrid);

  auto colour = [&](int index) {
    if (palette.empty()) return QColor(Qt::black);
    return palette[std::min<std::size_t>(static_cast<std::size_t>(index), palette.size() - 1)];
  };

  auto layers = layersOf(name);
  if (layers.empty()) {
    QPen pen(colour(0), 1.5, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
  }
  for (const auto& layer : layers) {
    QColor c = colour(layer.paletteIndex);
    if (layer.fill) {
      painter.setPen(QPen(c, layer.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(c);
    } else {
      painter.setPen(QPen(c, layer.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(layer.path);
  }
  painter.restore();
}

QPixmap symbolPixmap(std::string_view name, QSize size, const std::vector<QColor>& palette, qreal dpr) {
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  paintSymbol(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), palette);
  return pm;
}

}  // namespace nv::platform::qt
