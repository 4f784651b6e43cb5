#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::platform::hid {

// Property values of a service: numbers, texts, data ("ReportDescriptor"), lists of dictionaries
// of integers ("DeviceUsagePairs") and lists of dictionaries of unsigned key codes
// ("UserKeyMapping": "HIDKeyboardModifierMappingSrc" and "HIDKeyboardModifierMappingDst").
using PropertyData = std::vector<std::uint8_t>;
using PropertyDictionaries = std::vector<std::map<std::string, std::int64_t>>;
using KeyMappingDictionaries = std::vector<std::map<std::string, std::uint64_t>>;
using PropertyValue =
    std::variant<std::int64_t, double, std::string, PropertyData, PropertyDictionaries, KeyMappingDictionaries>;
using ServiceId = std::uint64_t;

// The HID event system's services and their properties. Built on first use from the simulated
// machine:
// - "PointerServices": an array of dictionaries, each the properties of one pointer service
//   (strings, integers, reals), for example
//     {Product: "MX Master 3", HIDPointerAccelerationType: "HIDMouseAcceleration",
//      HIDMouseAcceleration: 45056, HIDPointerResolution: 26214400}
//   Absent, the machine has one built-in mouse with those values. A service is a generic-desktop
//   mouse ("DeviceUsagePage" 1, "DeviceUsage" 2) unless its properties say otherwise.
// - after them, one keyboard service for each "HIDDevices" entry whose "DeviceUsagePairs" hold
//   the pair (1, 6), with that entry's properties ("Product", "Manufacturer", "ReportDescriptor"
//   as data, "DeviceUsagePairs", "PrimaryUsagePage", "PrimaryUsage", "Transport", "VendorID",
//   "ProductID", ...).
// Matching on "DeviceUsagePage" / "DeviceUsage" looks at a service's usage pairs when it has
// them: one pair must hold every usage key asked for.
// Once a matching handler is added, changes of machine.plist are followed: a "PointerServices"
// entry that appears is a service added (matching handlers run), one that goes is a service
// removed (removal handlers run); entries that stay keep their services.
// Main thread only.
class EventSystem {
 public:
  static EventSystem& shared();
  ~EventSystem();
  EventSystem(const EventSystem&) = delete;
  EventSystem& operator=(const EventSystem&) = delete;
  // Rebuilds from the machine description (tests switching homes).
  static void reset();

  std::vector<ServiceId> services() const;
  std::optional<PropertyValue> property(ServiceId service, const std::string& key) const;
  void setProperty(ServiceId service, const std::string& key, PropertyValue value);

  // Device matching: handler runs on the main queue for every service added later whose
  // properties match (every key of matching equals the service's integer property). Returns a
  // token for removeMatchingHandler.
  using ServiceHandler = std::function<void(ServiceId)>;
  std::uint64_t addMatchingHandler(std::map<std::string, std::int64_t> matching, ServiceHandler handler);
  void removeMatchingHandler(std::uint64_t token);
  // Runs once on the main queue when the service goes away; nothing when it is gone already.
  std::uint64_t addRemovalHandler(ServiceId service, ServiceHandler handler);
  void removeRemovalHandler(std::uint64_t token);
  bool matches(ServiceId service, const std::map<std::string, std::int64_t>& matching) const;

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

  // Records every later property write in run/service-properties.jsonl under the platform home,
  // started afresh: one JSON object a line, {"time":T,"service":"<Product>","key":K,"value":V}
  // with T in seconds after this call. The record follows the home of this event system.
  void startPropertyRecord();

 private:
  EventSystem();
  void followMachineFile();
  void onMachineFileEvent();
  void syncPointerServices();
  std::map<ServiceId, std::map<std::string, PropertyValue>> services_;
  // The pointer services made from the description, with the entry each was made from.
  std::vector<std::pair<ServiceId, std::string>> pointerEntries_;
  int watchFd_ = -1;
  int fdSource_ = 0;
  void* watchLoop_ = nullptr;
  ServiceId next_ = 1;
  std::vector<Write> writes_;
  bool recording_ = false;
  double recordStart_ = 0;
  struct Matching {
    std::map<std::string, std::int64_t> matching;
    ServiceHandler handler;
  };
  std::map<std::uint64_t, Matching> matchingHandlers_;
  std::map<std::uint64_t, std::pair<ServiceId, ServiceHandler>> removalHandlers_;
  std::uint64_t nextToken_ = 1;
};

// A property read as a number (integer or real), if it is one.
std::optional<double> asNumber(const std::optional<PropertyValue>& v);

// A property value as JSON (texts escaped, data as an array of byte values, lists of dictionaries
// as arrays of objects).
std::string propertyJson(const PropertyValue& v);

}  // namespace nv::platform::hid
