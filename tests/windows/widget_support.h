/*
 * Helpers for widget tests: a light or dark palette layered on the application's, a styling step
 * that applies it with a fixed 13-pixel light font, and a PNG screenshot saved into a screenshots
 * folder under binaryDir().
 */
#pragma once
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <filesystem>
#include <string>

#include "support/temp_home.h"
#include "ui/ui_state.h"

namespace nv::test {

// A window in the light or dark appearance to put controls in, at the settings window's font.
inline QPalette appearancePalette(ui::ColorScheme scheme) {
  // Starts from the application palette, so every role not set below keeps its current color.
  QPalette p = QApplication::palette();
  const bool dark = scheme == ui::ColorScheme::Dark;
  p.setColor(QPalette::Window, dark ? QColor(38, 38, 40) : QColor(236, 236, 236));
  p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  p.setColor(QPalette::Base, dark ? QColor(44, 44, 46) : Qt::white);
  p.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
  p.setColor(QPalette::Button, dark ? QColor(58, 58, 60) : QColor(230, 230, 230));
  p.setColor(QPalette::ButtonText, dark ? Qt::white : Qt::black);
  return p;
}

inline void styleWindow(QWidget& w, ui::ColorScheme scheme) {
  w.setPalette(appearancePalette(scheme));
  // Without auto-fill the widget would not paint the palette's Window color behind itself.
  w.setAutoFillBackground(true);
  QFont f = QApplication::font();
  f.setPixelSize(13);
  f.setWeight(QFont::Light);
  w.setFont(f);
}

inline std::filesystem::path screenshotDir() {
  auto dir = binaryDir() / "screenshots";
  // Creates the folder only when missing; an existing folder is left as is.
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool saveShot(QWidget& w, const std::string& name) {
  // Returns false when the image cannot be written; a shot with the same name replaces the earlier
  // file.
  return w.grab().save(QString::fromStdString((screenshotDir() / name).string()), "PNG");
}

}  // namespace nv::test
