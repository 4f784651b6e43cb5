// The module's entry point, looked up by name (kGuiLayerEntryName) when the core loads it.
#include "app/gui_layer.h"
#include "windows/gui_layer_install.h"

extern "C" __attribute__((visibility("default"))) nv::app::GuiLayer* nimbrevaxon_gui_layer() {
  return &nv::app::windowsGuiLayer();
}
