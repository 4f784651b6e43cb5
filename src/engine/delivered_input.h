#pragma once
#include <cstdint>
#include <functional>

#include "engine/press_ledger.h"

// What of the user's input reached the applications and is still down there. A listen-only tap
// behind the program's own taps sees each press, release and key that went on to the
// applications, whatever the program decided for it: the system switches off a tap whose
// callback ran too long and lets that event go on as it came, and events pass a tap while it is
// off. The engine reads it before swallowing a release (a press the applications got gets its
// release) and before releasing held buttons itself; the quit releases whatever is left. The
// program's own events are not the user's and are not counted. Where each button's press stands
// is kept in one ledger (press_ledger.h). Just ahead of the watch, small gates of its own decide
// the releases of the user's presses: the program's (see postReleaseOfDeliveredButton), and the
// user's of a press the program released already, which a tap that was off let go on.
// Main thread.

namespace nv::engine {

// Starts watching the current event stream; again after the stream changed (tests), otherwise
// nothing. Needs accessibility trust, like every tap: without it nothing is known, and the
// engine goes by its own decisions alone.
void watchDeliveredInput();
// Whether the watch runs: without it (no trust, or in tests of the engine alone) the engine goes
// by its own decisions.
bool deliveredInputWatched();
// The applications got this button's (or key's) down from the user and not yet its up (from the
// user or the program).
bool buttonDownAtApplications(std::uint64_t button);
bool keyDownAtApplications(std::uint16_t key);
// The program's taps tell what they did with the user's press of a button or key (let it on or
// swallowed it), and that they saw its release, whatever they did with it.
void buttonPressDecided(std::uint64_t button, bool letOn);
void buttonReleaseSeen(std::uint64_t button);
void keyPressDecided(std::uint16_t key, bool letOn);
void keyReleaseSeen(std::uint16_t key);
// Whether a release of the user's that nothing of the program's holds goes on to the applications:
// watched, only to a press they hold; otherwise unless the press was swallowed or the program
// released it already.
bool buttonReleaseGoesOn(std::uint64_t button);
bool keyReleaseGoesOn(std::uint16_t key);
// Whether the applications got the button's press, or a press the taps posted is on its way to
// them: what the watch saw; without the watch, what the taps let on.
bool buttonPressReachedApplications(std::uint64_t button);
// Keys whose press a tap swallowed and whose release no tap has seen yet.
bool keyPressesSwallowedHeld();
// The applications got a press of this button from the program (a replayed click, a synthetic
// press) and not yet its release.
bool ownButtonDownAtApplications(std::uint64_t button);
// The modifier flags (Shift, Control, Option, Command, Fn) of the last flags change the
// applications got, the program's own included.
std::uint64_t modifiersAtApplications();
// Posts the release of a press the applications got from the user (a time-out, a sleep, a press
// whose release was lost), past the program's taps. It is queued behind input already in the
// stream, and decided as it reaches the applications: it goes on only while the press it was
// posted for is still down there, so that when the user's own release got there first (it is let
// through as long as its press is down at the applications), the program's is dropped, and a new
// press that followed it is not cut short. A new press of the button the engine lets go meanwhile
// goes on behind it (see inFlightToApplications).
void postReleaseOfDeliveredButton(std::uint64_t button);
// Posts an event of the program's of the button (post does it, given the stamp of the user's
// press it is for) and counts it on its way to the applications until it went through the stream.
void postInFlight(InFlight what, std::uint64_t button, const std::function<void(std::uint32_t stamp)>& post);
// The same in two steps, for an event that is posted later (or not at all): counted from
// beginInFlight until what endInFlight queues behind it has run.
std::uint32_t beginInFlight(InFlight what, std::uint64_t button);
void endInFlight(InFlight what, std::uint64_t button, std::uint32_t stamp);
// Such an event of the button is on its way to the applications.
bool inFlightToApplications(InFlight what, std::uint64_t button);
// Forgets what of that kind is on its way (tests: the stream it was posted to is gone).
void forgetInFlight(InFlight what);
// Posts a release past the taps for every button and key the applications still hold from the
// user, and a modifier release when the last modifier change they got holds one; then forgets
// them. At quit, once the program's own releases have reached the applications (they are queued
// in the stream first), so that nothing is released twice.
void releaseDeliveredInput();
// Forgets everything and stops watching (tests).
void resetDeliveredInput();

}  // namespace nv::engine
