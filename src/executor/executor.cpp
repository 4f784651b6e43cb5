/*
 * Turns an action id into its effect at the moment it is asked for. The id is looked up by name
 * with actionName and matched against a chain of name comparisons. Each branch posts synthetic
 * events to the session, schedules follow-up events on the main loop, or calls into the
 * dock-swipe, navigation-swipe, accessibility, media-key or system helpers. The cursor location is
 * read once and shared by the branches that need it.
 */
#include "executor/executor.h"

#include <memory>

#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "executor/dock_swipe.h"
#include "executor/navigation_swipe.h"
#include "actions/keystrokes.h"
#include "actions/open_actions.h"
#include "actions/pointer_target.h"
#include "actions/shell_state.h"
#include "actions/system_actions.h"
#include "vocabulary/vocabulary_tables.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"
#include "platform/inputsources/input_sources.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"
#include "platform/system/system_requests.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {

constexpr std::int64_t kZoomToggleHidType = 22;
constexpr std::uint64_t kPlainKeyFlags = 0x100;
constexpr std::uint64_t kContinuousKeyFlags = 0xA0122;  // Shift and Option held
constexpr std::uint64_t kCommandTabFlags = 0x100108;
constexpr std::uint64_t kCommandShiftTabFlags = 0x12010A;


// Every event this file posts goes out through postOwnEvent, which is what lets the program's own
// left tap pass the click built in firstClick.
void postToSession(const ev::Event& e) { postOwnEvent(e); }

// A left click at the pointer (the program's own: its left tap lets it pass).
std::shared_ptr<ev::Event> firstClick(ev::Point location) {
  // One event is posted as the down and then, retyped, as the up; it is returned shared so a
  // delayed main-loop task can build the following clicks from it after this function has
  // returned.
  auto e = std::make_shared<ev::Event>(ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kLeftMouseDown, location, 0));
  postToSession(*e);
  e->setType(ev::type::kLeftMouseUp);
  postToSession(*e);
  return e;
}

// Only the second axis moves: sign 1 gives a line delta of 1, a point delta of 2 and a fixed delta
// of 0.2, and sign -1 gives their negatives. The trigger's modifier flags stay on the event, and
// the continuous field is cleared.
void scrollSideways(std::uint64_t flags, int sign) {
  auto e = ev::Event::scrollWheel(ev::SourceState::HidSystem, ev::ScrollUnit::Pixel, 2, 0, 0);
  e.setFlags(flags);
  e.setIntegerValueField(ev::field::kScrollIsContinuous, 0);
  e.setIntegerValueField(ev::field::kSender, 0);
  e.setIntegerValueField(ev::field::kScrollDeltaAxis1, 0);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, 0);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, 0.0);
  e.setIntegerValueField(ev::field::kScrollDeltaAxis2, sign);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, 2 * sign);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis2, 0.2 * sign);
  postToSession(e);
}

// Phases 0 and 1 post a Tab press and release carrying the Command (or Command-Shift) flags.
// Phases 2 to 4 post a single flags-changed event on the Command key, so holding and releasing
// Command can be spread over separate calls. Any other phase does nothing.
void appSwitch(std::int64_t phase) {
  const std::uint16_t tab = keyCodes().find("Tab")->second;
  const std::uint16_t command = keyCodes().find("Command")->second;
  if (phase == 0 || phase == 1) {
    const std::uint64_t flags = phase == 0 ? kCommandTabFlags : kCommandShiftTabFlags;
    auto e = ev::Event::keyboard(ev::SourceState::HidSystem, tab, true);
    e.setFlags(flags);
    postToSession(e);
    e.setType(ev::type::kKeyUp);
    postToSession(e);
  } else if (phase >= 2 && phase <= 4) {
    const std::uint64_t flags = phase == 2 ? kPlainKeyFlags : phase == 3 ? kCommandTabFlags : kCommandShiftTabFlags;
    auto e = ev::Event::keyboard(ev::SourceState::HidSystem, command, false);
    e.setType(ev::type::kFlagsChanged);
    e.setFlags(flags);
    postToSession(e);
  }
}

void switchInputSource() {
  const auto& sources = inputSources();
  if (sources.empty()) return;
  const auto n = static_cast<std::int64_t>(sources.size());
  // The second modulo keeps the index in 0..n-1 even for a negative current index: with n = 3,
  // index 2 wraps to 0 and index -1 also gives 0.
  const std::int64_t i = ((currentInputSourceIndex() + 1) % n + n) % n;
  platform::inputsources::selectInputSource(sources[static_cast<std::size_t>(i)].id);
}

void zoomWindow(ev::Point p) {
  // The raise exclusion and the window lookup both read the app under the cursor, so it is
  // refreshed first. Nothing happens for an excluded app, when no window is under the cursor, or
  // when the window has no full-screen button.
  updateAppUnderCursor(p.x, p.y);
  if (isRaiseExcluded()) return;
  auto window = windowUnderCursor();
  if (!window) return;
  platform::ax::Value button;
  platform::ax::copyAttributeValue(*window, "AXFullScreenButton", button);
  if (button.element) platform::ax::performAction(*button.element, "AXZoomWindow");
}

}  // namespace

void performNamedAction(ActionId actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                        const std::optional<std::string>& text) {
  const ev::Point location = ev::cursorLocation();
  const auto name = actionName(actionId);
  // An id with no name does nothing.
  if (!name) return;
  const std::string_view n = *name;

  if (n == "Double Click") {
    auto e = firstClick(location);
    // The first click goes out now, and the second goes out 0.03 s later from the same event.
    platform::mainLoop().postAfter(0.03, [e] { postClickWithState(e, 2); });
  } else if (n == "Triple Click") {
    auto e = firstClick(location);
    platform::mainLoop().postAfter(0.016, [e] { postSecondAndThirdClick(e); });
  } else if (n == "Look Up") {
    postSymbolicHotKey(hotKeyIds().find("LookUp")->second, raise);
  } else if (n == "Smart Zoom") {
    if (raise) raiseFocusedWindow();
    auto e = ev::Event::create(std::nullopt);
    e.setType(ev::type::kGesture);
    e.setIntegerValueField(ev::field::kGestureHidType, kZoomToggleHidType);
    postToSession(e);
  } else if (n == "Zoom Window") {
    zoomWindow(location);
  } else if (n == "Fullscreen Window") {
    toggleFullScreenAt(location.x, location.y);
  } else if (n == "Swipe Back" || n == "Swipe Forward") {
    if (raise) raiseFocusedWindow();
    navigationSwipeAction(n == "Swipe Back" ? navigation::kBack : navigation::kForward);
  } else if (n == "Trigger Swipe L") {
    spaceStepAction(swipe::kHorizontal, +1);
  } else if (n == "Trigger Swipe R") {
    spaceStepAction(swipe::kHorizontal, -1);
  } else if (n == "Trigger Swipe U") {
    // For each vertical and pinch trigger, one dockState value reverses the usual sign: "Trigger
    // Swipe U" steps -1 only when dockState() is 1, and +1 otherwise. The horizontal triggers
    // never depend on it.
    spaceStepAction(swipe::kVertical, dockState() == 1 ? -1 : +1);
  } else if (n == "Trigger Swipe D") {
    spaceStepAction(swipe::kVertical, dockState() == 2 ? +1 : -1);
  } else if (n == "Trigger Pinch in") {
    spaceStepAction(swipe::kPinch, dockState() == 3 ? +1 : -1);
  } else if (n == "Trigger Pinch out") {
    spaceStepAction(swipe::kPinch, dockState() == 4 ? -1 : +1);
  } else if (n == "Scroll Left" || n == "Scroll Right") {
    scrollSideways(flags, n == "Scroll Left" ? 1 : -1);
  } else if (n == "Zoom In" || n == "Zoom Out") {
    // Each press magnifies by a fixed 0.05, negative for Zoom Out.
    engine::magnifyStep(n == "Zoom In" ? 0.05 : -0.05);
  } else if (n == "Media Previous") {
    postSystemKey(nxkey::kPrevious, kPlainKeyFlags);
  } else if (n == "Media Next") {
    postSystemKey(nxkey::kNext, kPlainKeyFlags);
  } else if (n == "Media Play/Pause") {
    postSystemKey(nxkey::kPlay, kPlainKeyFlags);
  } else if (n == "Volume Mute") {
    postSystemKey(nxkey::kMute, kPlainKeyFlags);
  } else if (n == "Volume Up" || n == "Volume Down") {
    postSystemKey(n == "Volume Up" ? nxkey::kSoundUp : nxkey::kSoundDown, kPlainKeyFlags);
  } else if (n == "Backlight Up" || n == "Backlight Down") {
    postSystemKey(n == "Backlight Up" ? nxkey::kBrightnessUp : nxkey::kBrightnessDown, kPlainKeyFlags);
  } else if (n == "Volume Up Continuous" || n == "Volume Down Continuous") {
    // The continuous variants differ from the plain ones only in the flags they carry.
    postSystemKey(n == "Volume Up Continuous" ? nxkey::kSoundUp : nxkey::kSoundDown, kContinuousKeyFlags);
  } else if (n == "Backlight Up Continuous" || n == "Backlight Down Continuous") {
    postSystemKey(n == "Backlight Up Continuous" ? nxkey::kBrightnessUp : nxkey::kBrightnessDown, kContinuousKeyFlags);
  } else if (n == "App Switch") {
    appSwitch(phase);
  } else if (n == "Sleep") {
    sendSystemAppleEvent(platform::system::fourCharCode("slep"));
  } else if (n == "Logout") {
    sendSystemAppleEvent(platform::system::fourCharCode("rlgo"));
  } else if (n == "Screen Off") {
    runShellCommand("pmset displaysleepnow");
  } else if (n == "Lock Screen") {
    lockScreen();
  } else if (n == "App Launch") {
    if (text) launchApplicationNamed(*text);
  } else if (n == "IM Switch") {
    switchInputSource();
  } else if (n == "Mute Mic") {
    // Does nothing on OS versions before 15.
    if (platform::Machine::current().osVersion() >= platform::OsVersion{15, 0, 0}) toggleMicMute();
  } else if (n == "Url") {
    if (text) performOpenTarget(*text);
  }
  // Every other action is carried out elsewhere (gestures, "Mod Clicks") or does nothing.
}

void performBoundAction(ActionId actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                        const std::string& text) {
  // Empty command text becomes nullopt, so "App Launch" and "Url" bound without text do nothing.
  performNamedAction(actionId, raise, flags, phase, text.empty() ? std::nullopt : std::optional<std::string>(text));
}

}  // namespace nv::actions
