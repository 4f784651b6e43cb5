#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_taps.h"

// The input engine's boundary with the program.
//
// In: the program's taps call the engine's handlers with each event (scroll_tap.h, held_buttons.h,
// key_tap.h, button_monitor.h, key_monitor.h) on the main thread; the display link's thread runs
// the frame-driven clients (display_link.h); the device layer reads and writes the engine's
// values through the program's link (app/device_engine_link.cpp); the settings window starts and
// stops the monitors and the report-rate meter on the main thread.
// Out: events the engine makes go to the event stream through the tap proxies or the session
// (the display link's thread hands its posts to the main loop); everything else it needs of the
// program (running an action, posting keys and clicks, switching taps, the settings window's
// state, notifications, haptic feedback) goes through the one table below, installed by the
// program once at start and called on the main thread.
// Inside, the engine's pieces (scrolling, held buttons, gestures, display link, monitors, key
// tap) call each other directly.

namespace nv::engine {

// The modified click the executor holds (its drag type is 0 when none).
struct HeldClickInfo {
  std::uint32_t dragType = 0;
  std::int64_t button = 0;
  std::uint64_t flags = 0;
};

// What the engine needs of the program. An unset member does nothing (or answers false, 0 or
// ""); the program sets every one (missingProgramHooks).
struct ProgramHooks {
  // The action executor: the action a binding names, with its command text ("" none: the
  // program turns it into the executor's absent text in one place).
  std::function<void(std::int64_t actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                     const std::string& text)>
      runAction;
  // Keys and modified clicks posted for a binding, and the click the executor holds.
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key, bool raise)> postKeyCombo;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key, bool raise)> postKeyDown;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint16_t key)> postKeyUp;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint32_t clickKind, std::int64_t phase,
                     bool raise)>
      postModClick;
  std::function<HeldClickInfo()> heldClick;
  // Posts the release of a synthetic press still held (and of the modifiers it set).
  std::function<void()> releaseHeldClick;
  // The window and application under the pointer.
  std::function<void()> raiseFocusedWindow;
  std::function<void(double x, double y)> updateAppUnderCursor;
  // Dock swipes and Spaces steps of the three-finger family, for the held button at index.
  std::function<void(std::size_t index)> beginButtonSwipe;
  std::function<void(std::size_t index)> updateButtonSwipe;
  std::function<void()> endButtonSwipe;
  // The Dock's state: 0 none, 1 Mission Control, 2 App Exposé, 3 Launchpad, 4 Show Desktop.
  std::function<int()> dockState;
  // Haptic feedback on the mice that have it.
  std::function<void(int kind)> playHapticFeedback;
  // The on-screen notification with a symbol.
  std::function<void(const std::string& symbol)> showNotification;

  // Taps of the application shell: on (enabled, source in the main loop) or off.
  std::function<void(EngineTap, bool on)> switchTap;

  // The settings window: the entry it edits ("" the global entry), the caps-lock notice switch,
  // and the held physical keys of the keyboard watchers (emptied by the key monitor).
  std::function<std::string()> editedAppId;
  std::function<bool()> capslockNotif;
  std::function<void()> clearHeldKeys;

  // Runs the main loop re-entrantly for that long (click-through into system applications).
  std::function<void(double seconds)> spinRunLoop;
};

// The table in force: the program fills it once at start; tests install recording members.
ProgramHooks& programHooks();
// The names of the members left unset (the program reports them at start).
std::vector<std::string> missingProgramHooks();
void resetProgramHooks();

}  // namespace nv::engine
