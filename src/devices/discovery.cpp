/*
 * Watches for HID devices with vendor ID 1133 and vets each one. It records receivers and mice
 * into the first free slot of their table and then queues their initialisation. Each recorded
 * device is opened with one shared 20-byte buffer: USB-attached devices report through
 * handleReceiverReport, Bluetooth mice through handleDeviceReport. On removal, every mouse, USB
 * keyboard and receiver slot holding the device is reset, and the device is then closed.
 * deviceDiscoveryRunning simply reports whether gManager is set.
 */
#include "devices/discovery.h"

#include <algorithm>

#include "devices/diverted_controls.h"
#include "devices/init_queue.h"
#include "devices/receiver.h"
#include "devices/report_handling.h"

namespace nv::devices {

namespace hid = platform::hid;

namespace {
// Null while discovery is stopped, including after Manager::create fails.
hid::ManagerRef gManager;

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }
bool listed(const std::vector<std::uint16_t>& list, std::uint16_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}
// Whole pair dictionaries are compared, so a pair with any extra key fails. Page 1 usage 2 is the
// HID Generic Desktop mouse usage.
bool hasPair(const std::vector<hid::UsagePair>& pairs, std::int64_t page, std::int64_t usage) {
  const hid::UsagePair wanted{{"DeviceUsagePage", page}, {"DeviceUsage", usage}};
  return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p == wanted; });
}
bool hasVendorPage(const std::vector<hid::UsagePair>& pairs) {
  return std::any_of(pairs.begin(), pairs.end(), [](const auto& p) {
    auto it = p.find("DeviceUsagePage");
    // 0xFF00 and above is the HID vendor-defined usage page range.
    return it != p.end() && it->second >= 0xFF00;
  });
}
std::uint16_t productIdOf(const DeviceHandle& device) {
  auto v = hid::integerProperty(device, "ProductID");
  // A missing or out-of-range property reads as product ID 0.
  return v && *v >= 0 && *v <= 0xFFFF ? static_cast<std::uint16_t>(*v) : 0;
}

void receiverCallback(int, const DeviceHandle& sender, hid::ReportType, std::uint32_t id, std::uint8_t* report,
                      std::size_t length) {
  handleReceiverReport(sender, id, report, length);
}
void deviceCallback(int, const DeviceHandle& sender, hid::ReportType, std::uint32_t id, std::uint8_t* report,
                    std::size_t length) {
  handleDeviceReport(sender, id, report, length);
}

void openWith(const DeviceHandle& device, bool usbPath) {
  // The length 20 matches the shared buffer. usbPath selects the receiver handler, so USB mice
  // report there too.
  device->registerInputReportCallback(hidppReportBuffer(), 20, usbPath ? receiverCallback : deviceCallback);
  device->scheduleWithRunLoop();
  device->open(0);
}

void recordReceiver(const DeviceHandle& device) {
  // A receiver already in the table is neither opened nor recorded again.
  if (indexOfDongle(device)) return;
  openWith(device, true);
  const auto& table = sharedDongles().d.get();
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; ++i)
    if (!table[i].valid) slot = i;
  // The free slot comes from a snapshot taken before modify; with all four slots taken nothing is
  // recorded.
  if (slot < 0) return;
  const auto pid = productIdOf(device);
  sharedDongles().d.modify([&](auto& d) {
    auto& e = d[slot];
    e.dev = device;
    e.valid = true;
    const auto& ids = receiverProductIDs();
    // The Bolt, Unifying and Lightspeed lists are tried in that order; an ID in none leaves
    // dongleType as the slot held it.
    if (listed(ids.at(DongleType::Bolt), pid))
      e.dongleType = DongleType::Bolt;
    else if (listed(ids.at(DongleType::Unifying), pid))
      e.dongleType = DongleType::Unifying;
    else if (listed(ids.at(DongleType::Lightspeed), pid))
      e.dongleType = DongleType::Lightspeed;
    // Pairing state starts empty: nothing pairing, paired or connected, every name the
    // placeholder, and no passkey.
    e.pairing = -1;
    e.pairedCount = 0;
    e.paired.fill(false);
    e.pairName.fill(kUnknownPairName);
    e.connected.fill(false);
    e.passkeyStr.reset();
    e.passkeyPos = 0;
  });
  enqueueDeviceInit(DeviceKind::Receiver, slot);
}

void recordMouse(const DeviceHandle& device, bool usbPath) {
  // The same handle in a valid slot means a repeated match notice, so nothing is done.
  for (const auto& m : sharedMiceNoUI().m.get())
    if (m.valid && m.dev == device) return;
  openWith(device, usbPath);
  const std::string product = hid::textProperty(device, "Product").value_or("Unknown");
  const std::string vendor = hid::textProperty(device, "Manufacturer").value_or("Unknown");
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; ++i)
    if (!sharedMiceNoUI().m.get()[i].valid) slot = i;
  if (slot < 0) return;
  // usbIndex 0xFF marks a direct connection, so directDeviceConnected counts every mouse recorded
  // here. The non-UI half is filled before the UI half.
  sharedMiceNoUI().m.modify([&](auto& m) {
    m[slot].dev = device;
    m[slot].usbIndex = 0xFF;
    m[slot].btnState.clear();
    m[slot].valid = true;
  });
  sharedMiceUI().m.modify([&](auto& m) {
    m[slot].name = settings::DeviceName{product, vendor};
    m[slot].valid = true;
  });
  enqueueDeviceInit(DeviceKind::Mouse, slot);
}
}  // namespace

std::uint8_t* hidppReportBuffer() {
  // Allocated zeroed once and never freed, so the pointer handed to each device stays valid.
  static std::uint8_t* buffer = new std::uint8_t[20]();
  return buffer;
}

const std::vector<std::uint16_t>& knownMouseProductIDs() {
  static const std::vector<std::uint16_t> ids{
      0x101B, 0x1025, 0x1028, 0x4007, 0x400A, 0x4011, 0x4013, 0x4017, 0x4019, 0x401A, 0x401B, 0x4022, 0x4026, 0x4029,
      0x402D, 0x4031, 0x4038, 0x4041, 0x404A, 0x4051, 0x4054, 0x4055, 0x405E, 0x4069, 0x406A, 0x406B, 0x406D, 0x406F,
      0x4070, 0x4071, 0x4072, 0x4074, 0x4079, 0x407B, 0x407F, 0x4080, 0x4082, 0x4087, 0x4090, 0x4093, 0x4096, 0x40A9,
      0x4101, 0xB00C, 0xB012, 0xB015, 0xB019, 0xB01A, 0xB01D, 0xB01E, 0xB020, 0xB023, 0xB024, 0xB025, 0xB027, 0xB028,
      0xB02A, 0xB02D, 0xB031, 0xB033, 0xB034, 0xB035, 0xB037, 0xB038, 0xC07D, 0xC07E, 0xC081, 0xC082, 0xC083, 0xC086,
      0xC087, 0xC088, 0xC08A, 0xC08B, 0xC08D, 0xC08E, 0xC090, 0xC091, 0xC092, 0xC093, 0xC094, 0xC099, 0xC09B, 0xC332};
  return ids;
}

const std::vector<std::uint16_t>& knownKeyboardProductIDs() {
  static const std::vector<std::uint16_t> ids{
      0x2010, 0x2011, 0x4002, 0x4003, 0x4004, 0x4005, 0x400D, 0x400E, 0x4015, 0x4023, 0x4024, 0x4032, 0x404D,
      0x405B, 0x4061, 0x4062, 0x4065, 0x4066, 0x406E, 0x4075, 0x4078, 0x407C, 0x408A, 0x408E, 0x4102, 0xB305,
      0xB309, 0xB30B, 0xB342, 0xB34D, 0xB34F, 0xB350, 0xB354, 0xB35B, 0xB35F, 0xB361, 0xB363, 0xB365, 0xB366,
      0xB367, 0xB369, 0xB378, 0xC318, 0xC336, 0xC339, 0xC33C, 0xC33E, 0xC33F, 0xC341, 0xC343, 0xC547, 0xC548};
  return ids;
}

Vetting vetDevice(const DeviceHandle& device) {
  auto transport = hid::textProperty(device, "Transport");
  if (!transport) return Vetting::Ignored;
  auto vendor = hid::integerProperty(device, "VendorID");
  // Without a Transport text or with another vendor ID, a device is ignored before any product
  // check.
  if (!vendor || *vendor != 1133) return Vetting::Ignored;
  const auto pid = productIdOf(device);
  const auto pairs = hid::usagePairsProperty(device, "DeviceUsagePairs");
  if (contains(*transport, "USB")) {
    bool isReceiverId = false;
    for (const auto& [type, ids] : receiverProductIDs()) isReceiverId = isReceiverId || listed(ids, pid);
    if (isReceiverId) {
      // Among interfaces with a receiver product ID, only the one with primary page 0xFF00 and
      // usage 1 counts.
      auto page = hid::integerProperty(device, "PrimaryUsagePage");
      auto usage = hid::integerProperty(device, "PrimaryUsage");
      return page && *page == 0xFF00 && usage && *usage == 1 ? Vetting::Receiver : Vetting::Ignored;
    }
    // Other USB devices need a vendor-page pair. Listed mice are taken and listed keyboards
    // dropped; unlisted IDs count as mice only with the mouse pair.
    if (!pairs || !hasVendorPage(*pairs)) return Vetting::Ignored;
    if (listed(knownMouseProductIDs(), pid)) return Vetting::UsbMouse;
    if (listed(knownKeyboardProductIDs(), pid)) return Vetting::Ignored;
    return hasPair(*pairs, 1, 2) ? Vetting::UsbMouse : Vetting::Ignored;
  }
  if (contains(*transport, "Bluetooth")) {
    if (!pairs || !hasVendorPage(*pairs)) return Vetting::Ignored;
    if (listed(knownMouseProductIDs(), pid)) return Vetting::BluetoothMouse;
    if (listed(knownKeyboardProductIDs(), pid)) return Vetting::Ignored;
    // Unlisted Bluetooth IDs from 0xB300 to 0xB3FF are refused too: with the mouse pair, 0xB0AA is
    // taken but 0xB3AA is ignored.
    return hasPair(*pairs, 1, 2) && (pid < 0xB300 || pid > 0xB3FF) ? Vetting::BluetoothMouse : Vetting::Ignored;
  }
  return Vetting::Ignored;
}

void onHidppDeviceMatched(const DeviceHandle& device) {
  if (!device) return;
  switch (vetDevice(device)) {
    case Vetting::Ignored: return;
    case Vetting::Receiver: recordReceiver(device); return;
    case Vetting::UsbMouse: recordMouse(device, true); return;
    case Vetting::BluetoothMouse: recordMouse(device, false); return;
  }
}

void onHidppDeviceRemoved(const DeviceHandle& device) {
  if (!device) return;
  bool mouseGone = false;
  // Every slot holding the handle is cleared, not only the first.
  for (int i = 0; i < 4; ++i) {
    const auto& m = sharedMiceNoUI().m.get()[i];
    if (!m.valid || m.dev != device) continue;
    // A button still held through the device would never be released otherwise.
    releaseHeldButtons(i);
    resetMouseSlot(i);
    mouseGone = true;
  }
  if (mouseGone) recomputeHiResFactor();
  auto transport = hid::textProperty(device, "Transport");
  // Keyboard slots are cleared only when the device's transport is USB.
  if (transport && contains(*transport, "USB"))
    for (int i = 0; i < 4; ++i) {
      const auto& k = sharedLogiKeybsNoUI().k.get()[i];
      if (k.valid && k.dev == device) resetKeyboardSlot(i);
    }
  for (int i = 0; i < 4; ++i) {
    const auto& d = sharedDongles().d.get()[i];
    if (d.valid && d.dev == device) resetDongleSlot(i);
  }
  // The device is closed and unscheduled only after its slots are cleared.
  device->close(1);
  device->unscheduleFromRunLoop();
}

void startDeviceDiscovery() {
  // A restart closes the previous manager before replacing it.
  stopDeviceDiscovery();
  gManager = hid::Manager::create();
  if (!gManager) return;
  // Matching is by vendor ID only; vetDevice makes every finer choice.
  gManager->setDeviceMatching({{"VendorID", 1133}});
  gManager->registerDeviceMatchingCallback(onHidppDeviceMatched);
  gManager->registerDeviceRemovalCallback(onHidppDeviceRemoved);
  gManager->scheduleWithRunLoop();
  gManager->open(0);
}

void stopDeviceDiscovery() {
  // A second call finds gManager null and returns.
  if (!gManager) return;
  gManager->close(0);
  gManager->unscheduleFromRunLoop();
  gManager.reset();
}

bool deviceDiscoveryRunning() { return gManager != nullptr; }

}  // namespace nv::devices
