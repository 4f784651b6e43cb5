#pragma once

namespace nv::app {

// For tests that drive the program from outside: with NIMBREVAXON_UI_MAP=1 in the environment,
// run/ui-map.jsonl lists the program's visible windows, its named widgets and the tab buttons
// with their frames in screen pixels and their top-level's X window, rewritten (atomically)
// whenever the picture changes, led by an echo of run/ui-map-sync (how a driver learns that the
// input it sent has been handled), then {"kind":"state","name":"atRest"} once start-up's work
// beside the main loop is over (startupAtRest). Tests find what to click in it; without the variable nothing
// is written or read.
void startUiMapIfAsked();

}  // namespace nv::app
