#pragma once

namespace nv::app {

// Installs the actions' entry points into the shell (the HID post connection, the Shortcuts
// list, the Dock observer, the microphone, the quit path's release of held input), hands the
// actions the taps and windows they use, and makes the Dock swipe a client of the display link.
// Main thread, once, before start-up.
void installActions();

}  // namespace nv::app
