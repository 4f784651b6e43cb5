#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// IOKit-style HID devices and managers of the simulated machine.
//
// A device has properties (numbers, texts, and "DeviceUsagePairs", an array of dictionaries of
// numbers), accepts output reports and delivers input reports into a buffer its client
// registered. What answers the output reports is the device's firmware (hidpp_simulator.h).
// A manager matches the attached devices by property values and reports them, and later
// attachments and removals, through its callbacks on the main loop.
//
// Any thread may send an output report; the firmware handles it on the main loop. Everything
// else runs on the main thread.
namespace nv::platform::hid {

using UsagePair = std::map<std::string, std::int64_t>;
using DeviceProperty = std::variant<std::int64_t, double, std::string, std::vector<UsagePair>>;

inline constexpr int kIOReturnSuccess = 0;
inline constexpr int kIOReturnNotOpen = -536870195;     // 0xE00002CD
inline constexpr int kIOReturnNoDevice = -536870208;    // 0xE00002C0
inline constexpr int kIOReturnBadArgument = -536870206; // 0xE00002C2

enum class ReportType { Input = 0, Output = 1, Feature = 2 };

class Device;
using DeviceRef = std::shared_ptr<Device>;

// Called for each input report: (result, sender, type, report id, the client's buffer, length).
using InputReportCallback =
    std::function<void(int result, const DeviceRef& sender, ReportType type, std::uint32_t reportId,
                       std::uint8_t* report, std::size_t length)>;

// One changed element of an input report: its usage and new value, with the time it arrived
// (seconds on the main loop's clock).
struct InputValue {
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  std::int64_t integerValue = 0;
  double timestamp = 0;
};
// Called for each input value: (result, sender, value).
using InputValueCallback = std::function<void(int result, const DeviceRef& sender, const InputValue& value)>;

// What stands behind a device: answers its output reports. Runs on the main loop.
class Firmware {
 public:
  virtual ~Firmware() = default;
  virtual void onOutputReport(const DeviceRef& device, std::vector<std::uint8_t> report) = 0;
  // The device was attached to or detached from the machine.
  virtual void onAttach(const DeviceRef&) {}
  virtual void onDetach(const DeviceRef&) {}
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  explicit Device(std::map<std::string, DeviceProperty> properties, std::shared_ptr<Firmware> firmware = nullptr);

  std::optional<DeviceProperty> property(const std::string& key) const;
  void setProperty(const std::string& key, DeviceProperty value);

  // Open and close; reports flow only while the device is open, scheduled and attached.
  int open(std::uint32_t options);
  int close(std::uint32_t options);
  void scheduleWithRunLoop();
  void unscheduleFromRunLoop();
  // The buffer stays the caller's; each report is copied into it (cut to its length).
  void registerInputReportCallback(std::uint8_t* buffer, std::size_t length, InputReportCallback callback);
  // Every input value of the device, while it is attached and either open and scheduled itself
  // or matched by a running manager (which holds its devices open).
  void registerInputValueCallback(InputValueCallback callback);
  // The value callback while the device is open and scheduled, else none.
  InputValueCallback listeningValueCallback() const;
  InputValueCallback registeredValueCallback() const;

  // Sends an output report; byte 0 of data is the report id. Any thread.
  int setReport(ReportType type, std::uint32_t reportId, const std::uint8_t* data, std::size_t length);

  // ---- control surface ----
  // Delivers an input report to the registered client (main thread). False when nothing took it.
  bool deliverInputReport(const std::vector<std::uint8_t>& report);
  // Every output report sent, oldest first. Any thread.
  std::vector<std::vector<std::uint8_t>> sentReports() const;
  void clearSentReports();
  // Sending fails (the output-report call returns an error) while set.
  void setSendFails(bool fails);
  bool isOpen() const;
  bool attached() const;
  std::uint32_t lastCloseOptions() const;
  const std::shared_ptr<Firmware>& firmware() const { return firmware_; }

 private:
  friend class DeviceRegistry;
  mutable std::mutex mutex_;
  std::map<std::string, DeviceProperty> properties_;
  std::shared_ptr<Firmware> firmware_;
  bool open_ = false;
  bool scheduled_ = false;
  bool attached_ = false;
  bool sendFails_ = false;
  std::uint32_t lastCloseOptions_ = 0;
  std::uint8_t* buffer_ = nullptr;
  std::size_t bufferLength_ = 0;
  InputReportCallback callback_;
  InputValueCallback valueCallback_;
  std::vector<std::vector<std::uint8_t>> sent_;
};

// Typed readers of a device property (nullopt when absent or of another type).
std::optional<std::int64_t> integerProperty(const DeviceRef& device, const std::string& key);
std::optional<std::string> textProperty(const DeviceRef& device, const std::string& key);
std::optional<std::vector<UsagePair>> usagePairsProperty(const DeviceRef& device, const std::string& key);

class Manager;
using ManagerRef = std::shared_ptr<Manager>;
using DeviceCallback = std::function<void(const DeviceRef& device)>;

// A HID manager: matches the machine's devices whose properties hold every value of its matching
// dictionary ("DeviceUsagePage" and "DeviceUsage" against one of the device's "DeviceUsagePairs",
// or without pairs its "PrimaryUsagePage" and "PrimaryUsage"). Once scheduled and opened it reports the devices present, then each attachment and
// removal, through the main loop.
class Manager : public std::enable_shared_from_this<Manager> {
 public:
  static ManagerRef create();
  void setDeviceMatching(std::map<std::string, std::int64_t> matching);
  void registerDeviceMatchingCallback(DeviceCallback cb);
  void registerDeviceRemovalCallback(DeviceCallback cb);
  // Every input value of every attached device it matches, while it is open and scheduled.
  void registerInputValueCallback(InputValueCallback cb);
  void scheduleWithRunLoop();
  void unscheduleFromRunLoop();
  int open(std::uint32_t options);
  int close(std::uint32_t options);

  bool matches(const DeviceRef& device) const;
  bool active() const { return open_ && scheduled_; }
  // Used by the registry.
  void reportMatched(const DeviceRef& device);
  void reportRemoved(const DeviceRef& device);
  void reportValue(const DeviceRef& device, const InputValue& value);

 private:
  std::map<std::string, std::int64_t> matching_;
  DeviceCallback matched_, removed_;
  InputValueCallback value_;
  bool open_ = false;
  bool scheduled_ = false;
};

namespace control {
// The devices attached to the machine of the current home. The first use builds them from the
// machine description ("HIDDevices", see machine_devices.h).
std::vector<DeviceRef> attachedDevices();
// Plugs a device in / pulls it out; active managers hear of it on the main loop.
void attach(const DeviceRef& device);
void detach(const DeviceRef& device);
// The device reports input values (one report's changed elements), on the main thread: the
// device's own value callback (while it is open, or a running manager matches it) and every
// active manager matching it hear each value. A value
// without a time stamp gets the main loop's current time. Nothing while it is detached.
void deliverInputValues(const DeviceRef& device, std::vector<InputValue> values);
// Forgets the devices and managers of the current home.
void reset();
// Managers created and still alive (tests check that discovery stopped).
std::size_t activeManagerCount();
}  // namespace control

}  // namespace nv::platform::hid
