/*
 * Sets up the program-wide look and tracks the desktop's colour scheme. installAppearance, guarded
 * by a function-local flag, first records the desktop scheme from the current application palette
 * into a published value, then replaces the style, palette and font. setSystemPalette updates that
 * value later, assigning only on a change. The font family and whether it has a light face are
 * each worked out once and kept in statics. installToolkitTranslations keeps at most one installed
 * QTranslator, dropping the previous one on every call.
 */
#include "windows/framework/appearance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

namespace nv::ui {

namespace {

ColorScheme schemeOfPalette(const QPalette& p) {
  // A window colour with lightness under 128 counts as dark: the program's own (30, 30, 32) is
  // dark.
  return p.color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

bool& installed() {
  static bool done = false;
  return done;
}

}  // namespace

QPalette programPalette() {
  QPalette p;
  const QColor window(30, 30, 32), base(44, 44, 46), text(255, 255, 255), secondary(235, 235, 245, 153);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, QColor(58, 58, 60));
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::PlaceholderText, secondary);
    p.setColor(group, QPalette::Button, QColor(58, 58, 60));
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, text);
    p.setColor(group, QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(group, QPalette::HighlightedText, text);
    p.setColor(group, QPalette::ToolTipBase, base);
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::Mid, QColor(72, 72, 74));
    p.setColor(group, QPalette::Midlight, QColor(84, 84, 86));
    p.setColor(group, QPalette::Dark, QColor(20, 20, 22));
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(group, QPalette::Light, QColor(99, 99, 102));
    p.setColor(group, QPalette::Link, QColor(10, 132, 255));
  }
  // Set after the loop so the disabled group's text colours override what the loop gave it.
  p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
  p.setColor(QPalette::Disabled, QPalette::Text, secondary);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
  return p;
}

Published<ColorScheme>& systemColorSchemeChanges() {
  // Created on first call and never deleted; it holds the palette of that moment, or Light when no
  // application exists yet.
  static auto* scheme = new Published<ColorScheme>(
      QGuiApplication::instance() ? schemeOfPalette(QGuiApplication::palette()) : ColorScheme::Light);
  return *scheme;
}

ColorScheme systemColorScheme() { return systemColorSchemeChanges().get(); }

void setSystemPalette(const QPalette& palette) {
  const auto s = schemeOfPalette(palette);
  // Assigns only when the scheme differs, so a palette change within the same scheme leaves the
  // value untouched.
  if (s != systemColorSchemeChanges().get()) systemColorSchemeChanges() = s;
}

QString uiFontFamily() {
  // The first of the two preferred families that is installed, otherwise the application font's
  // family; worked out once.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"Noto Sans", "DejaVu Sans"})
      if (families.contains(QLatin1String(f))) return QString::fromLatin1(f);
    return QApplication::font().family();
  }();
  return family;
}

QFont::Weight resolvedWeight(QFont::Weight wanted) {
  // Weights other than light, extra-light and thin pass through as they are: Bold stays Bold.
  if (wanted != QFont::Light && wanted != QFont::ExtraLight && wanted != QFont::Thin) return wanted;
  static const bool hasLight = [] {
    for (const QString& style : QFontDatabase::styles(uiFontFamily()))
      if (style.compare(QLatin1String("Light"), Qt::CaseInsensitive) == 0) return true;
    return false;
  }();
  return hasLight ? QFont::Light : QFont::Normal;
}

void installAppearance() {
  if (installed()) return;
  // The desktop's own appearance is what the system theme reports; read it before it is replaced.
  systemColorSchemeChanges();
  installed() = true;
  // When the Fusion style cannot be created the current style stays.
  if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setPalette(programPalette());
  QFont f(uiFontFamily());
  f.setPixelSize(static_cast<int>(kBodyTextSize));
  f.setWeight(resolvedWeight(QFont::Light));
  QApplication::setFont(f);
}

bool appearanceInstalled() { return installed(); }

bool installToolkitTranslations(const std::string& language) {
  static QTranslator* current = nullptr;
  // The previous table is removed first, so switching to English or to an unknown language also
  // drops it.
  if (current) {
    QCoreApplication::removeTranslator(current);
    delete current;
    current = nullptr;
  }
  if (language.empty() || language == "en") return false;
  // Turns "pt-BR" into "pt_BR", the form of the toolkit's file names, as in "qtbase_pt_BR".
  QString name = QString::fromStdString(language).replace('-', '_');
  auto* t = new QTranslator;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // "pt_BR" falls back to "pt" inside QTranslator's own search.
  if (!t->load(QStringLiteral("qtbase_") + name, dir)) {
    // The earlier translator is already gone, so a failed load leaves no toolkit translation
    // installed.
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  current = t;
  return true;
}

}  // namespace nv::ui
