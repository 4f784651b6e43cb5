#include "engine/delivered_input.h"

#include <map>
#include <memory>
#include <set>

#include "actions/keystrokes.h"
#include "engine/key_monitor.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::engine {

namespace events = platform::events;

namespace {

constexpr std::uint64_t kModifierFlags = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;

struct Delivered {
  events::EventTapRef tap;
  std::shared_ptr<events::RunLoopSource> source;
  std::set<std::uint64_t> buttons;
  // The program's own button presses at the applications (replayed clicks, synthetic presses).
  std::set<std::uint64_t> ownButtons;
  std::set<std::uint16_t> keys;
  std::uint64_t modifiers = 0;
  // The program's releases of the user's presses still on their way, by button.
  std::map<std::uint64_t, int> releasesInFlight;
};
Delivered& delivered() {
  static Delivered* d = new Delivered();
  return *d;
}

std::uint64_t buttonOf(events::EventType type, const events::Event& e) {
  if (type == events::type::kLeftMouseDown || type == events::type::kLeftMouseUp) return 0;
  if (type == events::type::kRightMouseDown || type == events::type::kRightMouseUp) return 1;
  const auto b = e.integerValueField(events::field::kButtonNumber);
  return b < 0 ? 0 : static_cast<std::uint64_t>(b);
}

events::TapResult watch(events::TapProxy, events::EventType type, events::Event& e) {
  auto& d = delivered();
  if (type == events::type::kTapDisabledByTimeout || type == events::type::kTapDisabledByUserInput) {
    // The system switches off every tap when it stalls; this one must keep watching.
    if (d.tap) d.tap->enable(true);
    return events::TapResult::pass();
  }
  // The modifiers the applications hold are those of the last flags change they got, whoever
  // made it: the program's own releases count as much as the user's.
  if (type == events::type::kFlagsChanged) {
    d.modifiers = e.flags() & kModifierFlags;
    return events::TapResult::pass();
  }
  if (actions::isOwnEvent(e)) {
    if (type == events::type::kLeftMouseDown || type == events::type::kRightMouseDown ||
        type == events::type::kOtherMouseDown)
      d.ownButtons.insert(buttonOf(type, e));
    // A release of no press of the program's own is its release of the user's press.
    if (type == events::type::kLeftMouseUp || type == events::type::kRightMouseUp ||
        type == events::type::kOtherMouseUp) {
      if (!d.ownButtons.erase(buttonOf(type, e))) d.buttons.erase(buttonOf(type, e));
    }
    return events::TapResult::pass();
  }
  switch (type) {
    case events::type::kLeftMouseDown:
    case events::type::kRightMouseDown:
    case events::type::kOtherMouseDown: d.buttons.insert(buttonOf(type, e)); break;
    case events::type::kLeftMouseUp:
    case events::type::kRightMouseUp:
    case events::type::kOtherMouseUp: d.buttons.erase(buttonOf(type, e)); break;
    case events::type::kKeyDown:
      d.keys.insert(static_cast<std::uint16_t>(e.integerValueField(events::field::kKeyboardKeycode)));
      break;
    case events::type::kKeyUp: {
      const auto key = static_cast<std::uint16_t>(e.integerValueField(events::field::kKeyboardKeycode));
      d.keys.erase(key);
      // Seen here, it went past the recording tap, which must not wait for it.
      keyReleaseReachedApplications(key);
      break;
    }
    default: break;
  }
  return events::TapResult::pass();
}

events::EventType upTypeOf(std::uint64_t button) {
  return button == 0 ? events::type::kLeftMouseUp
                     : button == 1 ? events::type::kRightMouseUp : events::type::kOtherMouseUp;
}

}  // namespace

void watchDeliveredInput() {
  auto& d = delivered();
  if (d.tap && d.tap->isValid() && d.source && d.source->isInMainLoop()) return;
  using events::maskBit;
  namespace t = events::type;
  const events::EventMask mask = maskBit(t::kLeftMouseDown) | maskBit(t::kLeftMouseUp) | maskBit(t::kRightMouseDown) |
                                 maskBit(t::kRightMouseUp) | maskBit(t::kOtherMouseDown) |
                                 maskBit(t::kOtherMouseUp) | maskBit(t::kKeyDown) | maskBit(t::kKeyUp) |
                                 maskBit(t::kFlagsChanged);
  // Behind every session tap: it sees what the program's taps let go on.
  d.tap = events::createTap(events::TapLocation::AnnotatedSession, events::TapPlacement::TailAppend,
                            events::TapOptions::ListenOnly, mask, watch);
  if (!d.tap) return;
  d.source = d.tap->runLoopSource();
  d.source->addToMainLoop();
}

bool deliveredInputWatched() {
  const auto& d = delivered();
  return d.tap && d.tap->isValid() && d.source && d.source->isInMainLoop();
}
bool buttonDownAtApplications(std::uint64_t button) {
  return delivered().buttons.count(button) != 0 && !releaseOfButtonInFlight(button);
}
bool keyDownAtApplications(std::uint16_t key) { return delivered().keys.count(key) != 0; }
std::uint64_t modifiersAtApplications() { return delivered().modifiers; }
bool ownButtonDownAtApplications(std::uint64_t button) { return delivered().ownButtons.count(button) != 0; }
bool releaseOfButtonInFlight(std::uint64_t button) { return delivered().releasesInFlight.count(button) != 0; }

bool ownReleaseUnpaired(std::uint64_t button) {
  const auto& d = delivered();
  return deliveredInputWatched() && releaseOfButtonInFlight(button) && !d.buttons.count(button) &&
         !d.ownButtons.count(button);
}

void postReleaseOfDeliveredButton(std::uint64_t button) {
  auto up = events::Event::mouse(events::SourceState::HidSystem, upTypeOf(button), events::cursorLocation(),
                                 static_cast<std::int64_t>(button));
  up.setFlags(0);
  actions::postOwnEvent(up);
  ++delivered().releasesInFlight[button];
  // Queued behind the release: it runs once the release went through (or was dropped).
  platform::mainLoop().post([button] {
    auto& inFlight = delivered().releasesInFlight;
    auto it = inFlight.find(button);
    if (it != inFlight.end() && --it->second <= 0) inFlight.erase(it);
  });
}

void releaseDeliveredInput() {
  auto& d = delivered();
  for (auto b : d.buttons) {
    // Its release is on its way already.
    if (releaseOfButtonInFlight(b)) continue;
    auto up = events::Event::mouse(events::SourceState::HidSystem, upTypeOf(b), events::cursorLocation(),
                                   static_cast<std::int64_t>(b));
    up.setFlags(0);
    actions::postOwnEvent(up);
  }
  for (auto k : d.keys) {
    auto up = events::Event::keyboard(events::SourceState::HidSystem, k, false);
    up.setFlags(0);
    actions::postOwnEvent(up);
  }
  if (d.modifiers != 0) {
    auto e = events::Event::keyboard(events::SourceState::HidSystem, actions::modifierKeyCode(d.modifiers), false);
    e.setType(events::type::kFlagsChanged);
    e.setFlags(events::flag::kNonCoalesced);
    actions::postOwnEvent(e);
  }
  d.buttons.clear();
  d.keys.clear();
  d.modifiers = 0;
}

void resetDeliveredInput() {
  auto& d = delivered();
  if (d.source) d.source->removeFromMainLoop();
  if (d.tap) d.tap->invalidate();
  d = Delivered{};
}

}  // namespace nv::engine
