// Symbols drawn through the kept images land where, and as, their outlines would.
#include "platform/qt/symbols.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace nv::platform::qt {
namespace {

// 64 logical pixels square at the given ratio, so ratio 2 gives a 128 by 128 transparent image to
// paint on.
QImage blank(qreal dpr) {
  QImage image(static_cast<int>(64 * dpr), static_cast<int>(64 * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

// The outlines themselves: a scaled painter is never served from kept images.
QImage outlines(const char* name, const QRectF& rect, const std::vector<QColor>& palette, qreal dpr) {
  QImage image = blank(dpr);
  QPainter p(&image);
  // Halving the rect and then scaling by 2 lands on the same device area as painted() uses: {4.5,
  // 7.25, 20, 20} becomes {2.25, 3.625, 10, 10}, which maps back.
  p.scale(2, 2);
  paintSymbol(p, name, QRectF(rect.topLeft() / 2, rect.size() / 2), palette);
  return image;
}

QImage painted(const char* name, const QRectF& rect, const std::vector<QColor>& palette, qreal dpr) {
  QImage image = blank(dpr);
  QPainter p(&image);
  // An unscaled painter, so the symbol may be drawn from a kept image.
  paintSymbol(p, name, rect, palette);
  return image;
}

// Largest difference of one channel, and the summed coverage of each.
struct Diff {
  int largest = 0;
  long long alphaA = 0, alphaB = 0;
};
// Reads b at a's size; both images come from blank() with the same ratio, so they match.
Diff compare(const QImage& a, const QImage& b) {
  Diff d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
      // Each shift picks one byte of the 0xAARRGGBB pixel, alpha included.
      for (int shift : {0, 8, 16, 24})
        d.largest = std::max(d.largest, std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff)));
      d.alphaA += qAlpha(pa);
      d.alphaB += qAlpha(pb);
    }
  return d;
}

TEST(Symbols, KeptImagesMatchTheOutlinesAtAnyPlaceSizeAndRatio) {
  struct Case {
    const char* name;
    QRectF rect;
    qreal dpr;
    std::vector<QColor> palette;
  };
  const Case cases[] = {
      {"checkmark", {0, 0, 16, 16}, 1, {Qt::white}},
      {"trash", {3.25, 5.5, 17.5, 17.5}, 1, {Qt::red}},
      {"microphone.slash", {10.6, 2.1, 40, 30}, 1, {Qt::red, Qt::white}},
      {"gearshape", {4.5, 7.25, 20, 20}, 2, {Qt::green}},
      {"lightswitch.on.square", {1.3, 0.7, 33, 33}, 2, {Qt::yellow}},
  };
  for (const auto& c : cases) {
    const QImage reference = outlines(c.name, c.rect, c.palette, c.dpr);
    const QImage first = painted(c.name, c.rect, c.palette, c.dpr);
    const QImage again = painted(c.name, c.rect, c.palette, c.dpr);
    const Diff d = compare(reference, first);
    // Places are kept to a quarter of a pixel: edges may differ a little, never by a pixel.
    EXPECT_LE(d.largest, 96) << c.name;
    EXPECT_GT(d.alphaA, 0) << c.name;
    // Total coverage must agree within 3%, so the shape is neither lost nor doubled.
    EXPECT_NEAR(double(d.alphaB), double(d.alphaA), 0.03 * double(d.alphaA)) << c.name;
    // The second paint must match the first pixel for pixel.
    EXPECT_EQ(first, again) << c.name << ": the kept image is the one first drawn";
  }
}

TEST(Symbols, KeptImagesAreToldApartByColour) {
  const QRectF rect(2, 2, 24, 24);
  const QImage red = painted("bolt.fill", rect, {Qt::red}, 1);
  const QImage blue = painted("bolt.fill", rect, {Qt::blue}, 1);
  int reds = 0, blues = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (qRed(red.pixel(x, y)) > 200) ++reds;
      // Low red is required so that a red image reused for blue would count nothing here.
      if (qBlue(blue.pixel(x, y)) > 200 && qRed(blue.pixel(x, y)) < 50) ++blues;
    }
  EXPECT_GT(reds, 20);
  // Equal counts mean the same shape, now in the colour asked for.
  EXPECT_EQ(blues, reds);
}

}  // namespace
}  // namespace nv::platform::qt
