/*
 * Sets up frameless, stay-on-top tool windows and reports screen geometry through Qt. Calls that
 * need a display are guarded by hasDisplay, which treats an empty, offscreen or minimal platform
 * name as no display. The geometry helpers return nothing when no QGuiApplication exists.
 */
#include "platform/qt/floating_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace nv::platform::qt {

void makeFloatingWindow(QWidget* w, FloatingWindowStyle style) {
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  if (style.clickThrough) flags |= Qt::WindowTransparentForInput;
  if (!style.takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
  w->setWindowFlags(flags);
  w->setAttribute(Qt::WA_TranslucentBackground, true);
  // A window that takes no focus is also shown without activating. Click-through is set on the
  // widget as well as in the window flags.
  w->setAttribute(Qt::WA_ShowWithoutActivating, !style.takesFocus);
  w->setAttribute(Qt::WA_TransparentForMouseEvents, style.clickThrough);
}

void orderFrontRegardless(QWidget* w) {
  w->show();
  if (hasDisplay()) w->raise();
}

void loadPointerShape(QWidget* w) {
  // As the showing sets it: the window's own shape (a window's, not its children's).
  if (QWindow* window = w->windowHandle(); window && hasDisplay()) window->setCursor(w->cursor());
}

void setWindowAlpha(QWidget* w, double alpha) {
  if (hasDisplay()) w->setWindowOpacity(alpha);
}

events::Rect globalFrame(const QWidget* w) {
  if (!w) return {};
  // Mapping the widget's origin to global coordinates gives its top-left on screen; width and
  // height are taken from the widget as they are.
  QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
  return {{double(topLeft.x()), double(topLeft.y())}, double(w->width()), double(w->height())};
}

std::optional<events::Rect> screenFrameContaining(events::Point p) {
  if (!QGuiApplication::instance()) return std::nullopt;
  for (QScreen* s : QGuiApplication::screens()) {
    auto frame = fromQRect(s->geometry());
    // When screens overlap, the first screen in Qt's list whose geometry contains the point is
    // returned.
    if (frame.contains(p)) return frame;
  }
  return std::nullopt;
}

std::optional<events::Rect> primaryScreenFrame() {
  if (!QGuiApplication::instance()) return std::nullopt;
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return std::nullopt;
  return fromQRect(s->geometry());
}

QString platformName() { return QGuiApplication::instance() ? QGuiApplication::platformName() : QString(); }

bool hasDisplay() {
  QString name = platformName();
  return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

}  // namespace nv::platform::qt
