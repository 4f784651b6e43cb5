// Compiled into whatever links the windows statically: their layer is in place from the start,
// as it is in the program once the module is loaded.
#include "windows/gui_layer_install.h"

namespace {
const bool gInstalled = (nv::app::installGuiLayer(), true);
}  // namespace
