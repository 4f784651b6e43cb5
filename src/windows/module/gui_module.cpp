// The module's entry point, looked up by name when the core loads it.
#include "windows/gui_layer_install.h"

extern "C" __attribute__((visibility("default"))) void nimbrevaxon_install_gui() { nv::app::installGuiLayer(); }
