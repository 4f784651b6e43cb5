#include "engine/delivered_input.h"

#include <memory>

#include "actions/keystrokes.h"
#include "base/own_event_marker.h"
#include "engine/press_ledger.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::engine {

namespace events = platform::events;

namespace {

constexpr std::uint64_t kModifierFlags = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;
// The sender of the program's release of a user's press, with the ledger's stamp of the press it
// was posted for in the low bits. A gate hands it on as an ordinary own event.
constexpr std::int64_t kReleaseOfUserPress = 0x4E56'5245'4C00'0000;
constexpr std::int64_t kReleaseStampBits = 0xFFFFFF;

struct Delivered {
  events::EventTapRef tap;
  std::shared_ptr<events::RunLoopSource> source;
  // Ahead of the watch: drop the program's release of a user's press that the user's own release
  // got to first. Two, each deciding alike: the system stops waiting for a callback now and then,
  // however short, and lets the event go on as it came, to the next.
  struct Gate {
    events::EventTapRef tap;
    std::shared_ptr<events::RunLoopSource> source;
  };
  Gate gates[2];
  // The user's button presses and keys, each by its number.
  PressLedger presses;
  PressLedger keys;
  std::uint64_t modifiers = 0;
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

bool isButtonUp(events::EventType type) {
  return type == events::type::kLeftMouseUp || type == events::type::kRightMouseUp ||
         type == events::type::kOtherMouseUp;
}

bool isReleaseOfUserPress(events::EventType type, const events::Event& e) {
  return isButtonUp(type) && (e.integerValueField(events::field::kSender) & ~kReleaseStampBits) == kReleaseOfUserPress;
}

// Decides a release of a user's press as it reaches the applications, in stream order. The
// program's goes on only while the press it was posted for is still down there: the user's
// release may have come first (it is never held back for the program's) and a new press after
// it; either makes the program's release one too many. The user's goes on unless the program's
// got there first: it passed a tap of the program's that was off.
events::TapResult gate(events::TapProxy, events::EventType type, events::Event& e) {
  auto& d = delivered();
  if (type == events::type::kTapDisabledByTimeout || type == events::type::kTapDisabledByUserInput) {
    for (auto& g : d.gates)
      if (g.tap && g.tap->isValid()) g.tap->enable(true);
    return events::TapResult::pass();
  }
  const auto b = buttonOf(type, e);
  if (!isReleaseOfUserPress(type, e)) {
    if (actions::isOwnEvent(e) || d.presses.passUserRelease(b)) return events::TapResult::pass();
    return events::TapResult::swallow();
  }
  const auto stamp = static_cast<std::uint32_t>(e.integerValueField(events::field::kSender) & kReleaseStampBits);
  if (!d.presses.passProgramRelease(b, stamp)) return events::TapResult::swallow();
  d.presses.gateLetProgramReleaseOn(b);
  e.setIntegerValueField(events::field::kSender, ownEventMarker);
  return events::TapResult::pass();
}

events::TapResult watch(events::TapProxy, events::EventType type, events::Event& e) {
  auto& d = delivered();
  if (type == events::type::kTapDisabledByTimeout || type == events::type::kTapDisabledByUserInput) {
    // The system switches off every tap when it stalls; this one must keep watching. What went
    // past it meanwhile is not known.
    if (d.tap) d.tap->enable(true);
    d.presses.watchWasOff();
    return events::TapResult::pass();
  }
  // A gate the system switched off is back for the next event, not only once its notice came.
  for (auto& g : d.gates)
    if (g.tap && g.tap->isValid() && !g.tap->isEnabled()) g.tap->enable(true);
  // The modifiers the applications hold are those of the last flags change they got, whoever
  // made it: the program's own releases count as much as the user's.
  if (type == events::type::kFlagsChanged) {
    d.modifiers = e.flags() & kModifierFlags;
    return events::TapResult::pass();
  }
  // The program's release of a user's press, let go by a gate (or past both while they were off):
  // the press is released.
  const bool passedGate = d.presses.takeGateRelease(isButtonUp(type), buttonOf(type, e));
  if (isReleaseOfUserPress(type, e) || (passedGate && actions::isOwnEvent(e))) {
    d.presses.programReleaseReached(buttonOf(type, e));
    return events::TapResult::pass();
  }
  if (actions::isOwnEvent(e)) {
    if (type == events::type::kLeftMouseDown || type == events::type::kRightMouseDown ||
        type == events::type::kOtherMouseDown)
      d.presses.ownPressReached(buttonOf(type, e));
    // A release of no press of the program's own is its release of the user's press.
    if (isButtonUp(type)) d.presses.ownReleaseReached(buttonOf(type, e));
    return events::TapResult::pass();
  }
  switch (type) {
    case events::type::kLeftMouseDown:
    case events::type::kRightMouseDown:
    case events::type::kOtherMouseDown: d.presses.userPressReached(buttonOf(type, e)); break;
    case events::type::kLeftMouseUp:
    case events::type::kRightMouseUp:
    case events::type::kOtherMouseUp: d.presses.userReleaseReached(buttonOf(type, e)); break;
    case events::type::kKeyDown:
      d.keys.userPressReached(static_cast<std::uint16_t>(e.integerValueField(events::field::kKeyboardKeycode)));
      break;
    case events::type::kKeyUp:
      d.keys.userReleaseReached(static_cast<std::uint16_t>(e.integerValueField(events::field::kKeyboardKeycode)));
      break;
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
  if (deliveredInputWatched()) return;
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
  // Ahead of the watch and behind the program's other taps: the program's releases of the user's
  // presses are posted here, so that no switched-off tap of the program's stands in their way.
  for (auto& g : d.gates) {
    g.tap = events::createTap(events::TapLocation::AnnotatedSession, events::TapPlacement::HeadInsert,
                              events::TapOptions::Default,
                              maskBit(t::kLeftMouseUp) | maskBit(t::kRightMouseUp) | maskBit(t::kOtherMouseUp), gate);
    if (!g.tap) return;
    g.source = g.tap->runLoopSource();
    g.source->addToMainLoop();
  }
}

bool deliveredInputWatched() {
  const auto& d = delivered();
  if (!d.tap || !d.tap->isValid() || !d.source || !d.source->isInMainLoop()) return false;
  for (const auto& g : d.gates)
    if (!g.tap || !g.tap->isValid() || !g.source || !g.source->isInMainLoop()) return false;
  return true;
}
bool buttonDownAtApplications(std::uint64_t button) { return delivered().presses.downAtApplications(button); }
void buttonPressDecided(std::uint64_t button, bool letOn) { delivered().presses.tapSawPress(button, letOn); }
void buttonReleaseSeen(std::uint64_t button) { delivered().presses.tapSawRelease(button); }
bool buttonReleaseGoesOn(std::uint64_t button) {
  return delivered().presses.releaseGoesOn(button, deliveredInputWatched());
}
bool buttonPressReachedApplications(std::uint64_t button) {
  return delivered().presses.pressReached(button, deliveredInputWatched());
}
void keyPressDecided(std::uint16_t key, bool letOn) { delivered().keys.tapSawPress(key, letOn); }
void keyReleaseSeen(std::uint16_t key) { delivered().keys.tapSawRelease(key); }
bool keyReleaseGoesOn(std::uint16_t key) { return delivered().keys.releaseGoesOn(key, deliveredInputWatched()); }
bool keyPressesSwallowedHeld() { return delivered().keys.anySwallowedHeld(); }
bool keyDownAtApplications(std::uint16_t key) { return delivered().keys.downAtApplications(key); }
std::uint64_t modifiersAtApplications() { return delivered().modifiers; }
bool ownButtonDownAtApplications(std::uint64_t button) { return delivered().presses.ownDownAtApplications(button); }
bool inFlightToApplications(InFlight what, std::uint64_t button) { return delivered().presses.inFlight(what, button); }

std::uint32_t beginInFlight(InFlight what, std::uint64_t button) { return delivered().presses.posted(what, button); }

void endInFlight(InFlight what, std::uint64_t button, std::uint32_t stamp) {
  // Queued behind what was posted: it runs once that went through (or was dropped).
  platform::mainLoop().post([what, button, stamp] { delivered().presses.settled(what, button, stamp); });
}

void postInFlight(InFlight what, std::uint64_t button, const std::function<void(std::uint32_t stamp)>& post) {
  const std::uint32_t stamp = beginInFlight(what, button);
  post(stamp);
  endInFlight(what, button, stamp);
}

void forgetInFlight(InFlight what) { delivered().presses.forgetInFlight(what); }

void postReleaseOfDeliveredButton(std::uint64_t button) {
  auto up = events::Event::mouse(events::SourceState::HidSystem, upTypeOf(button), events::cursorLocation(),
                                 static_cast<std::int64_t>(button));
  up.setFlags(0);
  postInFlight(InFlight::ProgramRelease, button, [&up](std::uint32_t stamp) {
    if (deliveredInputWatched()) {
      up.setIntegerValueField(events::field::kSender, kReleaseOfUserPress | (stamp & kReleaseStampBits));
      events::post(events::TapLocation::AnnotatedSession, up);
    } else {
      actions::postOwnEvent(up);
    }
  });
}

void releaseDeliveredInput() {
  auto& d = delivered();
  // Not those whose release the program posted already: on its way, or gone past the watch.
  for (auto b : d.presses.takeUnreleasedPresses()) {
    auto up = events::Event::mouse(events::SourceState::HidSystem, upTypeOf(b), events::cursorLocation(),
                                   static_cast<std::int64_t>(b));
    up.setFlags(0);
    actions::postOwnEvent(up);
  }
  for (auto k : d.keys.takeUnreleasedPresses()) {
    auto up = events::Event::keyboard(events::SourceState::HidSystem, static_cast<std::uint16_t>(k), false);
    up.setFlags(0);
    actions::postOwnEvent(up);
  }
  if (d.modifiers != 0) {
    auto e = events::Event::keyboard(events::SourceState::HidSystem, actions::modifierKeyCode(d.modifiers), false);
    e.setType(events::type::kFlagsChanged);
    e.setFlags(events::flag::kNonCoalesced);
    actions::postOwnEvent(e);
  }
  d.modifiers = 0;
}

void resetDeliveredInput() {
  auto& d = delivered();
  if (d.source) d.source->removeFromMainLoop();
  if (d.tap) d.tap->invalidate();
  for (auto& g : d.gates) {
    if (g.source) g.source->removeFromMainLoop();
    if (g.tap) g.tap->invalidate();
  }
  d = Delivered{};
}

}  // namespace nv::engine
