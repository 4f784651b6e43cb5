#pragma once
#include <cstdint>
#include <memory>

#include "platform/events/event.h"
#include "platform/hidpost/event_status.h"

// Synthetic clicks with modifiers held, presses held for dragging, modifier-only presses through
// the HID post connection, and the second and third clicks of double and triple clicks. Main
// thread.

namespace nv::actions {

// The key code of the flags-changed events the program posts through the HID post connection;
// the key tap tells its own modifier state by it. No keyboard produces it.
inline constexpr std::uint16_t ownKeyMarker = 0x6E76;

// The press a "Mod Clicks" binding holds: while dragType is not 0, pointer moves become drags of
// that button with these flags.
struct HeldClick {
  std::int32_t dragType = 0;
  std::uint64_t button = 0;
  std::uint64_t flags = 0;
  std::uint64_t mods = 0;  // the modifiers the binding itself holds (flags also has the user's)
  bool operator==(const HeldClick&) const = default;
};
HeldClick& heldClick();

// clickKind 0: modifiers only (phase 1 sets the system's modifier state to mods, phase 2 clears
// it); 1 left, 2 right, 3 and up the button clickKind - 1. Phase 0 clicks, 1 presses, 2 and up
// releases.
void postModClick(std::uint64_t mods, std::uint64_t extraFlags, std::uint32_t clickKind, std::uint64_t phase,
                  bool raise);
// Posts the event as a left down and up with that click state, then switches the left tap on.
void postClickWithState(const std::shared_ptr<platform::events::Event>& event, std::int64_t clickState);
// Click state 2 at once, click state 3 0.05 s later.
void postSecondAndThirdClick(const std::shared_ptr<platform::events::Event>& event);

// Ends what the program holds on the user's behalf when held buttons are released (tap time-out,
// sleep, quit): a held press is released (its button up and the modifier release) and a
// modifier state the program set through the HID post connection is cleared.
void releaseHeldClick();
// The modifier state the program set last through the HID post connection (0: none).
std::uint32_t programModifierFlags();
// Clears the modifier state the program set, if any (the quit path).
void clearProgramModifiers();

// The HID post connection, opened when the shared instance is first used (start-up brings that
// about) and closed when it ends.
class HIDPostManager {
 public:
  static HIDPostManager& shared();
  HIDPostManager();
  ~HIDPostManager();
  HIDPostManager(const HIDPostManager&) = delete;
  HIDPostManager& operator=(const HIDPostManager&) = delete;
  platform::hidpost::Connection systemHandle = 0;
};

// Back to the state at start (tests, each in its own platform home).
void resetClicks();

}  // namespace nv::actions
