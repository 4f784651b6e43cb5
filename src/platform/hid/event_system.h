#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::platform::hid {

using PropertyValue = std::variant<std::int64_t, double, std::string>;
using ServiceId = std::uint64_t;

// The HID event system's pointer services and their properties. Built on first use from the
// simulated machine's "PointerServices": an array of dictionaries, each the properties of one
// service (strings, integers, reals), for example
//   {Product: "MX Master 3", HIDPointerAccelerationType: "HIDMouseAcceleration",
//    HIDMouseAcceleration: 45056, HIDPointerResolution: 26214400}
// Absent, the machine has one built-in mouse with those values. Main thread only.
class EventSystem {
 public:
  static EventSystem& shared();
  // Rebuilds from the machine description (tests switching homes).
  static void reset();

  std::vector<ServiceId> services() const;
  std::optional<PropertyValue> property(ServiceId service, const std::string& key) const;
  void setProperty(ServiceId service, const std::string& key, PropertyValue value);

  // Control surface.
  ServiceId addService(std::map<std::string, PropertyValue> properties);
  void removeService(ServiceId service);
  // Every property write, in order: (service, key, value).
  struct Write {
    ServiceId service;
    std::string key;
    PropertyValue value;
  };
  const std::vector<Write>& writes() const { return writes_; }

 private:
  EventSystem();
  std::map<ServiceId, std::map<std::string, PropertyValue>> services_;
  ServiceId next_ = 1;
  std::vector<Write> writes_;
};

// A property read as a number (integer or real), if it is one.
std::optional<double> asNumber(const std::optional<PropertyValue>& v);

}  // namespace nv::platform::hid
