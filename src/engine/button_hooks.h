#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_taps.h"
#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "settings/bindings.h"

// What the held-button engine needs of the program around it: the action executor and event
// posting, haptic feedback, the taps of the application shell and the main loop. The engine's
// own pieces (gestures, display link, monitors) it calls directly. The program installs these
// when it wires its parts together; tests install recording ones. An unset hook does nothing.

namespace nv::engine {

// The modified click the executor holds (its drag type is 0 when none).
struct HeldClickInfo {
  std::uint32_t dragType = 0;
  std::int64_t button = 0;
  std::uint64_t flags = 0;
};

struct ButtonHooks {
  // Action executor and event posting.
  std::function<void(std::int64_t actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                     const std::string& text)>
      performNamedAction;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key, bool raise)> postKeyCombo;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key, bool raise)> postKeyDown;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key)> postKeyUp;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint32_t clickKind, std::int64_t phase,
                     bool raise)>
      postModClick;
  std::function<HeldClickInfo()> heldClick;
  // Posts the release of a synthetic press still held (and of the modifiers it set).
  std::function<void()> releaseHeldClick;
  std::function<void()> raiseFocusedWindow;
  std::function<void(double x, double y)> updateAppUnderCursor;
  std::function<void(int kind)> playHapticFeedback;
  // Dock swipes and Spaces steps of the three-finger family, for the record at index.
  std::function<void(std::size_t index)> beginButtonSwipe;
  std::function<void(std::size_t index)> updateButtonSwipe;
  std::function<void()> endButtonSwipe;
  // The Dock's state: 0 none, 1 Mission Control, 2 App Exposé, 3 Launchpad, 4 Show Desktop.
  std::function<int()> dockState;

  // Taps of the application shell.
  std::function<void(EngineTap)> updateEventTap;
  std::function<void(EngineTap)> disableEventTap;

  // Runs the main loop re-entrantly for that long (click-through into system applications).
  std::function<void(double seconds)> spinRunLoop;
};

ButtonHooks& buttonHooks();
void resetButtonHooks();

}  // namespace nv::engine
