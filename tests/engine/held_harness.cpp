/*
 * Drives the held-button engine through real session taps and records what comes out. The
 * constructor creates seven taps running the engine's handlers, with the three button taps live
 * and the four drag and move taps idle, then installs fake-program hooks that log actions, swipes
 * and tap switches. Input helpers build a device event at `pointer`, stamp it with the loop's
 * time, inject it and drain the loop. `collectSession` then turns every event that reached the
 * session into a log line, prefixed with the loop time by `note`. The destructor resets the fake
 * program, clicks, engine, taps and event control, in that order.
 */
#include "held_harness.h"

#include <cinttypes>
#include <cstdio>

#include "actions/shell_state.h"
#include "fake_program.h"
#include "vocabulary/action_table.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "settings/apps.h"

namespace nv::test {

namespace ev = platform::events;
using engine::EngineTap;

namespace {

// Lower-case hex with a 0x prefix and no padding, so flags 0x100000 print as "0x100000" and zero
// prints as "0x0".
std::string hex(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%" PRIx64, v);
  return b;
}

// The three monitor taps have labels here even though the constructor never creates them, so they
// can appear only through a `switchTap` request; any other value prints "?".
const char* tapLabel(EngineTap t) {
  switch (t) {
    case EngineTap::leftTap: return "leftTap";
    case EngineTap::rightTap: return "rightTap";
    case EngineTap::otherBtnTap: return "otherBtnTap";
    case EngineTap::leftDragTap: return "leftDragTap";
    case EngineTap::rightDragTap: return "rightDragTap";
    case EngineTap::otherDragTap: return "otherDragTap";
    case EngineTap::moveTap: return "moveTap";
    case EngineTap::leftDragMonitorTap: return "leftDragMonitorTap";
    case EngineTap::rightDragMonitorTap: return "rightDragMonitorTap";
    case EngineTap::moveMonitorTap: return "moveMonitorTap";
    default: return "?";
  }
}

// Types not listed here print as "event", and `describeEvent` then formats them like mouse events.
const char* typeName(ev::EventType t) {
  switch (t) {
    case ev::type::kLeftMouseDown: return "leftDown";
    case ev::type::kLeftMouseUp: return "leftUp";
    case ev::type::kRightMouseDown: return "rightDown";
    case ev::type::kRightMouseUp: return "rightUp";
    case ev::type::kMouseMoved: return "moved";
    case ev::type::kLeftMouseDragged: return "leftDragged";
    case ev::type::kRightMouseDragged: return "rightDragged";
    case ev::type::kOtherMouseDown: return "otherDown";
    case ev::type::kOtherMouseUp: return "otherUp";
    case ev::type::kOtherMouseDragged: return "otherDragged";
    case ev::type::kKeyDown: return "keyDown";
    case ev::type::kKeyUp: return "keyUp";
    case ev::type::kFlagsChanged: return "flagsChanged";
    case ev::type::kScrollWheel: return "scroll";
    case ev::type::kGesture: return "gesture";
    default: return "event";
  }
}

// Four significant digits keep floating fields short and stable across runs, e.g. 0.123456 prints
// as "0.1235" and 2.5 prints as "2.5".
std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4g", v);
  return b;
}

}  // namespace

// The fields shown depend on the event kind. Scroll events print seven numbered fields, and key
// and flag-change events print the keycode and flags. Gesture events print three numbered fields.
// Every other event prints button, flags and location, and moved or dragged events add two more
// numbered fields. Changing which fields are printed changes every golden expectation.
std::string describeEvent(const ev::Event& e) {
  std::string s = typeName(e.type());
  const auto t = e.type();
  auto i = [&](ev::EventField f) { return std::to_string(e.integerValueField(f)); };
  if (t == ev::type::kScrollWheel) {
    s += " v=" + i(11) + " h=" + i(12) + " pv=" + i(96) + " ph=" + i(97) + " fv=" + fmt(e.doubleValueField(93)) +
         " fh=" + fmt(e.doubleValueField(94)) + " cont=" + i(88);
  } else if (t == ev::type::kKeyDown || t == ev::type::kKeyUp || t == ev::type::kFlagsChanged) {
    s += " key=" + i(ev::field::kKeyboardKeycode) + " flags=" + hex(e.flags());
  } else if (t == ev::type::kGesture) {
    s += " sub=" + i(110) + " phase=" + i(132) + " mag=" + fmt(e.doubleValueField(113));
  } else {
    s += " btn=" + i(ev::field::kButtonNumber) + " flags=" + hex(e.flags()) + " at=(" + fmt(e.location().x) + "," +
         fmt(e.location().y) + ")";
    if (t == ev::type::kMouseMoved || t == ev::type::kLeftMouseDragged || t == ev::type::kRightMouseDragged ||
        t == ev::type::kOtherMouseDragged)
      s += " d=(" + i(4) + "," + i(5) + ")";
  }
  return s;
}

// Button taps are enabled and added to the main loop at once. Drag and move taps start disabled
// and off the loop until the engine asks for them through `switchTap`. A tap that fails to be
// created is skipped and left out of `taps_`, so `tapOn` reports it off and `timeout` and
// `switchTap` ignore it.
HeldHarness::HeldHarness(platform::ManualLoop& loop) : loop_(loop) {
  struct TapSetup {
    EngineTap id;
    ev::EventMask mask;
    bool live;
    ev::TapCallback cb;
  };
  const TapSetup setups[] = {
      {EngineTap::leftTap, 0x6, true, engine::handleLeftButtonEvent},
      {EngineTap::rightTap, 0x18, true, engine::handleRightButtonEvent},
      {EngineTap::otherBtnTap, 0x6000000, true, engine::handleOtherMouseEvent},
      {EngineTap::leftDragTap, 0x40, false, engine::handleLeftDragEvent},
      {EngineTap::rightDragTap, 0x80, false, engine::handleDragMoveEvent},
      {EngineTap::otherDragTap, 0x8000000, false, engine::handleDragMoveEvent},
      {EngineTap::moveTap, 0x20, false, engine::handleDragMoveEvent},
  };
  for (const auto& s : setups) {
    auto tap = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default, s.mask,
                             s.cb);
    if (!tap) continue;
    tap->enable(s.live);
    if (s.live) tap->runLoopSource()->addToMainLoop();
    taps_[s.id] = tap;
  }
  // The program hooks are in place before any event is injected, so the first action the engine
  // requests is already logged.
  installProgram();
  engine::refreshDisplayTiming();
}

// The fake program is reset first and the taps are invalidated after the engine reset, and event
// control is reset last.
HeldHarness::~HeldHarness() {
  engine::test::resetFakeProgram();
  actions::resetClicks();
  engine::resetEngine();
  for (auto& [id, tap] : taps_) tap->invalidate();
  ev::control::reset();
}

// The prefix has millisecond resolution, so a loop time of 1.25 gives "1.250 " before the line.
void HeldHarness::note(const std::string& line) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f ", loop_.now());
  log_.push_back(b + line);
}

std::string HeldHarness::joined() const {
  std::string s;
  for (const auto& l : log_) s += l + "\n";
  return s;
}

// Drains everything posted to the session since the last call, so each event is logged exactly
// once.
void HeldHarness::collectSession() {
  for (const auto& e : ev::control::takeSessionEvents()) note("session " + describeEvent(e));
}

// A tap counts as on only when it is both enabled and its source is in the main loop; either one
// alone is reported as off.
bool HeldHarness::tapOn(EngineTap tap) const {
  auto it = taps_.find(tap);
  return it != taps_.end() && it->second->isEnabled() && it->second->runLoopSource()->isInMainLoop();
}

// The clock moves in steps of at most 1 ms, with session events collected after each step, so
// timer-driven output is stamped within a millisecond of when it was posted. For example, from 0
// to 0.0025 the steps are 0.001, 0.001 and 0.0005. The 1e-9 slack avoids a tiny extra step caused
// by floating rounding. If t is already past, only the idle drain runs and the clock never goes
// back.
void HeldHarness::runUntil(double t) {
  while (loop_.now() < t - 1e-9) {
    const double step = std::min(0.001, t - loop_.now());
    loop_.advance(step);
    collectSession();
  }
  loop_.runUntilIdle();
  collectSession();
}

void HeldHarness::inject(ev::Event e) {
  // Nanoseconds of loop time, so an event injected at 1.5 s carries the timestamp 1500000000.
  e.setTimestamp(static_cast<std::uint64_t>(loop_.now() * 1e9));
  ev::control::injectHidEvent(e);
  loop_.runUntilIdle();
  collectSession();
}

void HeldHarness::press(std::uint64_t button, std::uint64_t flags) {
  // Button 0 maps to left, 1 to right and anything else to other, while the event still carries
  // the raw button number.
  const ev::EventType t = button == 0 ? ev::type::kLeftMouseDown
                          : button == 1 ? ev::type::kRightMouseDown
                                        : ev::type::kOtherMouseDown;
  auto e = ev::Event::mouse(ev::SourceState::HidSystem, t, pointer, static_cast<std::int64_t>(button));
  e.setFlags(flags);
  inject(e);
}

void HeldHarness::release(std::uint64_t button, std::uint64_t flags) {
  const ev::EventType t = button == 0 ? ev::type::kLeftMouseUp
                          : button == 1 ? ev::type::kRightMouseUp
                                        : ev::type::kOtherMouseUp;
  auto e = ev::Event::mouse(ev::SourceState::HidSystem, t, pointer, static_cast<std::int64_t>(button));
  e.setFlags(flags);
  inject(e);
}

void HeldHarness::motion(std::int64_t button, std::int64_t dx, std::int64_t dy, std::uint64_t flags) {
  // The pointer moves before the event is built, so the event's location is the new position and
  // later presses happen there too.
  pointer.x += static_cast<double>(dx);
  pointer.y += static_cast<double>(dy);
  // A negative button gives a plain move whose event carries button 0.
  const ev::EventType t = button < 0    ? ev::type::kMouseMoved
                          : button == 0 ? ev::type::kLeftMouseDragged
                          : button == 1 ? ev::type::kRightMouseDragged
                                        : ev::type::kOtherMouseDragged;
  auto e = ev::Event::mouse(ev::SourceState::HidSystem, t, pointer, button < 0 ? 0 : button);
  e.setIntegerValueField(ev::field::kMouseDeltaX, dx);
  e.setIntegerValueField(ev::field::kMouseDeltaY, dy);
  e.setFlags(flags);
  inject(e);
}

void HeldHarness::timeout(EngineTap tap) {
  // A tap missing from `taps_` is ignored without any log line.
  auto it = taps_.find(tap);
  if (it == taps_.end()) return;
  ev::control::disableTapByTimeout(it->second);
  loop_.runUntilIdle();
  collectSession();
}

void HeldHarness::installProgram() {
  auto& h = engine::test::fakeProgram().on;
  // Clearing the hooks first drops any set by an earlier harness, so only this instance's lambdas,
  // which capture `this`, receive calls.
  h = {};
  h.runAction = [this](std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase,
                                const std::string& text) {
    // Unknown action ids log as "?", and the text is appended only when it is non-empty.
    auto name = actions::actionName(id);
    note("action " + std::string(name ? *name : "?") + " raise=" + std::to_string(raise) + " flags=" + hex(flags) +
         " phase=" + std::to_string(phase) + (text.empty() ? "" : " text=" + text));
  };
  h.beginButtonSwipe = [this](std::size_t i) { note("swipeBegin " + std::to_string(i)); };
  h.updateButtonSwipe = [this](std::size_t i) { note("swipeUpdate " + std::to_string(i)); };
  h.endButtonSwipe = [this] { note("swipeEnd"); };
  // Enabling happens before the source is added, and removal happens before disabling. The switch
  // is logged even when the tap is missing, so the golden stream still shows what the engine asked
  // for.
  h.switchTap = [this](EngineTap t, bool on) {
    auto it = taps_.find(t);
    if (it != taps_.end()) {
      if (on) {
        it->second->enable(true);
        it->second->runLoopSource()->addToMainLoop();
      } else {
        it->second->runLoopSource()->removeFromMainLoop();
        it->second->enable(false);
      }
    }
    note(std::string("tap ") + tapLabel(t) + (on ? " on" : " off"));
  };
}

}  // namespace nv::test
