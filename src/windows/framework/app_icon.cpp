/*
 * Makes application icons as pixmaps: the image file an application names, decoded and fitted to
 * the size, or, when there is none or it will not decode, a grey tile painted with proportions of
 * the size.
 */
#include "windows/framework/app_icon.h"

#include <QPainter>
#include <algorithm>

#include "ui/apps/app_lists.h"
#include "windows/framework/icon_decode.h"

namespace nv::ui {

QPixmap defaultApplicationIcon(int size) {
  // A zero or negative size still yields a 1 × 1 pixmap.
  size = std::max(size, 1);
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A grey tile with a window outline and its title bar, the usual stand-in for an application.
  QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(120, 126, 138));
  g.drawRoundedRect(tile, s * 0.2, s * 0.2);
  // All geometry scales with the size: at 64 px the window is 35.84 × 28.16 at (14.08, 17.92).
  QRectF window(s * 0.22, s * 0.28, s * 0.56, s * 0.44);
  g.setBrush(QColor(235, 237, 240));
  g.drawRoundedRect(window, s * 0.05, s * 0.05);
  g.setBrush(QColor(80, 86, 96));
  g.drawRect(QRectF(window.left(), window.top(), window.width(), s * 0.09));
  return p;
}

QPixmap applicationIcon(const std::string& url, int size) {
  if (auto file = apps::applicationIconFile(url)) {
    QImage image = decodeIconFitted(*file, size);
    // A null image, for a file that did not decode, falls through to the painted default.
    if (!image.isNull()) return QPixmap::fromImage(image);
  }
  return defaultApplicationIcon(size);
}

}  // namespace nv::ui
