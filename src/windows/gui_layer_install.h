#pragma once

namespace nv::app {

// Fills the core's window layer (gui_layer.h) with the windows of this library, and makes the
// window system's screens and pointer the shell window hooks' stand-ins.
void installGuiLayer();

}  // namespace nv::app
