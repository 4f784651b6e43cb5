#pragma once
#include <cstdint>
#include <string>

#include "engine/engine_taps.h"
#include "platform/events/event_tap.h"
#include "settings/bindings.h"

// The button half of the settings window's input monitor (Button tab shown): the live right- and
// other-button taps and the key tap are off, the monitor's own taps are on, and a press, long
// press, chord, move past the gesture threshold or a release of the pan chooser's button creates
// (when missing) and highlights the matching binding row of the edited entry instead of acting.
// Right- and other-button presses and releases are swallowed; left clicks and moves pass. The
// monitor keeps its records in the held-button list. Main thread.

namespace nv::engine {

void startButtonMonitor();
void stopButtonMonitor();
bool buttonMonitorRunning();

// A press of button with the masked modifier byte; a third button is ignored.
void monitorButtonDown(std::uint64_t button, std::uint64_t mod);
// The long-press timer of the record with that serial (nothing when the record is gone).
void monitorLongPressFired(std::uint64_t serial, std::uint64_t button, std::uint64_t mod);
// A release; nothing when the monitor did not see the press.
void monitorButtonUp(std::uint64_t button);
// The system switched one of the monitor's taps off (a time-out). While the monitor runs its
// button taps come back at once: a release whose press the monitor took must not pass a tap that
// is off and reach the applications without its press. A move tap comes back while a button is
// held (a release since then has switched it off for good).
void monitorTapTimedOut(EngineTap tap);

// Handlers of the monitor's taps and of the left-button tap while the monitor runs.
void monitorLeftButton(platform::events::Event& event, platform::events::EventType type);
platform::events::TapResult monitorRightButton(platform::events::EventType type, platform::events::Event& event);
platform::events::TapResult monitorOtherButton(platform::events::EventType type, platform::events::Event& event);
platform::events::TapResult monitorMouseMoved(platform::events::Event& event);

// The entry the binding editor edits ("" the global entry).
std::string monitorEditedEntry();
// The button chooser waits for a pan button (the highlighted button is 32).
bool panChooserWaiting();
// Highlights the binding row at that place (the caller has stored it).
void highlightBinding(std::uint64_t button, std::uint64_t mod, settings::ActGes ges, settings::ActDir dir);

// Back to the state at start (tests).
void resetButtonMonitor();

}  // namespace nv::engine
