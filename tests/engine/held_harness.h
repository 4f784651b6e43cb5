#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/button_hooks.h"
#include "engine/held_buttons.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/manual_loop.h"

// The held-button engine on the platform's event stream: the seven button, drag and move taps are
// real session taps running the engine's handlers; the hooks record what the engine asks the
// executor, the gestures and the display link to do. A frame clock grants the gesture ticket
// every 1/60 s while the gesture client is on. Everything is stamped with the manual loop's time.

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
  bool gestureLink() const { return gestureLink_; }
  bool heldClickSet() const { return heldClick_.dragType != 0; }
  void setHeldClick(engine::HeldClickInfo h) { heldClick_ = h; }
  bool magnifyOpen() const { return magnifyOpen_; }
  bool panMomentum() const { return panMomentum_; }
  double hiRes = 1.0;
  bool monitorShowing = false;
  std::string appId;
  platform::events::Point pointer{100, 100};

 private:
  void installHooks();
  platform::ManualLoop& loop_;
  std::map<engine::EngineTap, platform::events::EventTapRef> taps_;
  std::vector<std::string> log_;
  bool gestureLink_ = false;
  bool ticket_ = false;
  double nextFrame_ = 0;
  engine::HeldClickInfo heldClick_;
  bool magnifyOpen_ = false;
  bool panMomentum_ = false;
};

// One line describing an event that reached the session.
std::string describeEvent(const platform::events::Event& e);

}  // namespace nv::test
