#pragma once

namespace nv::app {

// Puts the held-button engine's handlers on the button, drag and move taps. Main thread, before
// the taps start.
void installHeldButtonEngine();

}  // namespace nv::app
