// The device layer connected to the engine and the actions as the program connects them.
#include <gtest/gtest.h>

#include <algorithm>

#include "actions/clicks.h"
#include "actions/scl_acc_para.h"
#include "actions/shell_state.h"
#include "app/device_engine_link.h"
#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/diverted_controls.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/scroll_tap.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

namespace ev = platform::events;

// SetUp resets the device layer, engine, shell state, clicks and event taps. It then installs
// fresh settings stores, whose global entry "" has smoothing, scroll-through and vertical
// inversion off with a fixed speed and acceleration. installDeviceEngineLink comes last, so the
// link binds to these stores.
class DeviceEngineLink : public test::HomeTest {
 protected:
  void SetUp() override {
    devices::resetDeviceLayer();
    engine::resetEngine();
    actions::resetShellState();
    actions::resetClicks();
    ev::control::reset();
    settings::setSharedApps(std::make_shared<settings::Apps>());
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      auto& g = m[""];
      // Smoothing off keeps a thumb-wheel notch to a single posted scroll event, which the scroll
      // test asserts with ASSERT_EQ on the size.
      g.scl.smoothEn = false;
      g.scl.sclThrough = false;
      g.scl.vertInvEn = false;
      g.scl.speed = {3, 25};
      g.scl.acc = {1.0, 0.889};
    });
    settings::setSharedMiceOpt(std::make_shared<settings::MiceOpt>());
    settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
    installDeviceEngineLink();
  }
  void TearDown() override {
    devices::resetDeviceLayer();
    engine::resetEngine();
    actions::resetClicks();
    // Work the device layer queued runs now, so it cannot post into the next test's session
    // record.
    loop().runUntilIdle();
  }
  // Runs the loop until idle before collecting, because the link posts its events through the main
  // loop rather than at once.
  std::vector<ev::Event> take() {
    loop().runUntilIdle();
    return ev::control::takeSessionEvents();
  }
};

// The link's setters write into the engine's shared state and its getters read that same state
// back, so the engine holds the only copy of each value.
TEST_F(DeviceEngineLink, TheEngineTakesTheDeviceLayersValues) {
  auto& link = devices::program();
  link.setHiResFactor(8.0);
  EXPECT_EQ(actions::sharedSclAccPara().hiResFactor.load(), 8.0);
  EXPECT_EQ(link.hiResFactor(), 8.0);
  // Written straight into the engine's store: the link sees 1.0 with no call through it.
  actions::sharedSclAccPara().hiResFactor.store(1.0);
  EXPECT_EQ(link.hiResFactor(), 1.0) << "the device layer reads the engine's one value";
  link.setQuirkThreshold(24.0);
  EXPECT_EQ(engine::motionState().flaggedGestureThreshold, 24.0);
  link.saveCursorPoint({12, 34});
  EXPECT_EQ(engine::savedCursorPoint(), (ev::Point{12, 34}));
  // The other direction: modifier flags set in the engine are read through the device link.
  engine::setCurModFlags(0x100000);
  EXPECT_EQ(devices::program().curModFlags(), 0x100000u);
}

// A thumb-wheel notch made by the device layer is recognised by the scroll tap as the program's
// own and scaled down, instead of being accelerated like a hundred-point wheel notch.
TEST_F(DeviceEngineLink, ThumbWheelScrollIsScaledByTheScrollTap) {
  settings::MouseOpt o(settings::DeviceName{"MX", "Logitech"});
  o.twUsage = settings::TWUsage::VScroll;
  // Option entry 0 sets the thumb wheel to vertical scroll; entry 0 of the mice UI is marked valid
  // and points at that option, which device 0 in onThumbWheelEvent uses.
  settings::sharedMiceOpt().m.set({o});
  devices::sharedMiceUI().m.modify([](auto& m) {
    m[0].valid = true;
    m[0].optIndex = 0;
  });
  // A session scroll-wheel tap appended at the tail and calling the engine's handler stands in for
  // the program's scroll tap, so the notch the device layer posts passes through it.
  auto tap = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default,
                           ev::maskBit(ev::type::kScrollWheel),
                           [](ev::TapProxy p, ev::EventType t, ev::Event& e) { return engine::handleScrollEvent(p, t, e); });
  tap->runLoopSource()->addToMainLoop();
  ev::warpCursor({500, 400});

  // Value-initialised, so every byte the list does not set is zero.
  devices::Report r{};
  for (auto [i, b] : {std::pair{0, 0x11}, {1, 0xFF}, {2, 4}, {4, 0}, {5, 1}, {8, 2}, {9, 0x02}}) r[i] = static_cast<std::uint8_t>(b);
  devices::onThumbWheelEvent(0, r);
  auto out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kSender), 0) << "the tap posted its own event";
  const auto points = out[0].integerValueField(ev::field::kScrollPointDeltaAxis1);
  EXPECT_NE(points, 0);
  EXPECT_LT(std::abs(points), 100) << "a marked 100-point step is divided by 100 before acceleration";
}

// The thumb wheel's zoom opens the engine's one magnify gesture and its stop report ends it
// through the engine's ending path: one end, and none for a stop with no zoom open.
TEST_F(DeviceEngineLink, ThumbWheelZoomEndsTheEnginesMagnifyOnce) {
  settings::MouseOpt o(settings::DeviceName{"MX", "Logitech"});
  o.twUsage = settings::TWUsage::Zoom;
  settings::sharedMiceOpt().m.set({o});
  devices::sharedMiceUI().m.modify([](auto& m) {
    m[0].valid = true;
    m[0].optIndex = 0;
  });
  ev::warpCursor({300, 200});
  // Builds the same base report each time and overwrites bytes 5 and 8 with the given rotation and
  // state.
  auto report = [](std::uint8_t rotation, std::uint8_t state) {
    devices::Report r{};
    for (auto [i, b] : {std::pair{0, 0x11}, {1, 0xFF}, {2, 4}, {4, 0}, {8, 2}, {9, 0x02}})
      r[i] = static_cast<std::uint8_t>(b);
    r[5] = rotation;
    r[8] = state;
    return r;
  };
  // Keeps only gesture events, in order, reducing each to its phase.
  auto phases = [](const std::vector<ev::Event>& out) {
    std::vector<std::int64_t> p;
    for (const auto& e : out)
      if (e.type() == ev::type::kGesture) p.push_back(e.integerValueField(ev::field::kGesturePhase));
    return p;
  };
  devices::onThumbWheelEvent(0, report(5, 2));
  // The clock moves on 0.05 s so the engine's timed magnify work runs before the events are taken.
  loop().advance(0.05);
  EXPECT_EQ(phases(take()), (std::vector<std::int64_t>{1, 2})) << "begin and change";
  EXPECT_NE(engine::magnifyState(), 0);
  // A stop report with no rotation ends the open zoom: one phase-4 event at the point the cursor
  // was warped to, and the engine's magnify state back to 0.
  devices::onThumbWheelEvent(0, report(0, 3));
  auto out = take();
  EXPECT_EQ(phases(out), (std::vector<std::int64_t>{4}));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].location(), (ev::Point{300, 200}));
  EXPECT_EQ(engine::magnifyState(), 0);
  // The second stop finds magnify state 0, so nothing is posted.
  devices::onThumbWheelEvent(0, report(0, 3));
  EXPECT_TRUE(take().empty()) << "no end without a zoom open";
}

TEST_F(DeviceEngineLink, DivertedKeyboardKeysRunTheirBindings) {
  settings::LogiKeyOpt k(settings::DeviceName{"Keys", "Logitech"});
  settings::BindAction hot;
  hot.isHotkey = true;
  hot.hotkeyMod = 0x100000;  // Command
  hot.hotkeyKey = 8;         // C
  // The Command-C hot key is bound to 0x00E2 in entry 0 of the key options.
  k.key[0x00E2][0] = hot;
  settings::sharedLogiKeysOpt().k.set({k});
  devices::Report r{};
  for (auto [i, b] : {std::pair{0, 0x11}, {1, 0xFF}, {2, 3}, {4, 0x00}, {5, 0xE2}}) r[i] = static_cast<std::uint8_t>(b);
  devices::onDivertedControl(0, r);
  auto out = take();
  // The output may hold other events such as modifier changes, so the test searches for the
  // key-down of keycode 8 and then checks the Command bit on it.
  auto down = std::find_if(out.begin(), out.end(), [](const ev::Event& e) {
    return e.type() == ev::type::kKeyDown && e.integerValueField(ev::field::kKeyboardKeycode) == 8;
  });
  ASSERT_NE(down, out.end()) << "Command-C was typed";
  EXPECT_NE(down->flags() & 0x100000, 0u);
}

}  // namespace
}  // namespace nv::app
