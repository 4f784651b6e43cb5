#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_taps.h"
#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "settings/bindings.h"

// What the held-button engine needs of the layers around it: the action executor and event
// posting (which sit above the engine), the synthetic gestures and the display link, the taps
// of the application shell and the settings window's monitor. The program installs them when it
// wires its parts together; tests install recording ones. An unset hook does nothing (or answers
// false / 0 / 1.0 for the refresh factor).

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

  // Synthetic gestures.
  std::function<void(std::int64_t x, std::int64_t y, std::uint32_t phase, std::uint32_t momentumPhase,
                     const platform::events::TapProxy& proxy)>
      postScrollWheelEvent;
  std::function<void(bool end, double value)> postMagnifyGesture;
  // Posts the magnify end at the cursor and resets the magnify state.
  std::function<void()> postMagnifyEnd;
  std::function<bool()> scrollGestureOpen;
  std::function<bool()> gestureMomentumActive;
  // Ends running gesture-scroll momentum: its end event, its display-link client off.
  std::function<void()> endGestureMomentum;
  std::function<void(bool)> setCmdGainOnce;
  std::function<double()> hiResFactor;

  // The display link: the gesture client (switch returns the flag's previous value), the frame
  // ticket it grants once per frame (take lowers it and returns whether it was raised), and the
  // pan momentum client.
  std::function<bool(bool on)> switchGestureLink;
  std::function<bool()> gestureLinkOn;
  std::function<bool()> takeVSyncTicket;
  std::function<void()> grantVSyncTicket;
  std::function<void(double vx, double vy, std::int64_t frames, double decX, double decY)> startPanMomentum;
  std::function<void()> stopPanMomentum;
  std::function<double()> refreshFactor;

  // Taps of the application shell.
  std::function<void(EngineTap)> updateEventTap;
  std::function<void(EngineTap)> disableEventTap;

  // Sender identification and the settings window's monitor.
  std::function<bool(const platform::events::Event&)> isTrackpadEvent;
  std::function<bool()> buttonMonitorShowing;
  std::function<void(platform::events::Event& event, platform::events::EventType type)> monitorLeftButton;
  // The binding editor: highlights (and the caller has stored) the binding at that place.
  std::function<void(std::uint64_t button, std::uint64_t mod, settings::ActGes ges, settings::ActDir dir)>
      highlightBinding;
  // The button chooser waits for a pan button (the highlighted button is 32).
  std::function<bool()> panChooserWaiting;
  // The entry the binding editor edits ("" the global entry).
  std::function<std::string()> editedEntryKey;

  // Runs the main loop re-entrantly for that long (click-through into system applications).
  std::function<void(double seconds)> spinRunLoop;
};

ButtonHooks& buttonHooks();
void resetButtonHooks();

}  // namespace nv::engine
