/*
 * Simulates HID devices and the managers that watch them. A Device keeps its properties, attached,
 * open and scheduled state and its callbacks under its own mutex; output reports are recorded and,
 * when firmware is present, handed to it on the main loop. Each platform home has a
 * DeviceRegistry, reached through PerHome, that holds the attached devices, seeded from the
 * machine description, plus weak references to managers. Managers learn of matching devices when
 * opened while scheduled and on each attach or detach, always through posts to the main loop. The
 * control functions attach and detach devices and feed input values to device and manager
 * callbacks.
 */
#include "platform/hid/hid_device.h"

#include <algorithm>
#include <cstring>

#include "platform/events/per_home.h"
#include "platform/hid/machine_devices.h"
#include "platform/hid/mouse_motion.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::hid {

// ---- Device ----

Device::Device(std::map<std::string, DeviceProperty> properties, std::shared_ptr<Firmware> firmware)
    : properties_(std::move(properties)), firmware_(std::move(firmware)) {}

std::optional<DeviceProperty> Device::property(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void Device::setProperty(const std::string& key, DeviceProperty value) {
  std::lock_guard lock(mutex_);
  properties_[key] = std::move(value);
}

// Before attach or after detach the device cannot be opened; the options are ignored.
int Device::open(std::uint32_t) {
  std::lock_guard lock(mutex_);
  if (!attached_) return kIOReturnNoDevice;
  open_ = true;
  return kIOReturnSuccess;
}

// Succeeds whatever the attached state, and keeps the options for lastCloseOptions.
int Device::close(std::uint32_t options) {
  std::lock_guard lock(mutex_);
  open_ = false;
  lastCloseOptions_ = options;
  return kIOReturnSuccess;
}

void Device::scheduleWithRunLoop() {
  std::lock_guard lock(mutex_);
  scheduled_ = true;
}

void Device::unscheduleFromRunLoop() {
  std::lock_guard lock(mutex_);
  scheduled_ = false;
}

void Device::registerInputReportCallback(std::uint8_t* buffer, std::size_t length, InputReportCallback callback) {
  std::lock_guard lock(mutex_);
  buffer_ = buffer;
  // A null buffer stores length 0, and deliverInputReport then refuses every report.
  bufferLength_ = buffer ? length : 0;
  callback_ = std::move(callback);
}

int Device::setReport(ReportType, std::uint32_t reportId, const std::uint8_t* data, std::size_t length) {
  // The first byte must be the report id; for id 0x10 the data starts with 0x10. Checks then run
  // in order: detached, not open, then failing sends. A refused report is not recorded.
  if (!data || length == 0 || data[0] != reportId) return kIOReturnBadArgument;
  std::vector<std::uint8_t> report(data, data + length);
  {
    std::lock_guard lock(mutex_);
    if (!attached_) return kIOReturnNoDevice;
    if (!open_) return kIOReturnNotOpen;
    if (sendFails_) return kIOReturnNoDevice;
    sent_.push_back(report);
  }
  if (firmware_) {
    // The posted block holds the device and firmware, so both outlive the call until the firmware
    // has seen the report.
    auto self = shared_from_this();
    auto fw = firmware_;
    mainLoop().post([self, fw, report = std::move(report)]() mutable { fw->onOutputReport(self, std::move(report)); });
  }
  return kIOReturnSuccess;
}

void Device::registerInputValueCallback(InputValueCallback callback) {
  std::lock_guard lock(mutex_);
  valueCallback_ = std::move(callback);
}

InputValueCallback Device::registeredValueCallback() const {
  std::lock_guard lock(mutex_);
  return valueCallback_;
}

InputValueCallback Device::listeningValueCallback() const {
  std::lock_guard lock(mutex_);
  // Empty unless the device is both open and scheduled.
  return open_ && scheduled_ ? valueCallback_ : InputValueCallback{};
}

bool Device::deliverInputReport(const std::vector<std::uint8_t>& report) {
  std::uint8_t* buffer;
  std::size_t n;
  InputReportCallback cb;
  {
    std::lock_guard lock(mutex_);
    // State is copied under the lock and the callback runs outside it, so the callback can call
    // back into this device without blocking on mutex_.
    if (!attached_ || !open_ || !scheduled_ || !callback_ || !buffer_ || report.empty()) return false;
    buffer = buffer_;
    // Longer reports are cut to the buffer: a 20-byte report into an 8-byte buffer delivers 8
    // bytes, with the report id taken from its first byte.
    n = std::min(report.size(), bufferLength_);
    cb = callback_;
  }
  std::memcpy(buffer, report.data(), n);
  cb(kIOReturnSuccess, shared_from_this(), ReportType::Input, report[0], buffer, n);
  return true;
}

std::vector<std::vector<std::uint8_t>> Device::sentReports() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void Device::clearSentReports() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

void Device::setSendFails(bool fails) {
  std::lock_guard lock(mutex_);
  sendFails_ = fails;
}

bool Device::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}
bool Device::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}
std::uint32_t Device::lastCloseOptions() const {
  std::lock_guard lock(mutex_);
  return lastCloseOptions_;
}

// A null device, a missing key or another value type all give nullopt.
std::optional<std::int64_t> integerProperty(const DeviceRef& device, const std::string& key) {
  if (!device) return std::nullopt;
  auto v = device->property(key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return *i;
  return std::nullopt;
}

std::optional<std::string> textProperty(const DeviceRef& device, const std::string& key) {
  if (!device) return std::nullopt;
  auto v = device->property(key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<std::vector<UsagePair>> usagePairsProperty(const DeviceRef& device, const std::string& key) {
  if (!device) return std::nullopt;
  auto v = device->property(key);
  if (!v) return std::nullopt;
  if (auto* p = std::get_if<std::vector<UsagePair>>(&*v)) return *p;
  return std::nullopt;
}

// ---- the machine's devices ----

class DeviceRegistry {
 public:
  // Built on the first registries().get() in a home. Described devices are attached and their
  // motion started, without the firmware onAttach call that control::attach makes.
  DeviceRegistry() {
    for (auto& d : devicesFromMachineDescription()) {
      addAttached(d);
      startDescribedMotion(d);
    }
  }
  void addAttached(const DeviceRef& d) {
    {
      std::lock_guard lock(d->mutex_);
      d->attached_ = true;
    }
    devices_.push_back(d);
  }
  std::vector<DeviceRef> devices_;
  std::vector<std::weak_ptr<Manager>> managers_;

  // Expired references are pruned here and only here.
  std::vector<ManagerRef> liveManagers() {
    std::vector<ManagerRef> out;
    managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](auto& w) { return w.expired(); }),
                    managers_.end());
    for (auto& w : managers_)
      if (auto m = w.lock()) out.push_back(m);
    return out;
  }

  void markDetached(const DeviceRef& d) {
    std::lock_guard lock(d->mutex_);
    d->attached_ = false;
  }
};

namespace {
PerHome<DeviceRegistry>& registries() {
  // Allocated once and never deleted, so it stays usable through static destruction.
  static PerHome<DeviceRegistry>* r = new PerHome<DeviceRegistry>();
  return *r;
}
}  // namespace

// ---- Manager ----

ManagerRef Manager::create() {
  auto m = std::shared_ptr<Manager>(new Manager());
  // Registered weakly in the current home's registry only.
  registries().get()->managers_.push_back(m);
  return m;
}

void Manager::setDeviceMatching(std::map<std::string, std::int64_t> matching) { matching_ = std::move(matching); }
void Manager::registerDeviceMatchingCallback(DeviceCallback cb) { matched_ = std::move(cb); }
void Manager::registerDeviceRemovalCallback(DeviceCallback cb) { removed_ = std::move(cb); }

void Manager::registerInputValueCallback(InputValueCallback cb) { value_ = std::move(cb); }

void Manager::scheduleWithRunLoop() { scheduled_ = true; }
void Manager::unscheduleFromRunLoop() { scheduled_ = false; }

int Manager::open(std::uint32_t) {
  open_ = true;
  // Without scheduling, open reports no devices, and scheduling afterwards does not report them
  // either.
  if (!scheduled_) return kIOReturnSuccess;
  // The devices present are reported from the loop, as the system does once the manager runs.
  std::weak_ptr<Manager> weak = shared_from_this();
  // The devices present at open are copied; later arrivals are reported by attach. Each device's
  // attached state and the manager's activity are checked again when the block runs.
  auto devices = registries().get()->devices_;
  mainLoop().post([weak, devices] {
    for (auto& d : devices) {
      auto self = weak.lock();
      if (!self || !self->active()) return;
      if (d->attached() && self->matches(d)) self->reportMatched(d);
    }
  });
  return kIOReturnSuccess;
}

int Manager::close(std::uint32_t) {
  open_ = false;
  return kIOReturnSuccess;
}

// For matching {DeviceUsagePage:1, DeviceUsage:6}, pairs [{1,2},{1,6}] match through their second
// pair. With no pairs, a missing "DeviceUsage" is read from "PrimaryUsage" and a missing
// "DeviceUsagePage" from "PrimaryUsagePage". Other keys must be equal integer properties.
bool Manager::matches(const DeviceRef& device) const {
  // Usage keys match one of the device's usage pairs, as the system matches them; a device
  // without pairs is matched by those keys themselves, else by its primary usage.
  UsagePair usage;
  for (auto& [key, value] : matching_) {
    if (key == "DeviceUsagePage" || key == "DeviceUsage") {
      usage[key] = value;
      continue;
    }
    auto v = integerProperty(device, key);
    if (!v || *v != value) return false;
  }
  if (usage.empty()) return true;
  if (auto pairs = usagePairsProperty(device, "DeviceUsagePairs")) {
    return std::any_of(pairs->begin(), pairs->end(), [&](const UsagePair& p) {
      return std::all_of(usage.begin(), usage.end(), [&](const auto& u) {
        auto it = p.find(u.first);
        return it != p.end() && it->second == u.second;
      });
    });
  }
  return std::all_of(usage.begin(), usage.end(), [&](const auto& u) {
    auto v = integerProperty(device, u.first);
    if (!v) v = integerProperty(device, u.first == "DeviceUsage" ? "PrimaryUsage" : "PrimaryUsagePage");
    return v && *v == u.second;
  });
}

void Manager::reportMatched(const DeviceRef& device) {
  if (active() && matched_) matched_(device);
}
void Manager::reportRemoved(const DeviceRef& device) {
  if (active() && removed_) removed_(device);
}
void Manager::reportValue(const DeviceRef& device, const InputValue& value) {
  // The match is checked again for each value, after earlier callbacks may have changed things.
  if (active() && value_ && matches(device)) value_(kIOReturnSuccess, device, value);
}

namespace control {
std::vector<DeviceRef> attachedDevices() { return registries().get()->devices_; }

void attach(const DeviceRef& device) {
  auto reg = registries().get();
  // Attaching a device already present changes nothing.
  if (std::find(reg->devices_.begin(), reg->devices_.end(), device) != reg->devices_.end()) return;
  reg->addAttached(device);
  // Firmware hears of the attach before any manager does; reports are posted and checked again
  // when they run.
  if (device->firmware()) device->firmware()->onAttach(device);
  startDescribedMotion(device);
  for (auto& m : reg->liveManagers()) {
    std::weak_ptr<Manager> weak = m;
    mainLoop().post([weak, device] {
      auto self = weak.lock();
      if (self && device->attached() && self->matches(device)) self->reportMatched(device);
    });
  }
}

void detach(const DeviceRef& device) {
  auto reg = registries().get();
  auto it = std::find(reg->devices_.begin(), reg->devices_.end(), device);
  if (it == reg->devices_.end()) return;
  reg->devices_.erase(it);
  // The device is marked detached before firmware and managers hear of it, so the removal report
  // checks only the match.
  reg->markDetached(device);
  if (device->firmware()) device->firmware()->onDetach(device);
  for (auto& m : reg->liveManagers()) {
    std::weak_ptr<Manager> weak = m;
    mainLoop().post([weak, device] {
      auto self = weak.lock();
      if (self && self->matches(device)) self->reportRemoved(device);
    });
  }
}

void deliverInputValues(const DeviceRef& device, std::vector<InputValue> values) {
  if (!device || !device->attached()) return;
  const double now = mainLoop().now();
  for (auto& v : values)
    if (v.timestamp == 0) v.timestamp = now;
  auto managers = registries().get()->liveManagers();
  // A running manager holds the devices it matches open, as the system's managers do.
  const bool heldOpen = std::any_of(managers.begin(), managers.end(),
                                    [&](const ManagerRef& m) { return m->active() && m->matches(device); });
  // While an active manager matches the device, its own callback runs even when the device is not
  // open and scheduled; otherwise it runs only when both hold. The callback is chosen once per
  // call.
  InputValueCallback own = heldOpen ? device->registeredValueCallback() : device->listeningValueCallback();
  for (auto& v : values) {
    if (own) own(kIOReturnSuccess, device, v);
    // A callback may close a manager or pull the device out; each value sees the state it left.
    for (auto& m : managers)
      if (device->attached()) m->reportValue(device, v);
  }
}

// Forgets this home's registry; the next use rebuilds it from the machine description.
void reset() { registries().reset(); }

std::size_t activeManagerCount() {
  std::size_t n = 0;
  for (auto& m : registries().get()->liveManagers())
    if (m->active()) ++n;
  return n;
}
}  // namespace control

}  // namespace nv::platform::hid
