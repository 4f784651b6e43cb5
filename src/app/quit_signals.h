#pragma once
#include <functional>

namespace nv::app {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts later. Call first
// thing in main, before any library starts a thread that would otherwise take the default
// action (death without the quit path).
void blockQuitSignals();

// Routes SIGINT and SIGTERM to onQuit on the main loop (through a signalfd, so the handler runs
// as ordinary main-loop work rather than in signal context).
void installQuitSignals(std::function<void()> onQuit);

}  // namespace nv::app
