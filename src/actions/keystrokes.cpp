/*
 * Builds synthetic key events (combinations, separate downs and ups, symbolic hot keys and
 * modifier releases) and posts them through postOwnEvent. That function stamps click, key and
 * flags-changed events with ownEventMarker, and isOwnEvent recognises the stamp. Modifier values
 * at or above kAnyModifier wrap the key in flags-changed events that set and then release the
 * modifier state. Follow-up work such as switching a hot key off again goes through the main loop,
 * so it runs after the events already queued.
 */
#include "actions/keystrokes.h"

#include <functional>
#include <memory>

#include "actions/pointer_target.h"
#include "base/own_event_marker.h"
#include "platform/hotkeys/symbolic_hotkeys.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {

// Modifier values at or above this get the flags-changed wrap; lower values send the key with its
// flags alone.
constexpr std::uint64_t kAnyModifier = 0x10000;
// The flags that every modifier release carries.
constexpr std::uint64_t kNoModifierHeld = 0x100;

void postToSession(const ev::Event& e) { postOwnEvent(e); }

// Runs fn on a later turn of the main loop, not inside the current call.
void later(std::function<void()> fn) { platform::mainLoop().post(std::move(fn)); }

// The whole combination, queued at once and in order, so that two combinations never interleave
// (a key down of one between the down and up of the other); done runs once it went through.
void postKeyComboThen(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise,
                      std::function<void()> done) {
  if (raise) raiseFocusedWindow();
  const std::uint64_t f = mods | extraFlags;
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, true);
  e.setFlags(f);
  // Order: flags-changed with f, key down, key up, then the same flags event again with
  // kNoModifierHeld.
  if (mods >= kAnyModifier) {
    auto flags = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(f), false);
    flags.setType(ev::type::kFlagsChanged);
    flags.setFlags(f);
    postToSession(flags);
    postToSession(e);
    e.setType(ev::type::kKeyUp);
    postToSession(e);
    flags.setFlags(kNoModifierHeld);
    postToSession(flags);
  } else {
    postToSession(e);
    e.setType(ev::type::kKeyUp);
    postToSession(e);
  }
  // done is queued behind the events posted above.
  if (done) later(std::move(done));
}

}  // namespace

// The first match wins in the order Control, Shift, Command, Alternate, SecondaryFn, AlphaShift.
// For example, Control plus Command gives 59, and no flag at all gives 55, the same as Command.
std::uint16_t modifierKeyCode(std::uint64_t flags) {
  if (flags & ev::flag::kControl) return 59;
  if (flags & ev::flag::kShift) return 56;
  if (flags & ev::flag::kCommand) return 55;
  if (flags & ev::flag::kAlternate) return 58;
  if (flags & ev::flag::kSecondaryFn) return 63;
  if (flags & ev::flag::kAlphaShift) return 57;
  return 55;
}

void postKeyCombo(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise) {
  postKeyComboThen(mods, extraFlags, keyCode, raise, nullptr);
}

// With modifiers, one event is reused: first posted as flags-changed, then given the key code and
// posted as key down, so both carry the flags f.
void postKeyDown(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise) {
  if (raise) raiseFocusedWindow();
  const std::uint64_t f = mods | extraFlags;
  if (mods < kAnyModifier) {
    auto e = ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, true);
    e.setFlags(f);
    postToSession(e);
    return;
  }
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(f), false);
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(f);
  postToSession(e);
  e.setIntegerValueField(ev::field::kKeyboardKeycode, keyCode);
  e.setType(ev::type::kKeyDown);
  postToSession(e);
}

// Without modifiers only the key up is posted. Otherwise the same event is reused as a
// flags-changed release, keyed by mods alone.
void postKeyUp(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, false);
  e.setFlags(mods | extraFlags);
  postToSession(e);
  if (mods < kAnyModifier) return;
  e.setIntegerValueField(ev::field::kKeyboardKeycode, modifierKeyCode(mods));
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(kNoModifierHeld);
  postToSession(e);
}

// Keeps the event's other fields and changes only its type and flags before posting.
void repostAsKeyUp(ev::Event event, std::uint64_t flags, std::uint64_t extraFlags) {
  event.setType(ev::type::kKeyUp);
  event.setFlags(flags | extraFlags);
  postToSession(event);
}

void postSymbolicHotKey(std::int32_t hotKeyId, bool raise) {
  namespace hk = platform::hotkeys;
  auto value = hk::symbolicHotKeyValue(hotKeyId);
  // An identifier with no stored value posts nothing.
  if (!value) return;
  if (hk::isSymbolicHotKeyEnabled(hotKeyId)) {
    postKeyCombo(value->modifiers, 0, value->keyCode, raise);
    return;
  }
  // Switched off only once the last key event has gone through, or the combination would
  // never fire.
  hk::setSymbolicHotKeyEnabled(hotKeyId, true);
  // done queues another later() call, so the hot key is switched off two main-loop turns after the
  // combination was queued.
  postKeyComboThen(value->modifiers, 0, value->keyCode, raise,
                   [hotKeyId] { later([hotKeyId] { hk::setSymbolicHotKeyEnabled(hotKeyId, false); }); });
}

// Posts only the release, never the press; the key code comes from the flags given.
void releaseModifiers(std::uint64_t flags) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(flags), false);
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(kNoModifierHeld);
  postToSession(e);
}

namespace {
// Only these types carry the marker; moves, drags and scrolls are never stamped.
bool clickOrKey(ev::EventType t) {
  switch (t) {
    case ev::type::kLeftMouseDown: case ev::type::kLeftMouseUp: case ev::type::kRightMouseDown:
    case ev::type::kRightMouseUp: case ev::type::kOtherMouseDown: case ev::type::kOtherMouseUp:
    case ev::type::kKeyDown: case ev::type::kKeyUp: case ev::type::kFlagsChanged:
      return true;
    default:
      return false;
  }
}
}  // namespace

void markOwnEvent(ev::Event& event) {
  if (clickOrKey(event.type())) event.setIntegerValueField(ev::field::kSender, ownEventMarker);
}

// Both the type and the sender field must match, so a stamped field on another event type does not
// count.
bool isOwnEvent(const ev::Event& event) {
  return clickOrKey(event.type()) && event.integerValueField(ev::field::kSender) == ownEventMarker;
}

// Every event is stamped and then posted at the session tap location.
void postOwnEvent(ev::Event event) {
  markOwnEvent(event);
  ev::post(ev::TapLocation::Session, event);
}

}  // namespace nv::actions
