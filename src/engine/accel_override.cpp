#include "engine/accel_override.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "settings/apps.h"
#include "settings/options.h"
#include "settings/system_acceleration.h"

namespace nv::engine {

namespace hid = platform::hid;

namespace {
struct Watch {
  std::set<hid::ServiceId> services;
  std::map<hid::ServiceId, std::uint64_t> removalTokens;
  std::uint64_t matchingToken = 0;
  bool matching = false;
};
Watch& watch() {
  static Watch* w = new Watch();
  return *w;
}

constexpr double kAccUnit = 655.36;          // 65536 / 100
constexpr double kResUnit = 131072000.0;     // 2000 x 65536

bool handled(hid::ServiceId s) {
  auto type = hid::EventSystem::shared().property(s, "HIDPointerAccelerationType");
  auto* text = type ? std::get_if<std::string>(&*type) : nullptr;
  return text && *text == "HIDMouseAcceleration";
}
bool hasProduct(hid::ServiceId s) { return hid::EventSystem::shared().property(s, "Product").has_value(); }

void write(hid::ServiceId s, std::int64_t resolution, std::int64_t acceleration) {
  auto& es = hid::EventSystem::shared();
  es.setProperty(s, "HIDPointerResolution", resolution);
  es.setProperty(s, "HIDMouseAcceleration", acceleration);
}

// The state's values from the user's settings (element 1); values that cannot be written keep
// the state's previous ones.
void computeFromSettings() {
  const auto& c = settings::sharedOptions().optCsr.get();
  auto& st = accelOverride();
  if (c.acc.size() > 1)
    if (auto a = accelerationProperty(c.acc[1])) st.acc = *a;
  if (c.res.size() > 1)
    if (auto r = resolutionProperty(c.res[1])) st.res = *r;
  settings::AnApp::setCurrentCursorModifiedRes(st.res);
}

std::int64_t resolutionInForce() {
  auto& st = accelOverride();
  if (!st.useAppRes) return st.res;
  const auto& apps = settings::sharedApps().a.get();
  auto g = apps.find("");
  if (g == apps.end() || g->second.cursorModifiedRes <= 0) return st.res;
  return g->second.cursorModifiedRes;
}
}  // namespace

AccelOverrideState& accelOverride() {
  static AccelOverrideState* s = new AccelOverrideState();
  return *s;
}

const std::set<hid::ServiceId>& pointerServices() { return watch().services; }

std::optional<std::int64_t> nearestInteger(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::trunc(v + std::copysign(0.49999999999999994, v));
  // 2^63 itself does not fit; the largest double below it does.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> accelerationProperty(double acc) { return nearestInteger(acc * kAccUnit); }

std::optional<std::int64_t> resolutionProperty(double res) {
  if (!(res > 0) || !std::isfinite(res)) return std::nullopt;
  auto v = nearestInteger(kResUnit / res);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

void updateAccelerationOverride() {
  auto& st = accelOverride();
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    auto g = m.find("");
    if (g == m.end()) return;
    // A gain that would give no usable resolution leaves the plain one in force.
    auto modified = nearestInteger(static_cast<double>(st.res) * g->second.cursorGain);
    g->second.cursorModifiedRes = (modified && *modified > 0) ? *modified : st.res;
  });
  applyAccelerationOverride();
}

void applyAccelerationOverride() {
  if (!settings::sharedOptions().optCsr.get().en) return;
  auto resolution = resolutionInForce();
  auto acceleration = accelOverride().acc;
  for (auto s : watch().services)
    if (handled(s)) write(s, resolution, acceleration);
}

void restoreAcceleration() {
  const auto& c = settings::sharedOptions().optCsr.get();
  if (c.acc.empty() || c.res.empty()) return;
  auto resolution = resolutionProperty(c.res[0]);
  auto acceleration = accelerationProperty(c.acc[0]);
  // A damaged saved value is not written: the service keeps what it has.
  if (!resolution || !acceleration) return;
  for (auto s : watch().services)
    if (hasProduct(s) && handled(s)) write(s, *resolution, *acceleration);
}

void startAccelerationOverride() {
  auto& w = watch();
  // Services present now hold the system's own values: the settings loader read them already,
  // and reading again here takes any value it could not.
  settings::readSystemAcceleration();
  computeFromSettings();
  updateAccelerationOverride();
  auto& es = hid::EventSystem::shared();
  if (!w.matching) {
    w.matchingToken = es.addMatchingHandler({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}},
                                            [](hid::ServiceId s) { pointerServiceAdded(s); });
    w.matching = true;
  }
  bool en = settings::sharedOptions().optCsr.get().en;
  for (auto s : es.services()) {
    if (!es.matches(s, {{"DeviceUsagePage", 1}, {"DeviceUsage", 2}})) continue;
    if (!w.services.insert(s).second) continue;
    w.removalTokens[s] = es.addRemovalHandler(s, [](hid::ServiceId id) { pointerServiceRemoved(id); });
    if (en && handled(s)) write(s, accelOverride().res, accelOverride().acc);
  }
}

void applyAccelerationOverrideAfterWake() {
  accelOverride().useAppRes = false;
  applyAccelerationOverride();
}

void pointerServiceAdded(hid::ServiceId s) {
  auto& w = watch();
  if (w.services.count(s) || !hasProduct(s)) return;
  w.removalTokens[s] = hid::EventSystem::shared().addRemovalHandler(s, [](hid::ServiceId id) { pointerServiceRemoved(id); });
  w.services.insert(s);
  // A new mouse gets the plain resolution until the next modifier change.
  if (settings::sharedOptions().optCsr.get().en && handled(s)) write(s, accelOverride().res, accelOverride().acc);
}

void pointerServiceRemoved(hid::ServiceId s) {
  auto& w = watch();
  w.services.erase(s);
  w.removalTokens.erase(s);
}

void resetAccelOverride() {
  auto& w = watch();
  // The event system of the previous home may be gone; its handlers went with it.
  w = Watch{};
  accelOverride() = AccelOverrideState{};
}

}  // namespace nv::engine
