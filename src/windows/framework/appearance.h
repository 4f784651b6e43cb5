#pragma once
#include <QFont>
#include <QPalette>
#include <QString>
#include <string>

#include "base/observable.h"
#include "ui/ui_state.h"

// The one appearance of every window the program shows (panel, menus, dialogs, alerts, hints,
// popovers): decided once at start for the whole application, so that widgets outside the
// panel's parent chain (a menu, a file dialog) resolve the same dark look as the panel.

namespace nv::ui {

// The unit of every size of the window: points drawn as pixels. Fonts are set in it too
// (setPixelSize), never in typographic points, so text and rows scale together.
inline constexpr double kBodyTextSize = 13;

// The dark palette the panel and every other window of the program use.
QPalette programPalette();

// Sets the application's palette, style and font once. Before that, it takes note of the
// desktop's own appearance, which the settings window reports as the system theme.
void installAppearance();
bool appearanceInstalled();

// The desktop's appearance (not the program's); follows setSystemPalette.
ColorScheme systemColorScheme();
Published<ColorScheme>& systemColorSchemeChanges();
// The desktop changed its palette (the platform theme, or a test standing in for it).
void setSystemPalette(const QPalette& palette);

// The font family of the window: one with a real regular face installed on the system.
QString uiFontFamily();
// A weight the family draws with a face of its own: light only when the family has a true light
// face, otherwise regular (a synthesised or extra-light face is too faint on the dark panel).
QFont::Weight resolvedWeight(QFont::Weight wanted);

// Loads the toolkit's own texts (file dialogs, standard buttons, context menus) in the interface
// language ("de", "pt-BR"); English, or a language without a toolkit table, keeps the built-in
// ones. False when no table was loaded.
bool installToolkitTranslations(const std::string& language);

}  // namespace nv::ui
