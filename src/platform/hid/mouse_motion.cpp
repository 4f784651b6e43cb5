/*
 * Moves simulated mice: moveMouse records one Motion per device in a per-home table and schedules
 * a one-shot main-loop timer. Each firing of report flips the step and delivers an X/Y pair of
 * opposite signs. It then schedules the next timer unless the motion ended, was replaced, or was
 * already rescheduled. The interval is recomputed for every report from the HID++ firmware state
 * or the device property. end removes a table entry only while it still holds the same Motion, so
 * a finished motion never evicts its successor.
 */
#include "platform/hid/mouse_motion.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "platform/events/per_home.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::hid {

namespace {

// 8 ms, that is 125 reports per second.
constexpr double kDefaultInterval = 0.008;

struct Motion {
  std::weak_ptr<Device> device;
  double until = 0;
  // Negated before each report, so the first sends X -1, Y +1 and the next X +1, Y -1.
  std::int64_t step = 1;  // alternates, so that the pointer goes nowhere in the end
  TimerRef timer;
};

struct MotionTable {
  // The Motion holds only a weak reference, so the table never keeps a device alive; the raw
  // pointer serves only as a key.
  std::map<const Device*, std::shared_ptr<Motion>> moving;
};

PerHome<MotionTable>& tables() {
  // The pointer is never deleted, so the tables outlive static destruction.
  static auto* t = new PerHome<MotionTable>();
  return *t;
}

// Only integer and real properties count; a text or other value gives nullopt.
std::optional<double> numberProperty(const DeviceRef& device, const char* key) {
  auto v = device->property(key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

bool hasFeature(const HidppDeviceState& s, std::uint16_t feature) {
  for (auto f : s.features)
    if (f == feature) return true;
  return false;
}

double firmwareInterval(const HidppDeviceState& s) {
  // The rate index applies only with 0x8061 and without 0x8060. Index 3 gives 8 ms / 8 = 1 ms, and
  // any index above 6 is treated as 6, giving 0.125 ms. Otherwise an interval of 4 gives 0.004 s,
  // and 0 falls back to 8 ms.
  if (!hasFeature(s, 0x8060) && hasFeature(s, 0x8061)) return 0.008 / std::ldexp(1.0, std::min<int>(s.reportRateIndex, 6));
  if (s.reportInterval >= 1) return s.reportInterval / 1000.0;
  return kDefaultInterval;
}

// The HID++ firmware that moves: the device's own, or a receiver's first paired mouse.
std::shared_ptr<HidppDevice> movingFirmware(const DeviceRef& device) {
  const auto& fw = device->firmware();
  if (auto own = std::dynamic_pointer_cast<HidppDevice>(fw)) return own;
  if (auto rx = std::dynamic_pointer_cast<Receiver>(fw)) {
    // Slots are visited in ascending order, so the lowest-numbered paired mouse with firmware is
    // chosen.
    for (auto& [slot, paired] : rx->paired())
      if (paired.kind == 2 && paired.firmware) return paired.firmware;
  }
  return nullptr;
}

void end(const std::shared_ptr<Motion>& m, const Device* key) {
  if (m->timer) m->timer->invalidate();
  auto table = tables().get();
  auto it = table->moving.find(key);
  if (it != table->moving.end() && it->second == m) table->moving.erase(it);
}

void scheduleNext(const std::shared_ptr<Motion>& m);

void report(const std::weak_ptr<Motion>& weak, const Device* key) {
  auto m = weak.lock();
  if (!m) return;
  // Clearing the timer first lets the check after delivery tell whether a callback scheduled a new
  // one.
  m->timer.reset();
  auto device = m->device.lock();
  const double now = mainLoop().now();
  // A small allowance keeps the last report of the window whose time is only rounded past it.
  if (!device || !device->attached() || now > m->until + 1e-9) {
    end(m, key);
    return;
  }
  m->step = -m->step;
  control::deliverInputValues(device, {{kGenericDesktopPage, kUsageX, m->step, now},
                                       {kGenericDesktopPage, kUsageY, -m->step, now}});
  // A value callback may have stopped or restarted the motion.
  auto table = tables().get();
  auto it = table->moving.find(key);
  // The motion reschedules only if it is still this device's entry and no callback has set a timer
  // already; this avoids two timers for one motion.
  if (it != table->moving.end() && it->second == m && !m->timer) scheduleNext(m);
}

void scheduleNext(const std::shared_ptr<Motion>& m) {
  auto device = m->device.lock();
  if (!device) return;
  std::weak_ptr<Motion> weak = m;
  const Device* key = device.get();
  // The timer captures the motion weakly so that an ended motion is freed. key is only compared,
  // never dereferenced.
  m->timer = mainLoop().schedule(motionReportInterval(device), false, [weak, key] { report(weak, key); });
}

}  // namespace

double motionReportInterval(const DeviceRef& device) {
  if (!device) return kDefaultInterval;
  if (auto fw = movingFirmware(device)) return firmwareInterval(fw->state());
  auto ms = numberProperty(device, "ReportInterval");
  // NaN, 0 or values above 1000 fall back to 8 ms; 2 gives 0.002 s.
  if (ms && std::isfinite(*ms) && *ms > 0 && *ms <= 1000) return *ms / 1000.0;
  return kDefaultInterval;
}

void startDescribedMotion(const DeviceRef& device) {
  if (!device) return;
  auto seconds = numberProperty(device, "MotionDuration");
  // The negated test also rejects NaN.
  if (!seconds || !(*seconds > 0)) return;
  std::weak_ptr<Device> weak = device;
  double s = *seconds;
  mainLoop().post([weak, s] {
    // The device is looked up again because it may be destroyed or detached before the posted task
    // runs.
    auto d = weak.lock();
    if (d && d->attached()) control::moveMouse(d, s);
  });
}

namespace control {

void moveMouse(const DeviceRef& device, double seconds) {
  if (!device || !device->attached() || !(seconds > 0)) return;
  auto table = tables().get();
  const double until = mainLoop().now() + seconds;
  // A live entry for the same device only gets a new end time and keeps its timer. The device
  // comparison stops a new device at a reused address from inheriting a dead device's motion.
  if (auto it = table->moving.find(device.get()); it != table->moving.end() && it->second->device.lock() == device) {
    it->second->until = until;
    return;
  }
  auto m = std::make_shared<Motion>();
  m->device = device;
  m->until = until;
  table->moving[device.get()] = m;
  scheduleNext(m);
}

void stopMouse(const DeviceRef& device) {
  if (!device) return;
  auto table = tables().get();
  auto it = table->moving.find(device.get());
  if (it == table->moving.end()) return;
  // The entry is copied before end erases it, so the Motion stays alive while end uses it.
  auto m = it->second;
  end(m, device.get());
}

bool mouseMoving(const DeviceRef& device) {
  if (!device) return false;
  auto table = tables().get();
  auto it = table->moving.find(device.get());
  // An entry whose device has expired counts as not moving.
  return it != table->moving.end() && !it->second->device.expired();
}

}  // namespace control

}  // namespace nv::platform::hid
