#pragma once

namespace nv::app {

// Puts the input engine in place: its tap handlers on the application's taps, its display entry
// points in the shell services, and the one interface of what it needs of the program
// (engine::Program), installed here and nowhere else. Main thread, before finishLaunching.
void installEngine();

}  // namespace nv::app
