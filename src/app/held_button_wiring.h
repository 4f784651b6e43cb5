#pragma once

namespace nv::app {

// Puts the held-button engine in place: its handlers on the button, drag and move taps, and the
// executor, gestures, display link and taps behind its hooks. Main thread, before the taps start.
void installHeldButtonEngine();

}  // namespace nv::app
