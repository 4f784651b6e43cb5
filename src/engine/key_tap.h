#pragma once
#include <cstdint>
#include <map>

#include "actions/clicks.h"
#include "platform/events/event_tap.h"
#include "settings/bindings.h"

// The live key-binding tap: a key the current application's key map binds becomes a synthetic
// keystroke, an action or a held modifier click, and its real down and up are swallowed. It also
// keeps the held modifiers (the user's and the program's own), switches the pointer's modifier
// gain, releases a zoom latch held by a modifier and shows the caps-lock notice. Main thread.

namespace nv::engine {

// The key code of the flags-changed events the program posts itself to hold modifiers (the HID
// post connection's marker); no keyboard produces it.
inline constexpr std::uint16_t ownEventKeyCode = actions::ownKeyMarker;

// The tap's handler.
platform::events::TapResult keyBindingTap(platform::events::TapProxy proxy, platform::events::EventType type,
                                          platform::events::Event& event);

// The binding a key-down consumed, by key code; its key-up is handled by it.
const std::map<std::uint16_t, settings::BindAction>& pendingKeyUps();
// Posts the release of what every pressed bound key holds (its hot key, its click) and forgets
// them: at a time-out of the tap, at sleep and at quit. The keys' own releases, still to come, are
// swallowed (their presses were), by this tap or, while a monitor of the settings window has it
// off, by the recording tap.
void releaseHeldKeys();
// The tap is on again after it was off (a monitor of the settings window, a time-out): the
// program's own modifier changes that passed meanwhile went unseen, so what the program holds is
// taken from the connection that set it.
void followProgramModifiers();
// Flags of the latest flags-changed event from a keyboard, resp. posted by the program.
std::uint64_t physModFlags();
std::uint64_t virtModFlags();

// Shows the caps-lock notice: "capslock.fill" when on, else "capslock".
void showCapsLockNotice(bool on);

// Back to the state at start (tests).
void resetKeyTap();

}  // namespace nv::engine
