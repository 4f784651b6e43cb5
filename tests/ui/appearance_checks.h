#pragma once
// Checks that what the program shows resolves its one dark appearance: by palette, and as drawn
// (a style sheet or a hard-coded colour can draw light where the palette says dark).
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <string>

#include "ui/style.h"

namespace nv::test {

inline bool dark(const QWidget& w) { return w.palette().color(QPalette::Window).lightness() < 80; }

// Every visible widget under root resolves the dark appearance.
inline void expectDarkWidgets(const QWidget& root, const std::string& where) {
  for (auto* w : root.findChildren<QWidget*>())
    if (w->isVisible()) {
      EXPECT_EQ(ui::schemeOf(w), ui::ColorScheme::Dark) << where << " " << w->metaObject()->className() << " "
                                                       << w->objectName().toStdString();
    }
}

// What a widget shows on screen: its part of its window's picture, backdrop and parents included.
inline QImage drawnImage(const QWidget& w) {
  QWidget* win = w.window();
  if (win == &w) return const_cast<QWidget&>(w).grab().toImage();
  return win->grab(QRect(w.mapTo(win, QPoint(0, 0)), w.size())).toImage();
}

// The share of the drawn pixels that are light.
inline double lightShare(const QImage& image) {
  if (image.isNull()) return 1;
  long light = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) light += QColor(image.pixel(x, y)).lightness() >= 160;
  return double(light) / (double(image.width()) * image.height());
}

// The lightest drawn pixel: text on the dark look is drawn light.
inline int lightestPixel(const QImage& image) {
  int best = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) best = std::max(best, QColor(image.pixel(x, y)).lightness());
  return best;
}

// A shown widget draws a dark ground (text and outlines are a small part of it).
inline void expectDrawnDark(const QWidget& w, const std::string& where) {
  EXPECT_LT(lightShare(drawnImage(w)), 0.2) << where << " " << w.objectName().toStdString();
}

// A pop-up menu and each of its submenus resolve the dark look, with light text.
inline void expectDarkMenu(QMenu& menu, const std::string& where) {
  const std::string name = where + " " + menu.title().toStdString();
  EXPECT_EQ(ui::schemeOf(&menu), ui::ColorScheme::Dark) << name;
  EXPECT_TRUE(dark(menu)) << name;
  EXPECT_GT(menu.palette().color(QPalette::WindowText).lightness(), 200) << name;
  if (menu.isVisible()) {
    EXPECT_LT(lightShare(menu.grab().toImage()), 0.2) << name;
  }
  for (auto* a : menu.actions())
    if (a->menu()) expectDarkMenu(*a->menu(), where);
}

}  // namespace nv::test
