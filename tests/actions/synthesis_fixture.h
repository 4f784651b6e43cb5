#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "actions/shell.h"
#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "actions/shortcut_list.h"
#include "platform/events/event_tap.h"
#include "support/temp_home.h"

namespace nv::test {

// An event as it reached the applications, with the virtual time it arrived.
struct Arrival {
  double time;
  platform::events::Event event;
};

// Its own platform home and manual loop; a live tap sees every event (the program's own clicks
// pass it without switching it off); the shared action state starts fresh.
class SynthesisTest : public HomeTest {
 protected:
  SynthesisTest() {
    resetState();
    namespace ev = platform::events;
    tap_ = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::ListenOnly,
                         ev::kMaskAllEvents, [](ev::TapProxy, ev::EventType, ev::Event&) {
                           return ev::TapResult::pass();
                         });
    tap_->runLoopSource()->addToMainLoop();
  }
  ~SynthesisTest() override { resetState(); }

  static void resetState() {
    actions::installShell(nullptr);
    actions::resetClicks();
    actions::resetDockObserver();
    actions::ShortcutList::shared().setNames({});
  }

  platform::events::EventTap& tap() { return *tap_; }

  // Runs what is due now, then moves the clock on in steps of a millisecond for seconds,
  // collecting each event with the time it reached the applications.
  std::vector<Arrival> runFor(double seconds) {
    std::vector<Arrival> out;
    auto take = [&] {
      for (auto& e : platform::events::control::takeSessionEvents()) out.push_back({loop().now(), e});
    };
    loop().runUntilIdle();
    take();
    const double end = loop().now() + seconds;
    while (loop().now() < end - 1e-9) {
      loop().advance(0.001);
      take();
    }
    return out;
  }

 private:
  platform::events::EventTapRef tap_;
};

}  // namespace nv::test
