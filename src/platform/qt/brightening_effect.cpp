/*
 * Scales the colour channels of what a widget renders. draw takes the source pixmap in device
 * coordinates, brightened multiplies each pixel's red, green and blue, and the result is painted
 * back at the source's offset.
 */
#include "platform/qt/brightening_effect.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace nv::platform::qt {

namespace {
// A non-finite brightness, a negative one or exactly 1 leaves pixels as drawn, so draw skips the
// pixmap copy.
bool isIdentity(double b) { return !std::isfinite(b) || b < 0 || b == 1.0; }
}  // namespace

BrighteningEffect::BrighteningEffect(double brightness, QObject* parent)
    : QGraphicsEffect(parent), brightness_(brightness) {}

void BrighteningEffect::setBrightness(double brightness) {
  brightness_ = brightness;
  update();
}

void BrighteningEffect::draw(QPainter* painter) {
  if (isIdentity(brightness_)) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
  QImage out = brightened(source.toImage(), brightness_);
  painter->save();
  // The pixmap is already in device coordinates, so the world transform is reset before it is
  // drawn at the offset.
  painter->setWorldTransform(QTransform());
  painter->drawImage(offset, out);
  painter->restore();
}

QImage brightened(const QImage& image, double brightness) {
  if (isIdentity(brightness)) return image;
  // Straight (not premultiplied) alpha, so that a colour may grow past its pixel's alpha.
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  // Each channel is rounded, then clamped: 200 at brightness 1.5 gives 300, which is kept at 255.
  auto scale = [brightness](int c) { return std::clamp(static_cast<int>(std::lround(c * brightness)), 0, 255); };
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      QRgb p = line[x];
      line[x] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), qAlpha(p));
    }
  }
  return img;
}

}  // namespace nv::platform::qt
