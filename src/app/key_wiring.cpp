/*
 * Wires the key and monitor taps to engine handlers and gives the report-rate meter an HID-manager
 * input source. The monitor lambdas drop the tap proxy, and the move and drag monitors also tell
 * the engine which tap timed out. The meter's open and close callbacks share one manager slot, so
 * close can tear down what open created.
 */
#include "app/key_wiring.h"

#include <functional>
#include <utility>

#include "app/event_taps.h"
#include "engine/accel_override.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/key_tap.h"
#include "engine/report_rate.h"
#include "platform/hid/hid_device.h"
#include "platform/runloop/main_loop.h"

namespace nv::app {

namespace events = platform::events;

namespace {
// Heap-allocated and never deleted, so the slot survives static destruction; it stays empty until
// the meter's open callback stores a manager.
platform::hid::ManagerRef& meterManager() {
  static auto* m = new platform::hid::ManagerRef();
  return *m;
}

}  // namespace

void installKeysAndMonitors() {
  engine::connectKeyMonitorTapSwitch();

  setTapHandler(TapId::keyTap, engine::keyBindingTap);
  setTapHandler(TapId::keyMonitorTap, [](events::TapProxy, events::EventType type, events::Event& event) {
    return engine::monitorKeyEvent(type, event);
  });
  setTapHandler(TapId::rightBtnMonitorTap, [](events::TapProxy, events::EventType type, events::Event& event) {
    return engine::monitorRightButton(type, event);
  });
  setTapHandler(TapId::otherBtnMonitorTap, [](events::TapProxy, events::EventType type, events::Event& event) {
    return engine::monitorOtherButton(type, event);
  });
  for (auto id : {TapId::moveMonitorTap, TapId::leftDragMonitorTap, TapId::rightDragMonitorTap}) {
    setTapHandler(id, [id](events::TapProxy, events::EventType type, events::Event& event) {
      // A timeout is reported for this tap and the event passed on; every other event goes to the
      // shared move monitor.
      if (type == events::type::kTapDisabledByTimeout) {
        engine::monitorTapTimedOut(id);
        return events::TapResult::pass();
      }
      return engine::monitorMouseMoved(event);
    });
  }

  installReportRateSource();
}

void installReportRateSource() {
  namespace hid = platform::hid;
  engine::InputValueSource source;
  source.open = [](std::function<void(double)> onValue) {
    auto manager = hid::Manager::create();
    if (!manager) return false;
    manager->setDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
    manager->registerInputValueCallback(
        [onValue = std::move(onValue)](int, const hid::DeviceRef&, const hid::InputValue&) {
          // Only the arrival time becomes a sample; the device and the value are ignored.
          onValue(platform::mainLoop().now());
        });
    manager->scheduleWithRunLoop();
    manager->open(0);
    meterManager() = std::move(manager);
    return true;
  };
  source.close = [] {
    // Emptied before closing, so a second close finds nothing and returns.
    auto manager = std::exchange(meterManager(), nullptr);
    if (!manager) return;
    manager->close(0);
    manager->unscheduleFromRunLoop();
  };
  engine::setReportRateSource(std::move(source));
}

}  // namespace nv::app
