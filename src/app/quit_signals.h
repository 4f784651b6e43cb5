#pragma once
#include <functional>

namespace nv::app {

// Routes SIGINT and SIGTERM to onQuit on the main loop (through a signalfd, so the handler runs
// as ordinary main-loop work rather than in signal context).
void installQuitSignals(std::function<void()> onQuit);

}  // namespace nv::app
