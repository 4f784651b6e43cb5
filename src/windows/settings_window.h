#pragma once
#include <string>
#include <vector>

namespace nv::app {

// Puts the tab host with the Setting tab into the settings panel and connects the settings
// window to the shell: the hint panel, the helper client, relaunch and quit, the tap census,
// the key monitor's tap and the settings-file dialogs. Main thread, once at start-up.
void installSettingsWindow();

// The names of the hooks the settings window calls that nothing has installed (empty when the
// wiring is complete). The program reports them at start; tests require none.
std::vector<std::string> missingSettingsWindowHooks();

}  // namespace nv::app
