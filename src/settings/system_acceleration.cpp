#include "settings/system_acceleration.h"

#include <cmath>
#include <string>

#include "platform/hid/event_system.h"
#include "settings/options.h"

namespace nv::settings {

void readSystemAcceleration() {
  auto& hid = platform::hid::EventSystem::shared();
  for (auto s : hid.services()) {
    // Only the mice the override writes: a tablet's values are no mouse's to restore.
    if (!hid.matches(s, {{"DeviceUsagePage", 1}, {"DeviceUsage", 2}}) || !hid.property(s, "Product")) continue;
    auto type = hid.property(s, "HIDPointerAccelerationType");
    auto* typeText = type ? std::get_if<std::string>(&*type) : nullptr;
    if (!typeText || *typeText != "HIDMouseAcceleration") continue;
    auto res = platform::hid::asNumber(hid.property(s, "HIDPointerResolution"));
    auto acc = platform::hid::asNumber(hid.property(s, "HIDMouseAcceleration"));
    // A zero or non-finite resolution would store an unusable divisor.
    if (!res || !acc || !(*res > 0) || !std::isfinite(*res) || !std::isfinite(*acc)) continue;
    auto& options = sharedOptions();
    options.optCsr.modify([&](OptCsr& c) { c.acc[0] = *acc / 655.36; });
    options.optCsr.modify([&](OptCsr& c) { c.res[0] = 131072000.0 / *res; });
  }
}

}  // namespace nv::settings
