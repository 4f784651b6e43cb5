#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "actions/clicks.h"
#include "engine/display_link.h"
#include "engine/engine_taps.h"
#include "engine/held_buttons.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/manual_loop.h"

// The held-button engine on the platform's event stream: the seven button, drag and move taps are
// real session taps running the engine's handlers, and the engine's own gestures and display link
// run for real (the link ticks on the manual loop at the simulated display's 60 Hz), and so do
// the keys and clicks it posts; a fake program records what the engine asks of the program above
// it (actions, swipes, taps). Everything is stamped with the manual loop's time.

namespace nv::test {

class HeldHarness {
 public:
  explicit HeldHarness(platform::ManualLoop& loop);
  ~HeldHarness();

  // Moves the clock to t in 1 ms steps, granting frames and collecting what reached the session.
  void runUntil(double t);
  // Queues a device event (a press, release, drag or move) and lets the stream deliver it.
  void inject(platform::events::Event e);
  // A mouse event of the button at the pointer position (moved by dx, dy for motion).
  void press(std::uint64_t button, std::uint64_t flags = 0);
  void release(std::uint64_t button, std::uint64_t flags = 0);
  void motion(std::int64_t button, std::int64_t dx, std::int64_t dy, std::uint64_t flags = 0);  // -1: plain move
  void timeout(engine::EngineTap tap);

  std::vector<std::string>& log() { return log_; }
  std::string joined() const;
  void note(const std::string& line);
  void collectSession();

  bool tapOn(engine::EngineTap tap) const;
  bool gestureLink() const { return engine::sharedDLinkPara().gesLinkEn.load(); }
  bool heldClickSet() const { return actions::heldClick().dragType != 0; }
  bool magnifyOpen() const { return engine::magnifyState() != 0; }
  bool panMomentum() const { return engine::sharedDLinkPara().panLinkEn.load(); }
  platform::events::Point pointer{100, 100};

 private:
  void installProgram();
  platform::ManualLoop& loop_;
  std::map<engine::EngineTap, platform::events::EventTapRef> taps_;
  std::vector<std::string> log_;
};

// One line describing an event that reached the session.
std::string describeEvent(const platform::events::Event& e);

}  // namespace nv::test
