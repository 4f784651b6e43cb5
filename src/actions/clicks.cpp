#include "actions/clicks.h"

#include "actions/action_hooks.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {

struct ButtonKind {
  ButtonTap tap;
  ev::EventType down, up;
  std::int32_t dragType;
  std::int64_t button;
};

ButtonKind buttonKind(std::uint32_t clickKind) {
  if (clickKind == 1) return {ButtonTap::left, ev::type::kLeftMouseDown, ev::type::kLeftMouseUp, ev::type::kLeftMouseDragged, 0};
  if (clickKind == 2)
    return {ButtonTap::right, ev::type::kRightMouseDown, ev::type::kRightMouseUp, ev::type::kRightMouseDragged, 1};
  return {ButtonTap::other, ev::type::kOtherMouseDown, ev::type::kOtherMouseUp, ev::type::kOtherMouseDragged,
          static_cast<std::int64_t>(clickKind) - 1};
}

ev::EventTapRef tapOf(ButtonTap t) {
  auto& hooks = actionHooks();
  return hooks.buttonTap ? hooks.buttonTap(t) : nullptr;
}

void postToSession(const ev::Event& e) { ev::post(ev::TapLocation::Session, e); }

void postModifierFlags(std::uint64_t flags) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, modifierKeyCode(flags), false);
  e.setType(ev::type::kFlagsChanged);
  e.setFlags(flags);
  postToSession(e);
}

struct ClickState {
  HeldClick held;
  // The modifier state the program set through the HID post connection (0: none).
  std::uint32_t programModifiers = 0;
  // The tap of the held press, switched on again when the press is given up.
  ButtonTap heldTap = ButtonTap::left;
};
ClickState& state() {
  static auto* s = new ClickState();
  return *s;
}

// One modifier-only event through the HID post connection; true when it was posted.
bool postGlobalModifiers(std::uint32_t flags) {
  auto handle = HIDPostManager::shared().systemHandle;
  if (handle == 0) return false;
  platform::hidpost::EventData data{};
  data[platform::hidpost::kKeyCodeOffset] = static_cast<std::uint8_t>(ownKeyMarker & 0xFF);
  data[platform::hidpost::kKeyCodeOffset + 1] = static_cast<std::uint8_t>(ownKeyMarker >> 8);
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
  const ev::Point location = ev::cursorLocation();
  if (phase < 2 && raise) raiseFocusedWindow();

  if (clickKind == 0) {
    std::uint32_t flags = 0;
    if (phase == 1) {
      if (mods == 0) return;
      flags = static_cast<std::uint32_t>(mods);
    } else if (phase != 2) {
      return;
    }
    if (postGlobalModifiers(flags)) state().programModifiers = flags;
    return;
  }

  const ButtonKind kind = buttonKind(clickKind);
  ev::EventTapRef tap = tapOf(kind.tap);
  if (tap) tap->enable(false);
  const std::uint64_t f = mods | extraFlags;

  if (phase == 1) {
    state().held = {kind.dragType, clickKind - 1u, f};
    state().heldTap = kind.tap;
    postModifierFlags(f);
    platform::mainLoop().post([kind, location, tap] {
      // The flags of the press as they are now: a release that came first leaves them empty.
      auto down = ev::Event::mouse(ev::SourceState::HidSystem, kind.down, location, kind.button);
      down.setFlags(state().held.flags);
      postToSession(down);
      platform::mainLoop().postAfter(0.01, [tap] {
        if (tap) tap->enable(true);
      });
    });
    return;
  }
  if (phase >= 2) {
    state().held = {};
    auto up = ev::Event::mouse(ev::SourceState::HidSystem, kind.up, location, kind.button);
    up.setFlags(f);
    postToSession(up);
    platform::mainLoop().post([f, tap] { releaseModsThenEnableTap(f, tap); });
    return;
  }
  postModifierFlags(f);
  platform::mainLoop().post([kind, location, f, tap] {
    auto e = ev::Event::mouse(ev::SourceState::HidSystem, kind.down, location, kind.button);
    e.setFlags(f);
    postToSession(e);
    e.setType(kind.up);
    postToSession(e);
    platform::mainLoop().post([f, tap] { releaseModsThenEnableTap(f, tap); });
  });
}

void postClickWithState(const std::shared_ptr<ev::Event>& event, std::int64_t clickState) {
  if (event) {
    event->setIntegerValueField(ev::field::kClickState, clickState);
    event->setType(ev::type::kLeftMouseDown);
    postToSession(*event);
    event->setType(ev::type::kLeftMouseUp);
    postToSession(*event);
  }
  if (auto tap = tapOf(ButtonTap::left)) tap->enable(true);
}

void postSecondAndThirdClick(const std::shared_ptr<ev::Event>& event) {
  if (!event) return;
  event->setIntegerValueField(ev::field::kClickState, 2);
  event->setType(ev::type::kLeftMouseDown);
  postToSession(*event);
  event->setType(ev::type::kLeftMouseUp);
  postToSession(*event);
  platform::mainLoop().postAfter(0.05, [event] { postClickWithState(event, 3); });
}

void releaseHeldClick() {
  auto& s = state();
  if (s.held.dragType != 0) {
    const HeldClick held = s.held;
    s.held = {};
    ev::EventType up = held.dragType == ev::type::kLeftMouseDragged    ? ev::type::kLeftMouseUp
                       : held.dragType == ev::type::kRightMouseDragged ? ev::type::kRightMouseUp
                                                                       : ev::type::kOtherMouseUp;
    auto e = ev::Event::mouse(ev::SourceState::HidSystem, up, ev::cursorLocation(), static_cast<std::int64_t>(held.button));
    e.setFlags(held.flags);
    postToSession(e);
    releaseModsThenEnableTap(held.flags, tapOf(s.heldTap));
  }
  clearProgramModifiers();
}

void clearProgramModifiers() {
  if (state().programModifiers == 0) return;
  if (postGlobalModifiers(0)) state().programModifiers = 0;
}

void resetClicks() {
  state() = ClickState{};
  managerSlot().reset();
}

}  // namespace nv::actions
