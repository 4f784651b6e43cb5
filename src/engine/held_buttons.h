#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"
#include "settings/bindings.h"

// The held-button engine: one record per held mouse button, in press order, from its press to its
// release. At the press the bindings of the application under the pointer decide whether the
// press is swallowed and decided later (long press, move gestures, wheel gestures, chords) or
// fires at once; motion, the wheel, a second button and the release then finish what the press
// started. Main thread only, except where a function says otherwise.

namespace nv::engine {

enum class GesState { NotYet, In, Done };

struct GestureData {
  GesState state = GesState::NotYet;
  platform::events::Point origin;
  std::int64_t step = 0;
  std::int64_t lastStep = 0;
  platform::events::Point dist;
  settings::ActDir dir = settings::ActDir::None;
};

// What a held button may still do, looked up at the press.
struct BindingMap {
  std::optional<settings::BindAction> longPress;
  bool hasGesOrLongPress = false;
  bool hasScroll = false;
  // Some button has a chord binding naming this button as its first button.
  bool hasModBtn = false;
  // Held modifiers (modifier-word bits) that the long-press binding's key does not name.
  std::uint64_t remainMod = 0;
  bool operator==(const BindingMap&) const = default;
};

// The modifier word: (flags >> 16) & 0x9E (0x02 shift, 0x04 control, 0x08 option, 0x10 command,
// 0x80 fn); a chord adds the first button's number in bits 8-14 and 0x8000; 0x4000 marks a record
// that became the first button of a chord.
inline constexpr std::uint64_t kModifierWordMask = 0x9E;
inline constexpr std::uint64_t kChordBit = 0x8000;
inline constexpr std::uint64_t kChordBaseBit = 0x4000;
inline constexpr std::uint64_t kChordButtonBits = 0xFF00;
inline constexpr std::uint64_t kQuirkFlag = 0x20000000;
inline constexpr std::uint64_t kNoButton = 32;
inline std::uint64_t modifierWord(std::uint64_t flags) { return (flags >> 16) & kModifierWordMask; }

// One held button.
struct BtnStack {
  std::uint64_t btn = 0;
  std::uint64_t mod = 0;
  bool isQuirkBtn = false;
  BindingMap bindingMap;
  // The pending long-press timer, then its repeat timer; empty once cancelled.
  platform::TimerRef longPressTimer;
  GestureData ges;
  std::int64_t stepCount = 0;
  bool btnScrollAppSwitch = false;
  bool btnScrollHotkey = false;
  std::int64_t btnScrollHiResCount = 0;
  std::optional<settings::BindAction> gesBinding;
  std::uint64_t gesKeyMod = 0;
  std::optional<settings::BindAction> gesBindingOppo;
  std::uint64_t gesKeyModOppo = 0;
  // The press was swallowed to pan: its release is swallowed too, even when another button's
  // pan gesture took the pan over or ended it meanwhile.
  bool panPress = false;
  // A left press made while no other button was held: the left tap's own record, which binds
  // nothing. A left press made while others are held goes through the engine like any button.
  bool plainLeft = false;
  // Identity of the record for timers and queued steps (positions shift as records go).
  std::uint64_t serial = 0;
};

// The held-button list, oldest press first. Main thread.
std::vector<BtnStack>& heldButtons();
// Appends a record with a fresh serial (the monitors push their own records through it).
BtnStack& pushHeldButton(BtnStack record);
// Position of the record with that serial, or none when it is gone.
std::optional<std::size_t> heldButtonIndex(std::uint64_t serial);
// Removes every record and cancels their timers.
void clearHeldButtons();

// The one pan record.
struct PanState {
  std::uint64_t activeBtn = kNoButton;
  double travel = 0;
  bool started = true;
  bool zooming = false;
  bool inertia = false;
  double fracX = 0;
  double fracY = 0;
  std::array<double, 8> samplesX{};
  std::array<double, 8> samplesY{};
  std::array<double, 8> sampleTimes{};
  int sampleIndex = 0;
  int sampleCount = 0;
};
PanState& panState();
// Whether a held button pans now (its owner is the pan record above). Main thread.
bool panInProgress();

// Pan momentum computed from the sample ring at a pan's end: velocity in points per 60 Hz frame,
// frame count and per-frame decrement. None when the pan gives no glide.
struct PanMomentum {
  double vx = 0;
  double vy = 0;
  std::int64_t frames = 0;
  double decX = 0;
  double decY = 0;
};
std::optional<PanMomentum> panMomentumAt(const PanState& pan, double now, double refreshFactor);

// Motion state of the drag and move handlers.
struct MotionState {
  std::int64_t dx = 0, dy = 0;                // unflagged motion since last consumed
  std::int64_t flaggedDx = 0, flaggedDy = 0;  // motion of events with the quirk flag
  std::uint64_t dragEventFlags = 0;
  bool passMoveEvent = true;
  double flaggedGestureThreshold = 40.0;
  // Whether the left-, right-, other-drag and move taps are on, as the engine switched them.
  bool leftDragOn = false, rightDragOn = false, otherDragOn = false, moveOn = false;
};
MotionState& motionState();


// ---- binding look-ups (the entry under curApp.appKey) ----
struct FoundBinding {
  std::optional<settings::BindAction> binding;
  std::uint64_t extra = 0;  // held modifier bits the matched key does not name
};
FoundBinding clickBinding(std::uint64_t button, std::uint64_t mod);
FoundBinding directionBinding(std::uint64_t button, std::uint64_t mod, settings::ActDir dir);
FoundBinding scrollBinding(std::uint64_t button, std::uint64_t mod, settings::ActDir dir);
BindingMap bindingMapFor(std::uint64_t button, std::uint64_t mod);
// The same over a given map (pure; the functions above read the store).
FoundBinding lookUpBinding(const settings::ButtonBindings& btn, std::uint64_t button, std::uint64_t mod,
                           settings::ActGes ges, settings::ActDir dir);
BindingMap bindingMapOf(const settings::ButtonBindings& btn, std::uint64_t button, std::uint64_t mod);

// ---- tap handlers ----
platform::events::TapResult handleOtherMouseEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                                  platform::events::Event& event);
platform::events::TapResult handleLeftButtonEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                                  platform::events::Event& event);
platform::events::TapResult handleRightButtonEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                                   platform::events::Event& event);
platform::events::TapResult handleLeftDragEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                                platform::events::Event& event);
platform::events::TapResult handleDragMoveEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                                platform::events::Event& event);

// True lets the event pass, false swallows it.
bool buttonDown(platform::events::Event& event, const platform::events::TapProxy& proxy);
bool buttonUp(platform::events::Event& event, const platform::events::TapProxy& proxy);
// Switches the drag and move taps to what the held buttons need.
void scanButtonStack();
// Ends every held button after a tap time-out, sleep or quit: posts a release past the taps for
// each, cancels the records' timers and empties the list.
void releaseHeldButtons();
// A diverted or simulated button's device went away: its record is released as a real release
// would be, so no button stays held. True when a release was posted to the applications.
bool releaseButtonOfGoneDevice(std::uint64_t button);

// ---- gestures ----
void beginDirectionGesture(std::size_t index, bool flagged);
void continueGesture(std::size_t index, bool flagged);
void endGesture(std::size_t index);
void panStep();

// ---- the wheel while a button is held ----
// A vertical notch: true swallows; otherwise horizontal is set when a held button's binding asks
// for horizontal scrolling.
bool runScrollDirectionAction(std::int64_t pointDelta, bool fromDevice, bool& horizontal);
bool scrollWithHeldButton(std::int64_t lineDelta, std::int64_t pointDelta, std::uint64_t flags);

// Back to the state at start (tests).
void resetHeldButtons();

}  // namespace nv::engine
