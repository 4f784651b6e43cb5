#pragma once

// Refreshes the shared Shortcuts names without holding up the main loop, which also serves the
// event taps (a stall there freezes every pointer on the desktop): the tool runs on the global
// queue, and its names are published on the main loop when they arrive within the time-out. A
// tool that is missing, or that has not answered by then, leaves the previous list.

namespace nv::ui {

inline constexpr double kShortcutNamesTimeout = 2.0;

void reloadShortcutNamesAsync(double timeout = kShortcutNamesTimeout);

}  // namespace nv::ui
