#pragma once
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <string_view>
#include <vector>

class QPainter;

// The program's own small icon set, drawn from vector outlines so it is sharp at any size. Names
// follow the system symbols the program asks for: "microphone", "microphone.slash", "capslock",
// "capslock.fill", "restart.circle", "power"; for the settings window "questionmark.circle",
// "checkmark", "xmark.circle", "globe", "keyboard", "gearshape", "apps.iphone",
// "cursorarrow.click.2", "arrow.uturn.down.square", "lightswitch.on.square",
// "lightswitch.off.square", "document.on.clipboard", "bolt.fill", "triangle", "trash", "lock",
// "lock.open"; and the bundle
// images "BarIcon", "SScroll", "SButton" and "app.generic"
// (the icon of an application file; its mark is layer 1).
//
// A symbol has one or more layers. With a palette, layer i takes palette[min(i, size - 1)];
// "microphone.slash" draws its slash as layer 0 and the microphone as layer 1, so that the palette
// [red, white] gives a red slash on a white microphone. An empty palette draws in black.

namespace nv::platform::qt {

bool hasSymbol(std::string_view name);

// Draws the symbol centred in rect, as large as fits. A name outside the set draws a dashed
// rounded square, so that a missing symbol is visible rather than silently blank.
void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const std::vector<QColor>& palette);

// Lets go of the drawn symbols kept for repainting (when the windows that showed them close).
void releaseSymbolImages();

// The symbol alone on a transparent pixmap of size (device-independent pixels) at the ratio dpr.
QPixmap symbolPixmap(std::string_view name, QSize size, const std::vector<QColor>& palette, qreal dpr = 1.0);

}  // namespace nv::platform::qt
