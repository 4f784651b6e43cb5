#pragma once

// Wiring of the input engine into the program: the scroll tap's handler and the display
// services. Main thread.

namespace nv::engine {

// Installs the engine's handlers on the application's taps (the caller passes the setters).
// Back to the state at start of every engine component (tests).
void resetEngine();

}  // namespace nv::engine
