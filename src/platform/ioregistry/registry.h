#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The I/O registry of the simulated machine, as far as the service plane goes: services with
// registry entry ids, their parents, and which of them are HID devices with their "Product" and
// "Manufacturer" properties.
//
// Machine description:
//   "IORegistry"  array of dictionaries, one service each: "id" integer (registry entry id,
//                 required, > 1), "parents" array of integers (ids of its parents in the
//                 "IOService" plane; default none), "hid" boolean (an IOHIDDevice can be made
//                 from it; default false), "Product", "Manufacturer" (its properties; any
//                 property-list type, text is what HID readers expect).
//   Default: no services.

namespace nv::platform::ioregistry {

using EntryId = std::uint64_t;

// The first service whose registry entry id equals id.
std::optional<EntryId> serviceMatchingRegistryId(EntryId id);
// Parents of a service in the "IOService" plane, in declared order.
std::vector<EntryId> parents(EntryId service);

struct HIDDevice {
  std::optional<std::string> product;  // none: missing or not text
  std::optional<std::string> manufacturer;
};
// An IOHIDDevice made from the service, or none when the service is not a HID device.
std::optional<HIDDevice> createHIDDevice(EntryId service);

namespace control {
// How many registry searches (serviceMatchingRegistryId calls) were made in this home.
int searchCount();
}  // namespace control

}  // namespace nv::platform::ioregistry
