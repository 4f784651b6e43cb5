#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine_taps.h"

// The input engine's boundary with the program.
//
// In: the program's taps call the engine's handlers with each event (scroll_tap.h, held_buttons.h,
// key_tap.h, button_monitor.h, key_monitor.h) on the main thread; the display link's thread runs
// the frame-driven clients (display_link.h); the device layer reads and writes the engine's
// values through its own interface (devices/device_hooks.h); the settings window starts and
// stops the monitors and the report-rate meter on the main thread.
// Out: events the engine makes go to the event stream through the tap proxies or the session
// (the display link's thread hands its posts to the main loop). What lies below the engine
// (posting keys and clicks, the window under the pointer, the Dock's state, the mice's haptics,
// the held keyboard keys, the main loop) it calls directly; the few things only the program
// above it has go through the one interface below, installed by the program once at start.
// Inside, the engine's pieces (scrolling, held buttons, gestures, display link, monitors, key
// tap) call each other directly.

namespace nv::engine {

// What the engine needs of the program above it. Main thread.
class Program {
 public:
  virtual ~Program() = default;
  // The action executor: the action a binding names, with its command text ("" none: the
  // program turns it into the executor's absent text in one place).
  virtual void runAction(std::int64_t actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                         const std::string& text) = 0;
  // The executor's Dock swipes and Spaces steps of the three-finger family, for the held button
  // at index.
  virtual void beginButtonSwipe(std::size_t index) = 0;
  virtual void updateButtonSwipe(std::size_t index) = 0;
  virtual void endButtonSwipe() = 0;
  // The on-screen notification with a symbol.
  virtual void showNotification(const std::string& symbol) = 0;
  // Taps of the application shell: on (enabled, source in the main loop) or off.
  virtual void switchTap(EngineTap tap, bool on) = 0;
  // The settings window: the entry it edits ("" the global entry) and the caps-lock notice switch.
  virtual std::string editedAppId() = 0;
  virtual bool capslockNotif() = 0;
};

// The program in force: the one installed, else a stand-in that does nothing (and answers "" and
// false), so the engine runs on its own in tests and before the program is wired.
Program& program();
// The program puts its own in place once at start (app/engine_wiring.cpp); tests put theirs.
// Not owned: it stays installed until replaced. nullptr goes back to the stand-in.
void installProgram(Program* program);
bool programInstalled();

}  // namespace nv::engine
