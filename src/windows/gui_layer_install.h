#pragma once

namespace nv::app {

class GuiLayer;

// The windows of this library as the core's window layer (app/gui_layer.h); never destroyed. The
// window system's screens and pointer become the shell window hooks' through it.
GuiLayer& windowsGuiLayer();

// Installs windowsGuiLayer() as the core's layer: for what links the windows statically.
void installGuiLayer();

}  // namespace nv::app
