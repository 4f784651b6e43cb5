/*
 * Watches keyboards along two paths that share only the matching dictionary and keyboardName. The
 * HID manager path gets matched and removed devices. Keyboards attach a held-key callback that
 * feeds the published held-key list. Devices with vendor ID 1133 and a usage page at or above
 * 0xFF00 are opened, take one of four table slots and join the initialisation queue. The service
 * client path lists each event-system keyboard service once in sharedKeyData, adds a substitution
 * entry for a keyboard not yet stored, and applies key mapping when global substitution is on.
 * resetKeyboards clears both.
 */
#include "devices/keyboards.h"

#include <algorithm>

#include "devices/device_hooks.h"
#include "devices/discovery.h"
#include "devices/init_queue.h"
#include "devices/key_mapping.h"
#include "devices/report_handling.h"

namespace nv::devices {

namespace hid = platform::hid;

namespace {
// started keeps startKeyboardServiceClient from registering its matching handler twice;
// matchingToken holds the token addMatchingHandler returned.
struct ServiceClient {
  bool started = false;
  std::uint64_t matchingToken = 0;
};
// Allocated once and never deleted, so no destructor runs at program exit.
ServiceClient& client() {
  static ServiceClient* c = new ServiceClient();
  return *c;
}
hid::ManagerRef& manager() {
  static hid::ManagerRef* m = new hid::ManagerRef();
  return *m;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// True only when some usage-pair dictionary equals the whole matching dictionary, both keys with
// the same values.
bool holdsKeyboardPair(const std::vector<hid::UsagePair>& pairs) {
  return std::any_of(pairs.begin(), pairs.end(), [](const auto& p) { return p == keyboardMatching(); });
}

// nullopt both when the property is missing and when it is held as another variant type, such as
// text.
std::optional<std::int64_t> serviceInteger(ServiceId service, const char* key) {
  auto v = hid::EventSystem::shared().property(service, key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return *i;
  return std::nullopt;
}
std::optional<std::string> serviceText(ServiceId service, const char* key) {
  auto v = hid::EventSystem::shared().property(service, key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::string deviceKeyboardName(const DeviceHandle& device) {
  return keyboardName(hid::textProperty(device, "Product"), hid::integerProperty(device, "VendorID"),
                      hid::integerProperty(device, "ProductID"));
}

// The leading context argument is ignored; every input report of a recorded keyboard goes to the
// shared report handler.
void keyboardReportCallback(int, const DeviceHandle& sender, hid::ReportType, std::uint32_t id, std::uint8_t* report,
                            std::size_t length) {
  handleDeviceReport(sender, id, report, length);
}
void heldKeyCallback(int, const DeviceHandle& sender, const hid::InputValue& value) { trackHeldKey(sender, value); }

// A Logitech HID++ keyboard takes a free table slot and joins the initialisation queue.
void recordLogiKeyboard(const DeviceHandle& device, std::uint16_t productId) {
  // A device already in a slot returns here, so a second match never takes a second slot.
  for (const auto& k : sharedLogiKeybsNoUI().k.get())
    if (k.valid && k.dev == device) return;
  const auto& known = knownKeyboardProductIDs();
  const bool listed = std::find(known.begin(), known.end(), productId) != known.end();
  // A listed product ID always passes; an unlisted one passes only inside 0xB300 to 0xB3FF, so
  // 0xB350 is kept and 0xB400 is dropped.
  if (!listed && (productId < 0xB300 || productId > 0xB3FF)) return;
  device->registerInputReportCallback(hidppReportBuffer(), 20, keyboardReportCallback);
  // The manager holds its devices open; requests to the keyboard need that here.
  device->scheduleWithRunLoop();
  device->open(0);
  // Takes the first free of the four slots; when all four are taken the device stays opened and
  // scheduled, but it is neither recorded nor queued.
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; ++i)
    if (!sharedLogiKeybsNoUI().k.get()[i].valid) slot = i;
  if (slot < 0) return;
  sharedLogiKeybsNoUI().k.modify([&](auto& k) {
    k[slot].dev = device;
    k[slot].usbIndex = 0xFF;
    k[slot].valid = true;
  });
  // The UI table gets the display name, with "Unknown" in place of a missing product or
  // manufacturer text.
  sharedLogiKeybsUI().k.modify([&](auto& k) {
    k[slot].name = settings::DeviceName{hid::textProperty(device, "Product").value_or("Unknown"),
                                        hid::textProperty(device, "Manufacturer").value_or("Unknown")};
    k[slot].valid = true;
  });
  // Queued only after both tables hold the slot, so the initialisation step finds the device and
  // its entry.
  enqueueDeviceInit(DeviceKind::Keyboard, slot);
}
}  // namespace

KeyData& sharedKeyData() {
  static KeyData* d = new KeyData();
  return *d;
}
ModKeyPressed& sharedModKeyPressed() {
  static ModKeyPressed* m = new ModKeyPressed();
  return *m;
}
const std::map<std::string, std::int64_t>& keyboardMatching() {
  static const std::map<std::string, std::int64_t> m{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}};
  return m;
}

std::string keyboardName(const std::optional<std::string>& product, std::optional<std::int64_t> vendorId,
                         std::optional<std::int64_t> productId) {
  std::string name = product.value_or("Unknown");
  // The product text stays unless the vendor is 1133 and the product ID fits in 16 bits; an ID
  // outside 0 to 0xFFFF skips the receiver lookup instead of being truncated.
  if (!vendorId || *vendorId != 1133 || !productId || *productId < 0 || *productId > 0xFFFF) return name;
  const auto pid = static_cast<std::uint16_t>(*productId);
  const auto& ids = receiverProductIDs();
  // Checked in the order Bolt, Unifying, Lightspeed, and the first list holding pid wins; ids.at
  // throws if a type is missing from the map.
  for (auto [type, text] : {std::pair{DongleType::Bolt, "Bolt Receiver"}, std::pair{DongleType::Unifying, "Unifying Receiver"},
                            std::pair{DongleType::Lightspeed, "Lightspeed Receiver"}}) {
    const auto& list = ids.at(type);
    if (std::find(list.begin(), list.end(), pid) != list.end()) return text;
  }
  return name;
}

// A plain sum of the byte values: the bytes 0x05, 0x01, 0x09 give 15. It is stored with a new
// substitution entry.
std::int64_t reportDescriptorSum(ServiceId service) {
  auto v = hid::EventSystem::shared().property(service, "ReportDescriptor");
  const auto* data = v ? std::get_if<hid::PropertyData>(&*v) : nullptr;
  if (!data) return 0;
  std::int64_t sum = 0;
  for (auto b : *data) sum += b;
  return sum;
}

std::optional<std::string> serviceManufacturer(ServiceId service) { return serviceText(service, "Manufacturer"); }

// ---- the keyboard HID manager ----

void startKeyboardHIDManager() {
  // Stops the previous manager first, so a restart never leaves two managers delivering callbacks.
  stopKeyboardHIDManager();
  auto m = hid::Manager::create();
  // If creation fails, manager() stays in the reset state left by the stop above.
  if (!m) return;
  manager() = m;
  m->setDeviceMatching(keyboardMatching());
  m->registerDeviceMatchingCallback(onKeyboardDeviceMatched);
  m->registerDeviceRemovalCallback(onKeyboardDeviceRemoved);
  m->scheduleWithRunLoop();
  m->open(0);
  sharedModKeyPressed().v.set({});
}

void stopKeyboardHIDManager() {
  auto& m = manager();
  if (!m) return;
  m->close(0);
  m->unscheduleFromRunLoop();
  m.reset();
}

void onKeyboardDeviceMatched(const DeviceHandle& device) {
  if (!device) return;
  const auto transport = hid::textProperty(device, "Transport");
  // A device with a missing transport, or one naming neither USB nor Bluetooth, only gets held-key
  // tracking, and only if its primary usage is Generic Desktop Keyboard; it is never recorded as
  // an HID++ keyboard.
  if (!transport || (!contains(*transport, "USB") && !contains(*transport, "Bluetooth"))) {
    auto page = hid::integerProperty(device, "PrimaryUsagePage");
    auto usage = hid::integerProperty(device, "PrimaryUsage");
    if (page && *page == 1 && usage && *usage == 6) device->registerInputValueCallback(heldKeyCallback);
    return;
  }
  const auto pairs = hid::usagePairsProperty(device, "DeviceUsagePairs");
  if (!pairs || !holdsKeyboardPair(*pairs)) return;
  device->registerInputValueCallback(heldKeyCallback);
  auto vendor = hid::integerProperty(device, "VendorID");
  if (!vendor || *vendor != 1133) return;
  // Only devices with some pair on a usage page at or above 0xFF00 go on to be recorded.
  const bool vendorPage = std::any_of(pairs->begin(), pairs->end(), [](const auto& p) {
    auto it = p.find("DeviceUsagePage");
    return it != p.end() && it->second >= 0xFF00;
  });
  if (!vendorPage) return;
  auto pid = hid::integerProperty(device, "ProductID");
  // An out-of-range product ID is passed as 0, which recordLogiKeyboard drops unless 0 is in the
  // known list.
  recordLogiKeyboard(device, pid && *pid >= 0 && *pid <= 0xFFFF ? static_cast<std::uint16_t>(*pid) : 0);
}

void onKeyboardDeviceRemoved(const DeviceHandle& device) {
  if (!device) return;
  // Every slot is checked, so any slot holding the removed device is reset.
  for (int i = 0; i < 4; ++i) {
    const auto& k = sharedLogiKeybsNoUI().k.get()[i];
    if (k.valid && k.dev == device) resetKeyboardSlot(i);
  }
  device->registerInputValueCallback(nullptr);
}

void trackHeldKey(const DeviceHandle& device, const hid::InputValue& value) {
  // Keys are tracked only while the Keys tab shows, and usages outside 2 to 255 are ignored.
  if (!device || !program().keyboardTabShowing()) return;
  if (value.usage < 2 || value.usage > 255) return;
  // Usage page 7 with usage 4 gives 0x0000000700000004.
  const std::uint64_t code = (std::uint64_t{value.usagePage} << 32) | value.usage;
  const std::string vendor = hid::textProperty(device, "Manufacturer").value_or("Unknown");
  const std::string name = deviceKeyboardName(device);
  const HeldKey key{code, settings::DeviceName{name, vendor}};
  auto& held = sharedModKeyPressed().v;
  // A zero value is a release: it removes the entry with the same code and keyboard name, and a
  // release of a key not listed changes nothing.
  if (value.integerValue == 0) {
    const auto& list = held.get();
    auto it = std::find(list.begin(), list.end(), key);
    if (it != list.end()) {
      // The index is taken from the read-only view, so the erase acts on the vector that modify
      // hands over.
      const auto at = it - list.begin();
      held.modify([&](auto& v) { v.erase(v.begin() + at); });
    }
    return;
  }
  const auto& list = held.get();
  // A repeat of a held key adds no duplicate, but assignPressedKey still runs on every non-zero
  // value.
  if (std::find(list.begin(), list.end(), key) == list.end()) held.modify([&](auto& v) { v.push_back(key); });
  assignPressedKey(code, name, vendor);
}

// ---- the keyboard service client ----

void startKeyboardServiceClient() {
  auto& c = client();
  if (c.started) return;
  c.started = true;
  auto& es = hid::EventSystem::shared();
  // The handler covers services that appear later, and the loop registers those already present; a
  // service reached both ways is listed once because of the duplicate check in
  // registerKeyboardService.
  c.matchingToken = es.addMatchingHandler(keyboardMatching(), [](ServiceId s) { registerKeyboardService(s); });
  for (auto s : es.services())
    if (es.matches(s, keyboardMatching())) registerKeyboardService(s);
}

void registerKeyboardService(ServiceId service) {
  auto& es = hid::EventSystem::shared();
  const std::string product = serviceText(service, "Product").value_or("Unknown");
  const auto manufacturer = serviceManufacturer(service);
  const auto sum = reportDescriptorSum(service);
  const auto& listed = sharedKeyData().k.get();
  // The product text, not a receiver's name: a receiver's second interface is listed too.
  if (std::any_of(listed.begin(), listed.end(),
                  [&](const auto& e) { return e.service == service || e.name == product; }))
    return;
  auto pairsValue = es.property(service, "DeviceUsagePairs");
  const auto* pairs = pairsValue ? std::get_if<hid::PropertyDictionaries>(&*pairsValue) : nullptr;
  const auto page = serviceInteger(service, "PrimaryUsagePage");
  const auto usage = serviceInteger(service, "PrimaryUsage");
  const auto transport = serviceText(service, "Transport");
  // A service missing any of these four properties is skipped completely: no removal handler and
  // no listing.
  if (!pairs || !page || !usage || !transport) return;
  if (!holdsKeyboardPair(*pairs)) return;
  // A Bluetooth service must itself be a primary Generic Desktop Keyboard; on other transports the
  // keyboard usage pair is enough.
  if (contains(*transport, "Bluetooth") && !(*page == 1 && *usage == 6)) return;
  es.addRemovalHandler(service, [](ServiceId s) { removeKeyboardService(s); });
  const std::string name =
      keyboardName(product, serviceInteger(service, "VendorID"), serviceInteger(service, "ProductID"));
  sharedKeyData().k.modify([&](auto& k) { k.push_back({service, name}); });
  auto& store = settings::sharedKeySubOpt();
  const auto& subs = store.keySub.get();
  // A keyboard without a manufacturer is found by its name and descriptor under "Unknown", so
  // it gets one entry, not one more at every launch.
  if (std::none_of(subs.begin(), subs.end(), [&](const auto& s) { return keySubMatches(s, name, manufacturer, sum); })) {
    settings::KeySub fresh;
    fresh.name = settings::DeviceName{name, manufacturer.value_or("Unknown")};
    fresh.reportDescSum = sum;
    store.keySub.modify([&](auto& all) { all.push_back(std::move(fresh)); });
  }
  // Mapping is applied whenever substitution is on, whether or not the entry was just created.
  if (store.subGlobalEn.get()) applyServiceKeyMapping(service);
}

void removeKeyboardService(ServiceId service) {
  const auto& k = sharedKeyData().k.get();
  auto it = std::find_if(k.begin(), k.end(), [&](const auto& e) { return e.service == service; });
  // Unlisted services are ignored, and only the first entry with this service is removed.
  if (it == k.end()) return;
  const auto at = it - k.begin();
  sharedKeyData().k.modify([&](auto& list) { list.erase(list.begin() + at); });
}

void resetKeyboards() {
  stopKeyboardHIDManager();
  // started returns to false, so the next startKeyboardServiceClient registers again; the old
  // token is simply dropped.
  client() = ServiceClient{};
  sharedKeyData().k.set({});
  sharedModKeyPressed().v.set({});
}

}  // namespace nv::devices
