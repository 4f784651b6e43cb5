#pragma once
#include <cstdint>

#include "platform/events/event.h"
#include "platform/events/event_tap.h"

// Synthetic key presses, posted to the session the way a person types them: the modifier key
// down, the key down and up, the modifier key up, queued together in that order. Main thread.

namespace nv::actions {

// The one modifier key that stands for a set of flags: Control 59, Shift 56, Command 55, Option
// 58, Fn 63, Caps Lock 57, in that order of precedence; none of them 55.
std::uint16_t modifierKeyCode(std::uint64_t flags);

// The whole combination. A modifier key goes down only when mods (not extraFlags) holds one.
void postKeyCombo(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise);
// The press: the modifier key (when mods holds one), then the key.
void postKeyDown(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise);
// The release: the key, then the modifier key of mods alone (when any).
void postKeyUp(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode);
// Posts the event again as a key up with flags | extraFlags.
void repostAsKeyUp(platform::events::Event event, std::uint64_t flags, std::uint64_t extraFlags);
// The combination the system assigned to a symbolic hot key. A hot key that is switched off is
// switched on for the combination and off again after its last step.
void postSymbolicHotKey(std::int32_t hotKeyId, bool raise);
// A modifier release for the flags (flags-changed, no modifier held).
void releaseModifiers(std::uint64_t flags);

// The program's own clicks and keys carry the own-event marker in their sender field, so that its
// taps pass them unchanged: no binding applies to the program's output, and no tap needs to be
// switched off while it posts. Scroll events are left alone (there the marker means a diverted
// device control).
void markOwnEvent(platform::events::Event& event);
bool isOwnEvent(const platform::events::Event& event);
// Marks (clicks and keys) and posts to the session.
void postOwnEvent(platform::events::Event event);

}  // namespace nv::actions
