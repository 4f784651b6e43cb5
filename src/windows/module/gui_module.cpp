// The module's entry points, looked up by name (kGuiLayerEntryName, kIconDecoderEntryName) when
// the core loads it.
#include "app/gui_layer.h"
#include "windows/framework/icon_decoder.h"
#include "windows/gui_layer_install.h"

extern "C" __attribute__((visibility("default"))) nv::app::GuiLayer* nimbrevaxon_gui_layer() {
  // Only the program loads the module: its windows' icons are decoded by its own child.
  nv::ui::decodeIconsInChild();
  return &nv::app::windowsGuiLayer();
}

extern "C" __attribute__((visibility("default"))) int nimbrevaxon_decode_icons(int in, int out) {
  return nv::ui::serveIconDecoding(in, out);
}
