#pragma once
#include <cstdint>
#include <memory>

#include "base/observable.h"
#include "platform/events/event_tap.h"

// The key monitor: while a binding row of the settings window is highlighted, the keys the user
// types are kept from the applications, followed in KeyBind (which the recording rows show), and
// the finished combination becomes the row's hot key, or the new trigger of a key row. Main
// thread.

namespace nv::engine {

class KeyBind {
 public:
  Published<std::uint64_t> raw{0};         // flags of the combination (frozen by its first key)
  Published<std::uint16_t> key{0xFFFF};    // the key pressed or released last; 0xFFFF none
  Published<std::int64_t> keyDownCount{0}; // keys of the combination held
  Published<bool> modAllUp{true};          // no modifier held at the latest flags change
  Published<bool> modLocked{false};        // raw is frozen
};
// The shared instance; replaced by a fresh one at each monitor start (and by the Keys tab when it
// switches the edited application).
KeyBind& sharedKeyBind();
void renewSharedKeyBind();
// Told after every change of the shared KeyBind's fields and after each replacement: the one
// thing a view observes to follow the keys held (the instance itself does not last).
Published<std::uint64_t>& keyBindChanges();

// The handler of keyMonitorTap: passes every event untouched while the highlighted row runs
// "Url" (its text is being typed), swallows every key event otherwise.
platform::events::TapResult monitorKeyEvent(platform::events::EventType type, platform::events::Event& event);

// Moves the highlighted key row's binding to the typed trigger (keycode with the held
// modifiers), carrying the move to the exceptions that follow the global entry.
void reassignKeyTrigger(std::uint16_t keycode);

// The key half of the input monitor (Keys tab shown): the live key tap is off while it runs.
void startKeyMonitor();
// A monitor switched the key tap off: what bound keys hold is released now, and their own
// releases are awaited on the recording tap (on while one is awaited and a monitor runs).
void awaitKeyReleasesOfMonitor();
void stopKeyMonitor();
bool keyMonitorRunning();

// The key-recording tap (keyMonitorTap) follows the shared highlights: it is on exactly while a
// button row is highlighted, or a key or special-key row while no physical key is highlighted
// (the keyboard watchers record those presses instead). Checked again after every store of a
// highlight, so that the order in which several change can never leave it on with none present
// or off while one still needs it. Installed as the highlights' store observer.
void connectKeyMonitorTapSwitch();
void followHighlights();
// Whether keyMonitorTap was last switched on.
bool keyMonitorTapOn();
// The system switched the tap off (time-out): on again while a highlight wants it.
void keyMonitorTapDisabledBySystem();

// Back to the state at start (tests).
void resetKeyMonitor();

}  // namespace nv::engine
