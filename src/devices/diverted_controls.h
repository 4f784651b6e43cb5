#pragma once
#include <atomic>
#include <set>

#include "devices/feature_replies.h"

// Diverted controls: a mouse's diverted buttons become other-button presses and releases posted to
// the session, its thumb wheel becomes button 31, scroll or magnify events, and a keyboard's
// diverted key runs its binding. The held-button engine asks for haptic feedback here.
namespace nv::devices {

void postDivertedButtons(int slot, const Report& r);
void onThumbWheelEvent(int slot, const Report& r);
void onDivertedControl(int savedIndex, const Report& r);
// Any thread; the feedback runs on the global queue.
void playHapticFeedback(int kind);
void playPattern(int slot, int kind);
// Releases the diverted buttons still held on a mouse slot (its device went away).
void releaseHeldButtons(int slot);

std::atomic<bool>& button10Held();
double& thumbWheelCarry();
void resetDivertedControls();

}  // namespace nv::devices
