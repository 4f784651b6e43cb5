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

constexpr std::uint64_t kAnyModifier = 0x10000;
constexpr std::uint64_t kNoModifierHeld = 0x100;

void postToSession(const ev::Event& e) { postOwnEvent(e); }

void later(std::function<void()> fn) { platform::mainLoop().post(std::move(fn)); }

// The whole combination; done runs after its last step.
void postKeyComboThen(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise,
                      std::function<void()> done) {
  if (raise) raiseFocusedWindow();
  const std::uint64_t f = mods | extraFlags;
  if (mods >= kAnyModifier) {
    auto e = std::make_shared<ev::Event>(ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(f), false));
    e->setType(ev::type::kFlagsChanged);
    e->setFlags(f);
    postToSession(*e);
    later([e, f, keyCode, done = std::move(done)]() mutable {
      e->setIntegerValueField(ev::field::kKeyboardKeycode, keyCode);
      e->setType(ev::type::kKeyDown);
      e->setFlags(f);
      postToSession(*e);
      later([e, f, done = std::move(done)]() mutable {
        e->setType(ev::type::kKeyUp);
        e->setFlags(f);
        postToSession(*e);
        later([e, f, done = std::move(done)] {
          e->setIntegerValueField(ev::field::kKeyboardKeycode, modifierKeyCode(f));
          e->setType(ev::type::kFlagsChanged);
          e->setFlags(kNoModifierHeld);
          postToSession(*e);
          if (done) done();
        });
      });
    });
    return;
  }
  auto e = std::make_shared<ev::Event>(ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, true));
  e->setFlags(f);
  postToSession(*e);
  later([e, done = std::move(done)] {
    e->setType(ev::type::kKeyUp);
    postToSession(*e);
    if (done) done();
  });
}

}  // namespace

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

void postKeyDown(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode, bool raise) {
  if (raise) raiseFocusedWindow();
  const std::uint64_t f = mods | extraFlags;
  if (mods < kAnyModifier) {
    auto e = ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, true);
    e.setFlags(f);
    postToSession(e);
    return;
  }
  auto e = std::make_shared<ev::Event>(ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(f), false));
  e->setType(ev::type::kFlagsChanged);
  e->setFlags(f);
  postToSession(*e);
  later([e, f, keyCode] {
    e->setIntegerValueField(ev::field::kKeyboardKeycode, keyCode);
    e->setType(ev::type::kKeyDown);
    e->setFlags(f);
    postToSession(*e);
  });
}

void postKeyUp(std::uint64_t mods, std::uint64_t extraFlags, std::uint16_t keyCode) {
  auto e = std::make_shared<ev::Event>(ev::Event::keyboard(ev::SourceState::HidSystem, keyCode, false));
  e->setFlags(mods | extraFlags);
  postToSession(*e);
  if (mods < kAnyModifier) return;
  later([e, mods] {
    e->setIntegerValueField(ev::field::kKeyboardKeycode, modifierKeyCode(mods));
    e->setType(ev::type::kFlagsChanged);
    e->setFlags(kNoModifierHeld);
    postToSession(*e);
  });
}

void repostAsKeyUp(ev::Event event, std::uint64_t flags, std::uint64_t extraFlags) {
  event.setType(ev::type::kKeyUp);
  event.setFlags(flags | extraFlags);
  postToSession(event);
}

void postSymbolicHotKey(std::int32_t hotKeyId, bool raise) {
  namespace hk = platform::hotkeys;
  auto value = hk::symbolicHotKeyValue(hotKeyId);
  if (!value) return;
  if (hk::isSymbolicHotKeyEnabled(hotKeyId)) {
    postKeyCombo(value->modifiers, 0, value->keyCode, raise);
    return;
  }
  // Switched off only once the last key event has gone through, or the combination would
  // never fire.
  hk::setSymbolicHotKeyEnabled(hotKeyId, true);
  postKeyComboThen(value->modifiers, 0, value->keyCode, raise,
                   [hotKeyId] { later([hotKeyId] { hk::setSymbolicHotKeyEnabled(hotKeyId, false); }); });
}

void releaseModifiers(std::uint64_t flags) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(flags), false);
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(kNoModifierHeld);
  postToSession(e);
}

namespace {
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

bool isOwnEvent(const ev::Event& event) {
  return clickOrKey(event.type()) && event.integerValueField(ev::field::kSender) == ownEventMarker;
}

void postOwnEvent(ev::Event event) {
  markOwnEvent(event);
  ev::post(ev::TapLocation::Session, event);
}

}  // namespace nv::actions
