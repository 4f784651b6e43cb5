#pragma once

namespace nv::app {

// Puts the input engine in place: its tap handlers on the application's taps and its display
// entry points in the shell services. Main thread, before finishLaunching.
void installEngine();

}  // namespace nv::app
