#pragma once

namespace nv::app {

// Puts the key-binding tap, the settings window's input monitors, the pointer-acceleration
// override and the report-rate meter in place: their handlers on the application's taps, the
// hooks they call out through, and their entry points in the shell services and window hooks.
// Main thread, before finishLaunching.
void installKeysAndMonitors();

}  // namespace nv::app
