#pragma once

namespace nv::app {

// Puts the tab host with the Setting tab into the settings panel and connects the settings
// window to the shell: the hint panel, the helper client, relaunch and quit, the tap census,
// the key monitor's tap and the settings-file dialogs. Main thread, once at start-up.
void installSettingsWindow();

}  // namespace nv::app
