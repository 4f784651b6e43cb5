#pragma once

namespace nv::app {

// Puts the key-binding tap, the settings window's input monitors, the pointer-acceleration
// override and the report-rate meter in place: their handlers on the application's taps, the
// key-recording tap following the highlights, and their entry points in the shell services and
// window hooks.
// Main thread, before finishLaunching.
void installKeysAndMonitors();

// The report-rate meter's input: a new HID manager of generic-desktop mice at each start, whose
// input values are the meter's samples (at the main loop's time); closed and dropped at stop.
void installReportRateSource();

}  // namespace nv::app
