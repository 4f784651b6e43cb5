#pragma once
// Checks that what the program shows resolves its one dark appearance: by palette, and as drawn
// (a style sheet or a hard-coded colour can draw light where the palette says dark).
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>
#include <string>

#include "windows/framework/controls.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"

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

// A one-line label whose text is wider than the room it has is cut off at its edge.
inline bool labelClipped(const QLabel& l) {
  if (l.wordWrap() || l.text().isEmpty() || l.textFormat() == Qt::RichText || Qt::mightBeRichText(l.text())) return false;
  int widest = 0;
  for (const QString& line : l.text().split('\n')) widest = std::max(widest, l.fontMetrics().horizontalAdvance(line));
  return widest > l.contentsRect().width() - 2 * std::max(0, l.indent()) + 1;
}

// Text a widget paints itself (a chart's axis titles) lies whole inside it, descenders included.
inline void expectPaintedTextInside(const QWidget& root, const std::string& where) {
  for (auto* w : root.findChildren<QWidget*>()) {
    const auto* painter = dynamic_cast<const ui::PaintsText*>(w);
    if (!painter || !w->isVisible()) continue;
    const QRectF inside = QRectF(w->rect()).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const auto& t : painter->paintedTexts())
      if (!t.text.trimmed().isEmpty()) {
        EXPECT_TRUE(inside.contains(t.box))
            << where << " \"" << t.text.toStdString() << "\" at " << t.box.top() << ".." << t.box.bottom() << ", "
            << t.box.left() << ".." << t.box.right() << " in " << w->width() << "x" << w->height();
      }
  }
}

// What every picture of the panel must show: each tab caption whole, the backdrop behind the
// whole tab view down to the panel's lower edge, no caption of a switch, button or one-line label
// cut, and every visible widget in the program's dark look.
inline void expectFinishedPanel(QWidget& panel, const std::string& where) {
  auto* tabs = panel.findChild<ui::CustomTabView*>();
  ASSERT_TRUE(tabs) << where;
  for (int i = 0; i < ui::kTabCount; ++i) {
    EXPECT_TRUE(tabs->captionFits(i)) << where << " caption " << i;
    // Clear of the panel's edges.
    const auto [left, right] = tabs->captionExtent(i);
    EXPECT_GE(left, 4) << where << " caption " << i;
    EXPECT_LE(right, tabs->width() - 4) << where << " caption " << i;
  }
  const QRect backdrop(tabs->tabBackdrop()->mapTo(&panel, QPoint(0, 0)), tabs->tabBackdrop()->size());
  const QRect shown(tabs->scroller()->mapTo(&panel, QPoint(0, 0)), tabs->scroller()->size());
  EXPECT_TRUE(backdrop.contains(shown)) << where;
  EXPECT_EQ(backdrop.bottom() + 1, panel.height()) << where << ": no band under the backdrop";
  expectDarkWidgets(panel, where);
  for (auto* t : panel.findChildren<ui::ToggleCombo*>())
    if (t->isVisible()) {
      EXPECT_FALSE(t->captionElided()) << where << " " << t->objectName().toStdString() << " \"" << t->caption()
                                       << "\" in " << t->width();
    }
  for (auto* b : panel.findChildren<ui::StyledButton*>())
    if (b->isVisible()) {
      EXPECT_FALSE(b->elided()) << where << " " << b->text().toStdString();
    }
  for (auto* l : panel.findChildren<QLabel*>())
    if (l->isVisible()) {
      EXPECT_FALSE(labelClipped(*l)) << where << " \"" << l->text().toStdString() << "\" in " << l->width();
    }
  expectPaintedTextInside(panel, where);
  // A scrolled content that fills its ground is scrolled by copying its pixels, the panel's
  // rounded corners with them: copies of the corners run down the edges.
  for (auto* area : panel.findChildren<QScrollArea*>())
    if (area->isVisible() && area->widget()) {
      EXPECT_FALSE(area->widget()->autoFillBackground()) << where << " " << area->objectName().toStdString();
    }
}

// The panel's picture with an open pop-up drawn where it stands on screen.
inline QImage panelWithPopup(QWidget& panel, QWidget& popup) {
  const QPixmap base = panel.grab(), over = popup.grab();
  const QRect panelRect(panel.mapToGlobal(QPoint(0, 0)), base.deviceIndependentSize().toSize());
  const QRect popupRect(popup.mapToGlobal(QPoint(0, 0)), over.deviceIndependentSize().toSize());
  const QRect all = panelRect.united(popupRect);
  QImage image(all.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.drawPixmap(panelRect.topLeft() - all.topLeft(), base);
  p.drawPixmap(popupRect.topLeft() - all.topLeft(), over);
  return image;
}

}  // namespace nv::test
