#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "actions/shell_state.h"
#include "engine/engine.h"
#include "platform/accessibility/ax.h"
#include "platform/display/displays.h"
#include "platform/events/event_tap.h"
#include "platform/machine_file.h"
#include "settings/apps.h"
#include "support/temp_home.h"

namespace nv::test {

namespace ev = platform::events;

// Its own home, the manual loop, fresh settings and engine state; a machine description per case.
class EngineTest : public HomeTest {
 protected:
  void SetUp() override {
    resetAll();
    settings::setSharedApps(std::make_shared<settings::Apps>());
    settings::sharedApps().a.modify([](settings::AppMap& m) { m[""] = settings::AnApp{}; });
  }
  void TearDown() override {
    engine::resetEngine();
    loop().runUntilIdle();
  }
  static void resetAll() {
    engine::resetEngine();
    actions::resetShellState();
    platform::display::control::reset();
    platform::ax::control::reset();
  }

  // The machine description (a dictionary body in XML) for this case.
  void machine(const std::string& body) {
    writeMachineDescription(body);
    platform::ax::control::reset();
  }

  settings::OptScl& global() { return entry("").scl; }
  settings::AnApp& entry(const std::string& key) {
    settings::AnApp* out = nullptr;
    settings::sharedApps().a.modify([&](settings::AppMap& m) { out = &m[key]; });
    return *out;
  }

  // A session tap in front of the applications whose callback is handler; on and in the loop.
  ev::EventTapRef tap(ev::TapCallback handler, ev::EventMask mask = ev::maskBit(ev::type::kScrollWheel)) {
    auto t = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default, mask,
                           std::move(handler));
    t->runLoopSource()->addToMainLoop();
    taps_.push_back(t);
    return t;
  }

  // A wheel notch as a device sends it: line delta, fixed-point and point deltas.
  static ev::Event notch(std::int64_t lines, double fixed, std::int64_t points, std::int64_t sender = 0,
                         ev::Point at = {500, 400}) {
    ev::Event e(ev::type::kScrollWheel);
    e.setLocation(at);
    e.setIntegerValueField(ev::field::kScrollDeltaAxis1, lines);
    e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, fixed);
    e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, points);
    e.setIntegerValueField(ev::field::kSender, sender);
    return e;
  }

  std::vector<ev::Event> take() {
    loop().runUntilIdle();
    return ev::control::takeSessionEvents();
  }

 private:
  std::vector<ev::EventTapRef> taps_;
};

}  // namespace nv::test
