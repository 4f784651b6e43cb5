#pragma once
#include <array>
#include <string>

#include "devices/device_tables.h"
#include "devices/keyboards.h"
#include "platform/hid/event_system.h"
#include "settings/bindings.h"
#include "settings/device_options.h"

namespace nv::test {

// A Logitech keyboard in slot 0 with backlight effects and levels and one bound special key, and
// two keyboard services ("Board" and "Numpad") seen by the keyboard client. Returns the first.
inline platform::hid::ServiceId addKeyboards() {
  namespace hid = platform::hid;
  settings::LogiKeyOpt opt({"MX Keys", "Logitech"});
  opt.id1b04List = {{0xC3, 0}, {0xD0, 0x04}, {0x1A6, 0}};
  opt.key[0xC3][0] = settings::defaultBindAction();
  settings::sharedLogiKeysOpt().k.set({opt});
  std::array<devices::LogiKeybUI, 4> slotList{};
  slotList[0] = {true, 0, 80, 5 | (3 << 8) | (4 << 16) | (std::uint64_t{2} << 24), 1 | (127 << 16), false, {"MX Keys", "Logitech"}};
  devices::sharedLogiKeybsUI().k.set(slotList);
  auto service = [](const std::string& product, hid::PropertyData descriptor) {
    return hid::EventSystem::shared().addService(
        {{"Product", product}, {"Manufacturer", std::string("Acme")}, {"ReportDescriptor", std::move(descriptor)},
         {"DeviceUsagePairs", hid::PropertyDictionaries{{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}}},
         {"PrimaryUsagePage", std::int64_t{1}}, {"PrimaryUsage", std::int64_t{6}}, {"Transport", std::string("USB")},
         {"VendorID", std::int64_t{0x05AC}}, {"ProductID", std::int64_t{0x0250}}});
  };
  const auto board = service("Board", {1, 2, 3});
  service("Numpad", {4});
  devices::startKeyboardServiceClient();
  return board;
}

}  // namespace nv::test
