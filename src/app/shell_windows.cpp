/*
 * Free-function forms of the screen and pointer queries, plus the screenSize and panelScreen
 * statics, which start at 1440 by 900 and empty.
 */
#include "app/shell_windows.h"

#include "app/gui_layer.h"
#include "platform/events/event_tap.h"

namespace nv::app {

std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point p) {
  return guiLayer().screenContainingPoint(p);
}

platform::events::Point mouseLocation() {
  // The GUI layer's pointer when it has one, else the event stream's cursor.
  if (auto p = guiLayer().mouseLocation()) return *p;
  return platform::events::cursorLocation();
}

std::pair<double, double>& screenSize() {
  static std::pair<double, double> size{1440, 900};
  return size;
}

std::optional<platform::events::Rect>& panelScreen() {
  static std::optional<platform::events::Rect> screen;
  return screen;
}

}  // namespace nv::app
