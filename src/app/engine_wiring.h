#pragma once

namespace nv::app {

// Puts the input engine in place: its tap handlers on the application's taps, its display entry
// points in the shell services, and the one table of what it needs of the program
// (engine::programHooks), filled here and nowhere else. Main thread, before finishLaunching.
void installEngine();

// The program's side of the engine's table: the executor (the binding's command text turned
// into the executor's text here, "" none), posting, the taps, the settings window, the mice.
void installProgramHooks();

}  // namespace nv::app
