#pragma once
#include <functional>

#include "engine/engine_taps.h"
#include "platform/events/event_tap.h"

namespace nv::app {

// One tap and its run-loop source; both empty when the tap could not be created.
struct TapPair {
  platform::events::EventTapRef tap;
  platform::events::RunLoopSourceRef source;
};

// The fifteen taps through which the program sees events, named as the engine names them. Each
// is created disabled on first use.
using TapId = engine::EngineTap;
inline constexpr int kTapCount = 15;

platform::events::EventMask tapMask(TapId id);
const char* tapName(TapId id);
// The pair, created on first use.
TapPair& tapPair(TapId id);

// Switches a pair on: enables the tap and adds its source to the main loop once. Idempotent;
// an empty pair is ignored.
void updateEventTap(TapPair& pair);
// Switches a pair off: removes its source if present, then disables the tap.
void disableEventTap(TapPair& pair);
inline void updateEventTap(TapId id) { updateEventTap(tapPair(id)); }
inline void disableEventTap(TapId id) { disableEventTap(tapPair(id)); }

// A session tap, tail-appended, active filter, created disabled with its source; an empty pair
// when the system refuses (no accessibility trust).
TapPair createEventTap(platform::events::EventMask mask, platform::events::TapCallback callback);

// The input engine's handler of one tap. Until the engine installs one, a stand-in passes every
// event unchanged, and the live taps switch themselves back on after a time-out.
using TapHandler = platform::events::TapCallback;
void setTapHandler(TapId id, TapHandler handler);

// Forgets the pairs and handlers (tests: each case has its own event stream).
void resetEventTaps();

}  // namespace nv::app
