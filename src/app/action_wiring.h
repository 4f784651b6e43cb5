#pragma once

namespace nv::app {

// Hands the actions the taps and windows they use, and makes the Dock swipe a client of the
// display link. Main thread, once, before start-up.
void installActions();

// Ends every held button (their releases posted), then the held press and the modifiers the
// program set, so nothing stays down system-wide (sleep, quit).
void releaseHeldInput();

}  // namespace nv::app
