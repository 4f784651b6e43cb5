#pragma once
#include <cstdint>
#include <utility>

#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "devices/diverted_controls.h"
#include "engine/program.h"
#include "engine/button_monitor.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/held_buttons.h"
#include "engine/sender_device.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "settings/apps.h"

// Shared pieces of the held-button engine's source files. Main thread.

namespace nv::engine::held {

// Runs the main loop re-entrantly for that long (click-through into system applications).
void spinMainLoop(double seconds);

// Action ids the engine tests for.
struct Ids {
  std::int64_t doNothing, appSwitch, modClicks, pan, twoFingerScroll;
  std::int64_t swipeFirst, swipeLast, swipeU, swipeD, pinchIn, pinchOut;
  std::int64_t zoomIn, zoomOut, scrollLeft, scrollRight;
  std::int64_t volUp, volDown, backlightUp, backlightDown;
  std::int64_t volUpCont, volDownCont, blUpCont, blDownCont;
};
const Ids& ids();

// The Command release: a flags-changed event of key code 55 with flags 0x100, to the session.
void postCommandRelease();
// A flags-changed release (flags 0x100) of the modifier key that stands for the flags.
void postModifierRelease(std::uint64_t flags);
// A key down of key with flags to the session, and its key up from the main queue.
void postKeyDownUpPair(std::uint16_t key, std::uint64_t flags);
// Cancels a record's long-press (or repeat) timer; posts the Command release when its long-press
// binding is a repeating hotkey.
void cancelLongPress(BtnStack& r);
// Ends a running pan. inPlaceMagnifyEnd: the zoom end is the in-place event (release paths),
// else the synthetic gesture's end (a chord press).
void endPan(bool inPlaceMagnifyEnd);
// Starts the pan momentum when the pan's samples give one (callers test started and inertia).
void startPanMomentumIfMoving();
// Fires a binding on release (or the tilt wheel): keystroke, modified click or action.
void fireBinding(const settings::BindAction& b, std::uint64_t extraFlags, int haptic);
// The entry under curApp.appKey (a fresh entry when the key names none).
const settings::AnApp& currentEntry();
const settings::AnApp& scrollEntry();
double now();

}  // namespace nv::engine::held
