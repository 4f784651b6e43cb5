#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/observable.h"
#include "devices/device_tables.h"
#include "platform/hid/event_system.h"
#include "settings/device_options.h"

// Every keyboard of the machine, seen two ways. The keyboard HID manager sees keyboard devices:
// it tracks the keys held while the Keys tab shows and gives Logitech HID++ keyboards a table slot
// and a place in the initialisation queue. The keyboard service client sees keyboard services of
// the HID event system: each is listed once, gets a stored substitution entry when it is new, and
// has its substitution written when substitution is on. Main thread.
namespace nv::devices {

using ServiceId = platform::hid::ServiceId;

// One listed keyboard service and the name it is listed under.
struct KeySubData {
  ServiceId service = 0;
  std::string name;
  bool operator==(const KeySubData&) const = default;
};
struct KeyData {
  Published<std::vector<KeySubData>> k;
};
KeyData& sharedKeyData();

// A key held on a keyboard: key code (usage page << 32 | usage) and the keyboard's name.
struct HeldKey {
  std::uint64_t code = 0;
  settings::DeviceName name;
  bool operator==(const HeldKey& o) const { return code == o.code && name == o.name; }
};
struct ModKeyPressed {
  Published<std::vector<HeldKey>> v;
};
ModKeyPressed& sharedModKeyPressed();

// The keyboard matching dictionary: Generic Desktop, Keyboard.
const std::map<std::string, std::int64_t>& keyboardMatching();

// The keyboard name: the product text ("Unknown" without one), replaced by the receiver's name
// ("Bolt Receiver", "Unifying Receiver", "Lightspeed Receiver") when a Logitech product ID is a
// receiver's.
std::string keyboardName(const std::optional<std::string>& product, std::optional<std::int64_t> vendorId,
                         std::optional<std::int64_t> productId);
// The byte sum of a service's "ReportDescriptor" (0 when it has none, or not as data).
std::int64_t reportDescriptorSum(ServiceId service);
// The service's "Manufacturer" text, if it has one.
std::optional<std::string> serviceManufacturer(ServiceId service);

void startKeyboardHIDManager();
void stopKeyboardHIDManager();
void onKeyboardDeviceMatched(const DeviceHandle& device);
void onKeyboardDeviceRemoved(const DeviceHandle& device);
void trackHeldKey(const DeviceHandle& device, const platform::hid::InputValue& value);

// Starts the service client once; later calls do nothing.
void startKeyboardServiceClient();
void registerKeyboardService(ServiceId service);
void removeKeyboardService(ServiceId service);

// Watchers stopped, lists emptied, the client forgotten (tests).
void resetKeyboards();

}  // namespace nv::devices
