#pragma once
#include <functional>

namespace nv::app {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts later. The
// executable calls it before any library's constructor runs (a signal before then would take the
// default action, death without the quit path); a signal that comes meanwhile stays pending
// until installQuitSignals hands it to the quit path.
void blockQuitSignals();

// Routes SIGINT, SIGTERM and SIGHUP to onQuit on the main loop (through a signalfd, so the handler runs
// as ordinary main-loop work rather than in signal context).
void installQuitSignals(std::function<void()> onQuit);

}  // namespace nv::app
