#pragma once

namespace nv::app {

// Installs the program's side of the Setting tab's interface (ui::SettingShell): the shell's
// activation flag, relaunch and quit, the tap census, the helper client and the charge limit.
// Main thread; again is harmless.
void installSettingTabShell();

}  // namespace nv::app
