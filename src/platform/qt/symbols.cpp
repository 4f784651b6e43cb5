/*
 * Draws named icons from vector outlines on a 24-unit grid, scaled into the largest square that
 * fits the target rectangle. Each name maps to a list of layers, each a path that is filled or
 * stroked with a pen width and a palette slot. paintSymbol keeps pre-drawn images in a cache
 * bounded by bytes when the painter only translates. Otherwise it draws the paths directly.
 * symbolPixmap wraps it to make icons. Unknown names yield no layers, which hasSymbol reports as
 * false and drawing shows as a dashed placeholder square.
 */
#include "platform/qt/symbols.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <string>

namespace nv::platform::qt {

namespace {

// Outlines are drawn on a 24 x 24 grid.
constexpr qreal kGrid = 24.0;

// Filled layers get the pen and a brush of the same colour; stroked ones get the pen alone.
// strokeWidth is in grid units and scales with the symbol.
struct Layer {
  QPainterPath path;
  bool fill = false;
  qreal strokeWidth = 1.8;
  int paletteIndex = 0;
};

// An open two-point path. Several are merged with addPath, so disjoint strokes draw as one layer
// with one pen.
QPainterPath line(QPointF a, QPointF b) {
  QPainterPath p(a);
  p.lineTo(b);
  return p;
}

// The holder arc starts at the left point of a circle centred at (12, 10.5) with radius 6. It
// sweeps 180° through the bottom, reaching y 16.5, where the stand begins.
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

QPainterPath circle(qreal r = 9.5) {
  QPainterPath p;
  p.addEllipse(QPointF(12, 12), r, r);
  return p;
}

std::vector<Layer> settingsWindowSymbol(std::string_view name) {
  if (name == "questionmark.circle") {
    QPainterPath q;
    q.moveTo(9.2, 9.6);
    q.cubicTo(9.2, 7.6, 10.6, 6.6, 12.1, 6.6);
    q.cubicTo(13.8, 6.6, 15, 7.7, 15, 9.2);
    q.cubicTo(15, 11.4, 12.2, 11.6, 12.2, 13.9);
    QPainterPath dot;
    dot.addEllipse(QPointF(12.2, 17.2), 0.9, 0.9);
    return {{circle(), false, 1.5, 0}, {q, false, 1.7, 0}, {dot, true, 0.6, 0}};
  }
  if (name == "checkmark") {
    QPainterPath p;
    p.moveTo(5, 12.5);
    p.lineTo(10, 17.5);
    p.lineTo(19, 6.5);
    return {{p, false, 2.6, 0}};
  }
  if (name == "xmark.circle") {
    QPainterPath x = line({8.8, 8.8}, {15.2, 15.2});
    x.addPath(line({15.2, 8.8}, {8.8, 15.2}));
    return {{circle(), false, 1.5, 0}, {x, false, 1.6, 0}};
  }
  if (name == "document.on.clipboard") {
    QPainterPath board;
    board.addRoundedRect(QRectF(5, 4.5, 14, 17), 2, 2);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(9, 2.5, 6, 4), 1.2, 1.2);
    QPainterPath lines = line({8.5, 11}, {15.5, 11});
    lines.addPath(line({8.5, 14.5}, {15.5, 14.5}));
    lines.addPath(line({8.5, 18}, {13, 18}));
    return {{board, false, 1.5, 0}, {clip, true, 0.8, 0}, {lines, false, 1.3, 0}};
  }
  if (name == "bolt.fill") {
    QPainterPath bolt;
    bolt.moveTo(13.5, 2);
    bolt.lineTo(5, 13.5);
    bolt.lineTo(11.5, 13.5);
    bolt.lineTo(10.5, 22);
    bolt.lineTo(19, 10.5);
    bolt.lineTo(12.5, 10.5);
    bolt.closeSubpath();
    return {{bolt, true, 0.8, 0}};
  }
  if (name == "triangle") {
    QPainterPath t;
    t.moveTo(12, 5);
    t.lineTo(20, 19);
    t.lineTo(4, 19);
    t.closeSubpath();
    return {{t, false, 1.6, 0}};
  }
  if (name == "trash") {
    QPainterPath can;
    can.moveTo(6.5, 7);
    can.lineTo(7.6, 20.5);
    can.quadTo(7.8, 21.5, 9, 21.5);
    can.lineTo(15, 21.5);
    can.quadTo(16.2, 21.5, 16.4, 20.5);
    can.lineTo(17.5, 7);
    QPainterPath lid = line({4.5, 6.5}, {19.5, 6.5});
    lid.moveTo(9.5, 6.5);
    lid.lineTo(10, 3.5);
    lid.lineTo(14, 3.5);
    lid.lineTo(14.5, 6.5);
    QPainterPath ribs = line({10, 10}, {10.4, 18.5});
    ribs.addPath(line({14, 10}, {13.6, 18.5}));
    return {{can, false, 1.5, 0}, {lid, false, 1.5, 0}, {ribs, false, 1.2, 0}};
  }
  if (name == "lock" || name == "lock.open") {
    QPainterPath body;
    body.addRoundedRect(QRectF(5, 11, 14, 10.5), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8.5, 11);
    shackle.lineTo(8.5, 7.5);
    // A −180° sweep goes clockwise from the left point (8.5, 7.5) over the top to (15.5, 7.5). The
    // closed lock then runs down to the body's top at y 11; the open one stops at 8.5, leaving a
    // gap of 2.5.
    shackle.arcTo(QRectF(8.5, 4, 7, 7), 180, -180);
    if (name == "lock") shackle.lineTo(15.5, 11);
    else shackle.lineTo(15.5, 8.5);
    return {{body, false, 1.5, 0}, {shackle, false, 1.5, 0}};
  }
  if (name == "globe") {
    QPainterPath g;
    g.addEllipse(QPointF(12, 12), 4.2, 9.5);
    g.addPath(line({2.5, 12}, {21.5, 12}));
    QPainterPath lat;
    lat.moveTo(4.2, 7.2);
    lat.quadTo(12, 9.2, 19.8, 7.2);
    lat.moveTo(4.2, 16.8);
    lat.quadTo(12, 14.8, 19.8, 16.8);
    return {{circle(), false, 1.4, 0}, {g, false, 1.2, 0}, {lat, false, 1.2, 0}};
  }
  if (name == "keyboard") {
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 6, 20, 12.5), 2.2, 2.2);
    QPainterPath keys;
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 6; ++col) keys.addRect(QRectF(4.6 + col * 2.7, 8.6 + row * 2.8, 1.1, 1.1));
    keys.addRect(QRectF(7.5, 14.4, 9, 1.3));
    return {{body, false, 1.5, 0}, {keys, true, 0.6, 0}};
  }
  if (name == "gearshape") {
    QPainterPath gear;
    constexpr int kTeeth = 8;
    // Thirty-two points go round from the top. In each group of four the first two sit on the
    // outer radius 9.6 and the next two on 7.4, giving eight teeth.
    for (int i = 0; i < kTeeth * 4; ++i) {
      const qreal a = (i / (kTeeth * 4.0)) * 2 * 3.14159265358979 - 3.14159265358979 / 2;
      const qreal r = (i % 4 == 0 || i % 4 == 1) ? 9.6 : 7.4;
      QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
      if (i == 0) gear.moveTo(pt);
      else gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hub;
    hub.addEllipse(QPointF(12, 12), 3.2, 3.2);
    return {{gear, false, 1.4, 0}, {hub, false, 1.4, 0}};
  }
  if (name == "apps.iphone") {
    QPainterPath phone;
    phone.addRoundedRect(QRectF(5.5, 1.8, 13, 20.4), 3, 3);
    QPainterPath apps;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 2; ++col) apps.addRoundedRect(QRectF(8 + col * 4.6, 5 + row * 4.8, 3.4, 3.4), 0.9, 0.9);
    return {{phone, false, 1.4, 0}, {apps, true, 0.5, 0}};
  }
  if (name == "cursorarrow.click.2") {
    QPainterPath arrow;
    arrow.moveTo(10, 9);
    arrow.lineTo(10, 21.5);
    arrow.lineTo(13, 18.3);
    arrow.lineTo(15.4, 22.5);
    arrow.lineTo(17.3, 21.5);
    arrow.lineTo(15, 17.4);
    arrow.lineTo(19.2, 17);
    arrow.closeSubpath();
    QPainterPath rays = line({10, 2.5}, {10, 5.5});
    rays.addPath(line({4.2, 4.5}, {6.2, 6.7}));
    rays.addPath(line({2.5, 10}, {5.5, 10}));
    rays.addPath(line({15.8, 4.5}, {13.8, 6.7}));
    return {{arrow, false, 1.4, 0}, {rays, false, 1.4, 0}};
  }
  if (name == "SScroll") {
    // A wheel with arrows up and down.
    QPainterPath wheel;
    wheel.addRoundedRect(QRectF(8.5, 6, 7, 12), 3.5, 3.5);
    QPainterPath ridges = line({10.5, 10}, {13.5, 10});
    ridges.addPath(line({10.5, 12}, {13.5, 12}));
    ridges.addPath(line({10.5, 14}, {13.5, 14}));
    QPainterPath arrows;
    arrows.moveTo(9, 3.8);
    arrows.lineTo(12, 1.5);
    arrows.lineTo(15, 3.8);
    arrows.moveTo(9, 20.2);
    arrows.lineTo(12, 22.5);
    arrows.lineTo(15, 20.2);
    return {{wheel, false, 1.5, 0}, {ridges, false, 1.2, 0}, {arrows, false, 1.5, 0}};
  }
  if (name == "SButton") {
    // A mouse with its left button filled.
    QPainterPath mouse;
    mouse.addRoundedRect(QRectF(6, 2.5, 12, 19), 6, 6);
    QPainterPath split = line({12, 2.5}, {12, 10});
    split.addPath(line({6, 10}, {18, 10}));
    QPainterPath left;
    left.moveTo(12, 2.8);
    left.cubicTo(8.6, 2.8, 6.3, 5.2, 6.3, 8.6);
    left.lineTo(6.3, 10);
    left.lineTo(12, 10);
    left.closeSubpath();
    return {{mouse, false, 1.5, 0}, {split, false, 1.2, 0}, {left, true, 0.6, 0}};
  }
  if (name == "app.generic") {
    QPainterPath tile;
    tile.addRoundedRect(QRectF(3, 3, 18, 18), 4.5, 4.5);
    QPainterPath mark;
    mark.moveTo(8, 16);
    mark.lineTo(12, 7.5);
    mark.lineTo(16, 16);
    mark.moveTo(9.4, 13);
    mark.lineTo(14.6, 13);
    // The tile is filled from slot 0 and the mark stroked from slot 1. With a one-colour palette
    // the clamped index draws both in that colour.
    return {{tile, true, 1.0, 0}, {mark, false, 1.6, 1}};
  }
  return {};
}

std::vector<Layer> layersOf(std::string_view name) {
  if (name == "microphone") return microphone(0);
  if (name == "microphone.slash") {
    // The microphone uses slot 1, so a two-colour palette separates it from the slash. With one
    // colour the index clamps and both share it.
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
    // The arc starts at the right point (16.5, 12) of a radius-4.5 circle and sweeps 290°
    // clockwise. It ends at the 70° point, leaving a 70° opening at the upper right.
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
    // The ring of radius 7.5 about (12, 12.5) runs clockwise from 55° for 290°. Its 70° opening
    // spans 55° to 125°, centred on the top, where the vertical stroke stands.
    ring.arcTo(QRectF(4.5, 5, 15, 15), 55, -290);
    return {{ring, false, 2.0, 0}, {line({12, 2.5}, {12, 11}), false, 2.0, 0}};
  }
  if (name == "plus.app") {
    // A rounded square with a plus in it.
    QPainterPath box;
    box.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath plus;
    plus.moveTo(12, 7.5);
    plus.lineTo(12, 16.5);
    plus.moveTo(7.5, 12);
    plus.lineTo(16.5, 12);
    return {{box, false, 1.5, 0}, {plus, false, 1.6, 0}};
  }
  if (name == "arrow.uturn.down.square") {
    // A rounded square with an arrow that turns back down into it.
    QPainterPath box;
    box.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath arrow;
    arrow.moveTo(9, 16.5);
    arrow.lineTo(9, 11);
    // From (9, 11) the half circle sweeps clockwise over the top to (16, 11), then goes down to
    // 13. The head's tip at y 16.8 sits just below the shaft's start at 16.5.
    arrow.arcTo(QRectF(9, 7.5, 7, 7), 180, -180);
    arrow.lineTo(16, 13);
    QPainterPath head;
    head.moveTo(6.5, 14);
    head.lineTo(9, 16.8);
    head.lineTo(11.5, 14);
    return {{box, false, 1.5, 0}, {arrow, false, 1.6, 0}, {head, false, 1.6, 0}};
  }
  if (name == "lightswitch.on.square" || name == "lightswitch.off.square") {
    // A rounded square holding a rocker; the knob sits up when on, down when off.
    const bool on = name == "lightswitch.on.square";
    QPainterPath box;
    box.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath rocker;
    rocker.addRoundedRect(QRectF(8.5, 6.5, 7, 11), 2, 2);
    QPainterPath knob;
    // The knob is 4 tall inside the rocker's span of 6.5 to 17.5. On gives 7.8 to 11.8 and off
    // gives 12.2 to 16.2, each 1.3 in from one end.
    knob.addRoundedRect(QRectF(9.8, on ? 7.8 : 12.2, 4.4, 4), 1.2, 1.2);
    return {{box, false, 1.5, 0}, {rocker, false, 1.3, 0}, {knob, true, 0.8, 0}};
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
  // Names not handled here fall to the second table, which returns no layers for unknown names.
  return settingsWindowSymbol(name);
}

}  // namespace

bool hasSymbol(std::string_view name) { return !layersOf(name).empty(); }

namespace {

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const std::vector<QColor>& palette) {
  const qreal side = std::min(rect.width(), rect.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The square of side min(width, height) is centred in rect and the grid scaled onto it. A 30 ×
  // 18 rect gives side 18, origin 6 to the right and scale 0.75, so a 1.8 stroke draws 1.35 wide.
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / kGrid, side / kGrid);

  auto colour = [&](int index) {
    // An empty palette draws black. An index past the end takes the last colour, so slot 1 of a
    // one-colour palette gives colour 0.
    if (palette.empty()) return QColor(Qt::black);
    return palette[std::min<std::size_t>(static_cast<std::size_t>(index), palette.size() - 1)];
  };

  auto layers = layersOf(name);
  // Unknown names draw a dashed rounded square in the first colour.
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

// Symbols drawn once per name, size, colours, ratio and sub-pixel place: views repaint the same
// few many times (every row of a long list), and stroking their outlines each time held input up.
// Bounded by their bytes (the cost is in KiB), each image at most a quarter of the whole.
constexpr int kKeptSymbolKiB = 1024;
QCache<QString, QImage>& symbolCache() {
  static auto* cache = new QCache<QString, QImage>(kKeptSymbolKiB);
  return *cache;
}

}  // namespace

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const std::vector<QColor>& palette) {
  const qreal side = std::min(rect.width(), rect.height());
  if (side <= 0) return;
  const QTransform& world = painter.worldTransform();
  QPaintDevice* device = painter.device();
  // Only where the image lands pixel for pixel (moved, not scaled or turned), and not too large
  // to keep.
  if (!device || world.type() > QTransform::TxTranslate || side > 128) {
    drawSymbol(painter, name, rect, palette);
    return;
  }
  const qreal dpr = device->devicePixelRatioF();
  // Where the symbol's square starts, in device pixels: whole pixels apart from quarters.
  const QPointF at = world.map(QPointF(rect.center().x() - side / 2, rect.center().y() - side / 2)) * dpr;
  const QPointF whole(std::floor(at.x()), std::floor(at.y()));
  const int fx = static_cast<int>(std::lround((at.x() - whole.x()) * 4)), fy = static_cast<int>(std::lround((at.y() - whole.y()) * 4));
  const int sideQ = static_cast<int>(std::lround(side * 4));
  // The key joins the name and side, the rect's width and height in quarter units, the quarter
  // offsets, ratio × 100 (1.25 gives 125) and each palette colour in hex. Any change to these
  // gives a new image.
  QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (qint64 n : {qint64(sideQ), qint64(std::lround(rect.width() * 4)), qint64(std::lround(rect.height() * 4)),
                   qint64(fx), qint64(fy), qint64(std::lround(dpr * 100))})
    key += QLatin1Char(' ') + QString::number(n);
  for (const auto& c : palette) key += QLatin1Char(' ') + QString::number(c.rgba(), 16);
  // Two spare pixels take the sub-pixel shift of up to one pixel. Side 18 at ratio 2 gives px = 38
  // and a cost of 38 × 38 × 4 / 1024 + 1 = 6 KiB.
  const int px = static_cast<int>(std::ceil(side * dpr)) + 2;
  const int kib = px * px * 4 / 1024 + 1;
  // Images over 256 KiB, a quarter of the cache, are drawn directly and not kept; px 256 already
  // costs 257.
  if (kib > kKeptSymbolKiB / 4) {
    drawSymbol(painter, name, rect, palette);
    return;
  }
  const QImage* image = symbolCache().object(key);
  if (!image) {
    auto* drawn = new QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    drawn->fill(Qt::transparent);
    {
      QPainter p(drawn);
      p.scale(dpr, dpr);
      // The quarter offsets, turned back into logical units, place the symbol inside the image at
      // the fraction the key recorded.
      const QPointF offset(fx / 4.0 / dpr, fy / 4.0 / dpr);
      drawSymbol(p, name, QRectF(offset, QSizeF(side, side)), palette);
    }
    drawn->setDevicePixelRatio(dpr);
    image = drawn;
    symbolCache().insert(key, drawn, kib);  // owned by the cache from here, kept until this paint is done
  }
  painter.save();
  painter.resetTransform();
  // With the transform reset, the image goes at the whole device pixel turned back to logical
  // units. Together with the inner offset, the symbol lands within a quarter pixel of its place:
  // 10.3 becomes 10 + 0.25.
  painter.drawImage(QPointF(whole.x() / dpr, whole.y() / dpr), *image);
  painter.restore();
}

// Drops every kept image; later paints draw and cache them again.
void releaseSymbolImages() { symbolCache().clear(); }

QPixmap symbolPixmap(std::string_view name, QSize size, const std::vector<QColor>& palette, qreal dpr) {
  // The pixmap holds size × dpr device pixels at ratio dpr, so 22 × 22 at 2 gives 44 × 44. Its
  // painter starts untransformed, so paintSymbol can use its cache.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  paintSymbol(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), palette);
  return pm;
}

}  // namespace nv::platform::qt
