/*
 * Posts synthetic clicks, held presses and modifier-only changes, and keeps what the program holds
 * in one shared ClickState. postModClick picks the path from clickKind and phase. A phase-1 press
 * records a HeldClick, and a later release of the same button, or releaseHeldClick, posts its
 * button up and the modifier release. Modifier-only changes go through the HID post connection
 * that HIDPostManager opens on first use. The state they set is remembered so that
 * clearProgramModifiers can undo it. All events go out through postOwnEvent, so the program's own
 * taps recognise them.
 */
#include "actions/clicks.h"

#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {

// The down, up and drag event types of one button, and the button number the mouse events carry.
struct ButtonKind {
  ev::EventType down, up;
  std::int32_t dragType;
  std::int64_t button;
};

// Kind 1 is left (button 0), kind 2 is right (button 1), and any other kind is an "other" button
// numbered clickKind - 1, so kind 3 is button 2. Callers never pass kind 0.
ButtonKind buttonKind(std::uint32_t clickKind) {
  if (clickKind == 1) return {ev::type::kLeftMouseDown, ev::type::kLeftMouseUp, ev::type::kLeftMouseDragged, 0};
  if (clickKind == 2)
    return {ev::type::kRightMouseDown, ev::type::kRightMouseUp, ev::type::kRightMouseDragged, 1};
  return {ev::type::kOtherMouseDown, ev::type::kOtherMouseUp, ev::type::kOtherMouseDragged,
          static_cast<std::int64_t>(clickKind) - 1};
}

void postToSession(const ev::Event& e) { postOwnEvent(e); }

// Announces the modifier state in a flags-changed event before a click. Its key code is derived
// from the flags by modifierKeyCode.
void postModifierFlags(std::uint64_t flags) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(flags), false);
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(flags);
  postToSession(e);
}

// Both the held press and the modifier state the program set live here, so releaseHeldClick and
// resetClicks reach them through one object.
struct ClickState {
  HeldClick held;
  // The modifier state the program set through the HID post connection (0: none).
  std::uint32_t programModifiers = 0;
};
// Allocated once and never deleted, so it stays valid to the end of the process.
ClickState& state() {
  static auto* s = new ClickState();
  return *s;
}

// One modifier-only event through the HID post connection; true when it was posted.
bool postGlobalModifiers(std::uint32_t flags) {
  // A handle of 0 means the connection could not be opened. Nothing is posted then, and the caller
  // keeps its old state.
  auto handle = HIDPostManager::shared().systemHandle;
  if (handle == 0) return false;
  platform::hidpost::EventData data{};
  // The marker fills the two key-code bytes of the event data, low byte first.
  data[platform::hidpost::kKeyCodeOffset] = static_cast<std::uint8_t>(ownKeyMarker & 0xFF);
  data[platform::hidpost::kKeyCodeOffset + 1] = static_cast<std::uint8_t>(ownKeyMarker >> 8);
  // Only a result of 0 counts as posted.
  return platform::hidpost::postEvent(handle, ev::type::kFlagsChanged, {0, 0}, data, platform::hidpost::kEventDataVersion,
                                      flags, platform::hidpost::kSetGlobalEventFlags) == 0;
}

}  // namespace

HeldClick& heldClick() { return state().held; }

namespace {
std::unique_ptr<HIDPostManager>& managerSlot() {
  static auto* slot = new std::unique_ptr<HIDPostManager>();
  return *slot;
}
}  // namespace

// Opens the connection lazily. After resetClicks destroys the manager, the next call opens a new
// one.
HIDPostManager& HIDPostManager::shared() {
  auto& slot = managerSlot();
  if (!slot) slot = std::make_unique<HIDPostManager>();
  return *slot;
}
HIDPostManager::HIDPostManager() : systemHandle(platform::hidpost::openEventStatus()) {}
HIDPostManager::~HIDPostManager() {
  if (systemHandle != 0) platform::hidpost::closeConnection(systemHandle);
}

void postModClick(std::uint64_t mods, std::uint64_t extraFlags, std::uint32_t clickKind, std::uint64_t phase,
                  bool raise) {
  // The location is read once, so every event of this call lands at the same point.
  const ev::Point location = ev::cursorLocation();
  // A window is raised only for a click or a press, never for a release.
  if (phase < 2 && raise) raiseFocusedWindow();

  // Modifiers only: phase 1 sets mods, phase 2 clears them with flags 0, and phase 0 or 3 and up
  // do nothing. A phase-1 press with mods 0 is ignored as well.
  if (clickKind == 0) {
    std::uint32_t flags = 0;
    if (phase == 1) {
      if (mods == 0) return;
      flags = static_cast<std::uint32_t>(mods);
    } else if (phase != 2) {
      return;
    }
    // The remembered state changes only when the post went through, so a later clear still knows
    // what to undo.
    if (postGlobalModifiers(flags)) state().programModifiers = flags;
    return;
  }

  const ButtonKind kind = buttonKind(clickKind);
  // The binding's modifiers joined with the extra flags, e.g. mods Command and extraFlags Shift
  // give both.
  const std::uint64_t f = mods | extraFlags;
  // Everything is posted at once and in order: the stream keeps the order, and nothing is left
  // on the loop for a quit to lose. The program's own events pass its taps (they are marked).
  auto click = [&](ev::EventType type, std::uint64_t flags) {
    auto e = ev::Event::mouse(ev::SourceState::HidSystem, type, location, kind.button);
    e.setFlags(flags);
    postToSession(e);
  };
  if (phase == 1) {
    // A press still held from before ends first: every down gets its up.
    if (state().held.dragType != 0) releaseHeldClick();
    // The button is stored as clickKind - 1, the same number that the release test below and
    // releaseHeldClick use.
    state().held = {kind.dragType, clickKind - 1u, f, mods};
    postModifierFlags(f);
    click(kind.down, f);
    return;
  }
  if (phase >= 2) {
    // Only a press this program holds is released; there is nothing to end otherwise.
    if (state().held.dragType != kind.dragType || state().held.button != clickKind - 1u) return;
    // The state is copied and cleared before posting, so the held press cannot be released twice.
    const HeldClick held = state().held;
    state().held = {};
    click(kind.up, held.flags);
    // Only the binding's own modifiers are released; the extra flags belong to the user.
    releaseModifiers(held.mods);
    return;
  }
  // Phase 0: modifiers, down, up and modifier release, all posted in a row.
  postModifierFlags(f);
  click(kind.down, f);
  click(kind.up, f);
  releaseModifiers(mods);
}

// The same event object is reused: its click state and type are changed in place, then it is
// posted as down and then up. A null event does nothing.
void postClickWithState(const std::shared_ptr<ev::Event>& event, std::int64_t clickState) {
  if (event) {
    event->setIntegerValueField(ev::field::kClickState, clickState);
    event->setType(ev::type::kLeftMouseDown);
    postToSession(*event);
    event->setType(ev::type::kLeftMouseUp);
    postToSession(*event);
  }
}

void postSecondAndThirdClick(const std::shared_ptr<ev::Event>& event) {
  if (!event) return;
  event->setIntegerValueField(ev::field::kClickState, 2);
  event->setType(ev::type::kLeftMouseDown);
  postToSession(*event);
  event->setType(ev::type::kLeftMouseUp);
  postToSession(*event);
  // The callback holds its own shared_ptr, so the event outlives this call until the third click
  // is posted 0.05 s later.
  platform::mainLoop().postAfter(0.05, [event] { postClickWithState(event, 3); });
}

void releaseHeldClick() {
  auto& s = state();
  if (s.held.dragType != 0) {
    const HeldClick held = s.held;
    s.held = {};
    // The up type is derived from the stored drag type; any drag type other than left or right
    // gives an other-button up.
    ev::EventType up = held.dragType == ev::type::kLeftMouseDragged    ? ev::type::kLeftMouseUp
                       : held.dragType == ev::type::kRightMouseDragged ? ev::type::kRightMouseUp
                                                                       : ev::type::kOtherMouseUp;
    auto e = ev::Event::mouse(ev::SourceState::HidSystem, up, ev::cursorLocation(), static_cast<std::int64_t>(held.button));
    e.setFlags(held.flags);
    postToSession(e);
    releaseModifiers(held.mods);
  }
  // Runs whether or not a press was held, so a modifier-only state is cleared too.
  clearProgramModifiers();
}

std::uint32_t programModifierFlags() { return state().programModifiers; }

void clearProgramModifiers() {
  if (state().programModifiers == 0) return;
  // If the post fails, the state stays set and a later call tries again.
  if (postGlobalModifiers(0)) state().programModifiers = 0;
}

// Destroying the manager closes the connection; the next shared() call opens it again.
void resetClicks() {
  state() = ClickState{};
  managerSlot().reset();
}

}  // namespace nv::actions
