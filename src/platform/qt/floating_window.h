#pragma once
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/events/geometry.h"

// Pieces shared by the program's borderless windows on Qt Widgets.

namespace nv::platform::qt {

struct FloatingWindowStyle {
  bool clickThrough = false;  // mouse events go to whatever lies below
  bool takesFocus = false;    // may become the key window (receives the keyboard)
};

// Makes w a borderless, transparent-backed window that floats above ordinary windows and has no
// task-bar entry. The window levels and Spaces behaviours of the original system have no Qt
// counterpart beyond "stays on top"; windows raised later sit above earlier ones.
void makeFloatingWindow(QWidget* w, FloatingWindowStyle style);

// Shows the window and puts it above the others, whichever application is active. (Offscreen
// windows have no stacking order.)
void orderFrontRegardless(QWidget* w);

// Gives w's native window (made by winId()) the pointer shape its showing would give it, so that
// the showing finds it at hand: the first window of a shape has it read from the cursor theme and
// sent to the X server, several round trips the showing would otherwise wait for.
void loadPointerShape(QWidget* w);

// Sets the whole window's opacity (where the platform composes windows).
void setWindowAlpha(QWidget* w, double alpha);

// Global frame of a widget (screen points, top-left origin).
events::Rect globalFrame(const QWidget* w);

// Conversions between the platform's geometry and Qt's.
// A coordinate as window pixels: a position measured against an unknown (infinite) screen, or
// not a number, stays within what a window can be placed at.
inline int toPixel(double v) {
  constexpr double kLimit = 1 << 24;
  if (std::isnan(v)) return 0;
  return qRound(std::clamp(v, -kLimit, kLimit));
}
inline QPoint toQPoint(events::Point p) { return QPoint(toPixel(p.x), toPixel(p.y)); }
inline events::Point fromQPoint(QPoint p) { return {double(p.x()), double(p.y())}; }
inline events::Rect fromQRect(const QRect& r) { return {{double(r.x()), double(r.y())}, double(r.width()), double(r.height())}; }

// The frame of the screen that contains p, and of the primary screen; nullopt without a
// QGuiApplication or when no screen qualifies.
std::optional<events::Rect> screenFrameContaining(events::Point p);
std::optional<events::Rect> primaryScreenFrame();

// The name of the Qt platform plugin, and whether it shows windows to a person (not offscreen or
// minimal).
QString platformName();
bool hasDisplay();

}  // namespace nv::platform::qt
