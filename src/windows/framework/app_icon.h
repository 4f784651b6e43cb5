#pragma once
#include <QPixmap>
#include <string>

// Icons of the application lists' records.

namespace nv::ui {

// The icon of the application at the file URL, size × size pixels: the image file its bundle
// names, or the drawn default (a rounded tile with a window outline) when there is none or it
// cannot be read. Reads the bundle and the image here and now: the windows use IconCache, which
// does it off the main loop.
QPixmap applicationIcon(const std::string& url, int size);

// The drawn default alone.
QPixmap defaultApplicationIcon(int size);

}  // namespace nv::ui
