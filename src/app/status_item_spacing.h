#pragma once

namespace nv::app {

// Spacing 6 and selection padding 3 for the status items when the extra switch "tightenIcon" is
// on; nothing otherwise (its preferences are removed only by the Setting tab).
inline constexpr long kTightStatusItemSpacing = 6;
inline constexpr long kTightStatusItemSelectionPadding = 3;

// Main thread: reads "tightenIcon" and writes the preferences when it is on (at quit).
void applyStatusItemSpacing();

// Any thread: the same with the switch read beforehand on the main thread. The start-up block
// on the background queue uses this one, since the settings stores belong to the main thread.
void applyStatusItemSpacing(bool tightenIcon);

}  // namespace nv::app
