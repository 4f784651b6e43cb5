// Keyboard services and held keys, and modifier-key substitution, against the simulated HID event
// system and keyboard devices.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "devices/bluetooth_manager.h"
#include "devices/init_queue.h"
#include "devices/key_mapping.h"
#include "devices/keyboards.h"
#include "platform/hid/event_system.h"
#include "settings/key_table.h"
#include "settings/ui_highlights.h"

namespace nv::test {
namespace {

using namespace nv::devices;
using Props = std::map<std::string, hid::PropertyValue>;

// A usage is packed as page << 32 | usage. Page 7, usage 0xE0 gives 0x7000000E0; page 0x0C, usage
// 0xE9 gives the 0xC000000E9 seen among the held keys.
constexpr std::uint64_t kLeftControl = 0x7000000E0, kLeftShift = 0x7000000E1, kLeftOption = 0x7000000E2,
                        kLeftCommand = 0x7000000E3, kCapsLock = 0x700000039, kKeyA = 0x700000004;

// One pair, page 1 usage 6, the same values keyboardService sets as PrimaryUsagePage and
// PrimaryUsage.
hid::PropertyDictionaries keyboardPairs() { return {{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}}; }

// The properties of a plain USB keyboard service.
Props keyboardService(const std::string& product, std::optional<std::string> manufacturer = "Acme",
                      hid::PropertyData descriptor = {5, 1, 9, 6}) {
  // The default descriptor bytes sum to 5 + 1 + 9 + 6 = 21, and {1, 2, 3} sums to 6. These are the
  // reportDescSum values the tests expect in the stored entries.
  Props p{{"Product", product},
          {"ReportDescriptor", std::move(descriptor)},
          {"DeviceUsagePairs", keyboardPairs()},
          {"PrimaryUsagePage", std::int64_t{1}},
          {"PrimaryUsage", std::int64_t{6}},
          {"Transport", std::string("USB")},
          {"VendorID", std::int64_t{0x05AC}},
          {"ProductID", std::int64_t{0x0250}}};
  // With no manufacturer the key is left out, and such keyboards are stored and listed under the
  // maker "Unknown".
  if (manufacturer) p["Manufacturer"] = *manufacturer;
  return p;
}

// Each row is split across three parallel vectors at the same index. updateMapItemOccupied then
// recomputes mapItemOccupied from them, so the test can compare an entry built here with one the
// code under test has edited.
settings::KeySub entry(const std::string& product, const std::string& vendor, std::int64_t sum,
                       std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> rows = {}) {
  settings::KeySub s;
  s.name = {product, vendor};
  s.reportDescSum = sum;
  for (auto [src, dst, bidir] : rows) {
    s.subItemsSrc.push_back(src);
    s.subItemsDst.push_back(dst);
    s.subBidir.push_back(bidir);
  }
  settings::updateMapItemOccupied(s);
  return s;
}

// Builds the same property form that UserKeyMapping holds, so expected and written mappings
// compare as equal PropertyValues.
hid::KeyMappingDictionaries mapping(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> pairs) {
  return keyMappingProperty(KeyMapping(pairs));
}

// Each test gets empty substitution options and cleared highlights. The keyboard-tab hook reads
// tabShowing, so a test can hide the tab by clearing it.
class KeyboardTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    settings::setSharedKeySubOpt(std::make_shared<settings::KeySubOpt>());
    settings::resetSharedHighlights();
    program.on.keyboardTabShowing = [this] { return tabShowing; };
  }
  void TearDown() override {
    settings::resetSharedHighlights();
    DeviceTest::TearDown();
  }
  hid::EventSystem& es() { return hid::EventSystem::shared(); }
  // Runs the loop until idle after adding, so any matching callbacks posted for the new service
  // have run before the id is returned.
  ServiceId add(Props p) {
    auto id = es().addService(std::move(p));
    loop().runUntilIdle();
    return id;
  }
  std::vector<std::string> listedNames() {
    std::vector<std::string> out;
    for (auto& e : sharedKeyData().k.get()) out.push_back(e.name);
    return out;
  }
  // Returns nullopt while nothing has ever set the property, which is how tests tell "never
  // written" from "written empty".
  std::optional<hid::PropertyValue> userKeyMapping(ServiceId s) { return es().property(s, "UserKeyMapping"); }
  const std::vector<settings::KeySub>& stored() { return settings::sharedKeySubOpt().keySub.get(); }

  bool tabShowing = true;
};

// The highlighted substitution cell as the Keys tab sets it.
struct Highlight {
  // nullopt means no cell is highlighted.
  std::optional<std::uint64_t> usage;
  settings::DeviceName name;
  // true for a row's source cell, false for its destination cell.
  bool src = false;
};
// Sets the three shared highlight fields one after another, as the Keys tab would.
void highlightCell(const Highlight& h) {
  auto& hl = settings::sharedPhyKeyHighlighted();
  hl.usage = h.usage;
  hl.name = h.name;
  hl.src = h.src;
}
std::optional<std::uint64_t> highlightedUsage() { return settings::sharedPhyKeyHighlighted().usage.get(); }
bool highlightedSource() { return settings::sharedPhyKeyHighlighted().src.get(); }

// ---- the service client ----

TEST_F(KeyboardTest, ServicesAreListedOncePerProductTextAndGetOneStoredEntryEach) {
  // first and twin share one product text, so only first is listed and only one entry is stored
  // for them.
  auto first = add(keyboardService("Magic Keyboard"));
  auto twin = add(keyboardService("Magic Keyboard"));  // a second interface of the same keyboard
  // No manufacturer and descriptor {1, 2, 3}, so the entry is stored as "Unknown" with sum 6.
  add(keyboardService("Acme 104", std::nullopt, {1, 2, 3}));
  // Services added before the client starts are picked up when it starts.
  startKeyboardServiceClient();
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Magic Keyboard", "Acme 104"}));
  EXPECT_EQ(sharedKeyData().k.get()[0].service, first);
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0].name, (settings::DeviceName{"Magic Keyboard", "Acme"}));
  EXPECT_EQ(stored()[0].reportDescSum, 21);
  EXPECT_TRUE(stored()[0].subItemsSrc.empty() && stored()[0].mapItemOccupied.empty());
  EXPECT_EQ(stored()[1].name, (settings::DeviceName{"Acme 104", "Unknown"}));
  EXPECT_EQ(stored()[1].reportDescSum, 6);

  // The removal block drops the listing; the twin, still there, comes in at its next match only.
  es().removeService(first);
  // Lets the removal callback run before the listing is checked.
  loop().runUntilIdle();
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Acme 104"}));
  // Calling registration directly stands in for the twin's next match; it is appended after "Acme
  // 104".
  registerKeyboardService(twin);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Acme 104", "Magic Keyboard"}));
  // Coming back finds the entry made before: none is added.
  EXPECT_EQ(stored().size(), 2u);

  // A keyboard plugged in later is registered by the matching block; a mouse is not.
  add(keyboardService("Late Keyboard"));
  // This service has no usage keys, so the last listing stays "Late Keyboard" and the stored count
  // stays at 3.
  add({{"Product", std::string("Some Mouse")}, {"Transport", std::string("USB")}});
  EXPECT_EQ(listedNames().back(), "Late Keyboard");
  EXPECT_EQ(stored().size(), 3u);
}

// Receivers are listed and stored by their product id, not their Product text: 0xC52B as "Unifying
// Receiver" and 0xC548 as "Bolt Receiver". Both interfaces of the first share one stored entry,
// because name, maker and descriptor sum all match.
TEST_F(KeyboardTest, ReceiverServicesAreListedUnderTheReceiverName) {
  auto receiver = keyboardService("USB Receiver", "Logitech");
  receiver["VendorID"] = std::int64_t{1133};
  receiver["ProductID"] = std::int64_t{0xC52B};
  add(receiver);
  add(receiver);
  auto bolt = receiver;
  bolt["ProductID"] = std::int64_t{0xC548};
  bolt["Product"] = std::string("Bolt");
  add(bolt);
  startKeyboardServiceClient();
  // The duplicate test compares the product text, so the second interface is listed as well.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Unifying Receiver", "Unifying Receiver", "Bolt Receiver"}));
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0].name, (settings::DeviceName{"Unifying Receiver", "Logitech"}));
  EXPECT_EQ(stored()[1].name, (settings::DeviceName{"Bolt Receiver", "Logitech"}));
}

// Only a Bluetooth service whose primary usage is a mouse is turned away; the same service over
// USB is listed. A missing or wrongly typed transport, primary usage or usage-pair list also keeps
// a service out.
TEST_F(KeyboardTest, ServicesThatAreNoUsableKeyboardAreNotListed) {
  struct Case {
    const char* what;
    std::function<void(Props&)> change;
    bool listed;
  };
  const std::vector<Case> cases{
      {"Bluetooth keyboard whose primary usage is a mouse", [](Props& p) {
         p["Transport"] = std::string("Bluetooth");
         p["PrimaryUsage"] = std::int64_t{2};
         p["DeviceUsagePairs"] = hid::PropertyDictionaries{{{"DeviceUsagePage", 1}, {"DeviceUsage", 2}},
                                                            {{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}};
       }, false},
      {"USB keyboard whose primary usage is a mouse", [](Props& p) {
         p["PrimaryUsage"] = std::int64_t{2};
         p["DeviceUsagePairs"] = hid::PropertyDictionaries{{{"DeviceUsagePage", 1}, {"DeviceUsage", 2}},
                                                            {{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}};
       }, true},
      {"Bluetooth keyboard", [](Props& p) { p["Transport"] = std::string("Bluetooth Low Energy"); }, true},
      {"no transport", [](Props& p) { p.erase("Transport"); }, false},
      {"transport not a text", [](Props& p) { p["Transport"] = std::int64_t{1}; }, false},
      {"no primary usage", [](Props& p) { p.erase("PrimaryUsage"); }, false},
      {"usage pairs not a list", [](Props& p) { p["DeviceUsagePairs"] = std::string("1/6"); }, false},
  };
  for (const auto& c : cases) {
    // Each case starts with no listed keyboards and no stored entries, so the counts below refer
    // to that case alone.
    resetKeyboards();
    settings::sharedKeySubOpt().keySub.set({});
    auto p = keyboardService("Board");
    c.change(p);
    auto id = es().addService(p);
    // Registers directly rather than through a running client.
    registerKeyboardService(id);
    EXPECT_EQ(sharedKeyData().k.get().size(), c.listed ? 1u : 0u) << c.what;
    EXPECT_EQ(stored().size(), c.listed ? 1u : 0u) << c.what;
    es().removeService(id);
    // Removes the case's service and lets the removal settle before the next case.
    loop().runUntilIdle();
  }
}

// ---- substitution ----

TEST_F(KeyboardTest, RegistrationWritesTheSubstitutionWhenSwitchedOn) {
  // The switch is on before the client starts, so registration writes each keyboard's mapping.
  settings::sharedKeySubOpt().subGlobalEn = true;
  settings::sharedKeySubOpt().keySub.set({entry("Magic Keyboard", "Acme", 21,
                                                {{kLeftCommand, kLeftOption, false}, {kCapsLock, kLeftControl, true}}),
                                          entry("Acme 104", "Unknown", 6, {{kLeftShift, kCapsLock, false}})});
  auto magic = add(keyboardService("Magic Keyboard"));
  auto plain = add(keyboardService("Acme 104", std::nullopt, {1, 2, 3}));
  auto other = add(keyboardService("Other", "Acme", {9}));
  // This earlier mapping is replaced by the empty list of the fresh entry that registration
  // creates for "Other".
  es().setProperty(other, "UserKeyMapping", mapping({{kKeyA, kLeftShift}}));
  startKeyboardServiceClient();
  // Rows are written in order, and a bidirectional row adds its reverse right after it: CapsLock
  // to LeftControl is followed by LeftControl to CapsLock.
  EXPECT_EQ(userKeyMapping(magic),
            hid::PropertyValue(mapping({{kLeftCommand, kLeftOption}, {kCapsLock, kLeftControl}, {kLeftControl, kCapsLock}})));
  EXPECT_EQ(userKeyMapping(plain), hid::PropertyValue(mapping({{kLeftShift, kCapsLock}})));
  // The new keyboard's fresh entry has no rows: it writes the empty list.
  EXPECT_EQ(userKeyMapping(other), hid::PropertyValue(mapping({})));
  EXPECT_EQ(stored().size(), 3u);

  // Turning the switch off clears every listed service in order; on, writes each one's list again,
  // and a service without a matching entry keeps the mapping it has.
  clearKeyMappings();
  // The last three writes are the clears, made in listing order.
  const auto& w = es().writes();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ((std::vector<ServiceId>{w[w.size() - 3].service, w[w.size() - 2].service, w.back().service}),
            (std::vector<ServiceId>{magic, plain, other}));
  for (auto s : {magic, plain, other}) EXPECT_EQ(userKeyMapping(s), hid::PropertyValue(mapping({})));
  // Other's entry is removed and its old mapping restored, then every listed service is applied
  // again; only services with an entry are written.
  settings::sharedKeySubOpt().keySub.modify([](auto& all) { all.pop_back(); });
  es().setProperty(other, "UserKeyMapping", mapping({{kKeyA, kLeftShift}}));
  for (const auto& e : sharedKeyData().k.get()) applyServiceKeyMapping(e.service);
  EXPECT_EQ(userKeyMapping(plain), hid::PropertyValue(mapping({{kLeftShift, kCapsLock}})));
  EXPECT_EQ(userKeyMapping(other), hid::PropertyValue(mapping({{kKeyA, kLeftShift}})));
}

// subGlobalEn is never set here, so registration leaves the property unset.
TEST_F(KeyboardTest, SwitchedOffNothingIsWrittenAtRegistration) {
  settings::sharedKeySubOpt().keySub.set({entry("Magic Keyboard", "Acme", 21, {{kLeftCommand, kLeftOption, false}})});
  auto magic = add(keyboardService("Magic Keyboard"));
  startKeyboardServiceClient();
  EXPECT_FALSE(userKeyMapping(magic));
  // A row edit writes through applyKeyMapping all the same; an entry of a keyboard not connected
  // writes nothing.
  applyKeyMapping(stored()[0]);
  EXPECT_EQ(userKeyMapping(magic), hid::PropertyValue(mapping({{kLeftCommand, kLeftOption}})));
  const auto writes = es().writes().size();
  // Sum 22 and maker "Other" each fail to match the connected keyboard (sum 21, maker "Acme"), so
  // no write is made.
  applyKeyMapping(entry("Magic Keyboard", "Acme", 22, {{kKeyA, kLeftShift, false}}));
  applyKeyMapping(entry("Magic Keyboard", "Other", 21, {{kKeyA, kLeftShift, false}}));
  EXPECT_EQ(es().writes().size(), writes);
}

// Both services have the text "Board", so only the first is listed. The entry with sum 99
// therefore never reaches the second, not at registration and not through applyKeyMapping.
TEST_F(KeyboardTest, TwoKeyboardsWithOneProductTextOnlyTheFirstGetsAMapping) {
  settings::sharedKeySubOpt().subGlobalEn = true;
  settings::sharedKeySubOpt().keySub.set({entry("Board", "Acme", 21, {{kLeftCommand, kLeftOption, false}}),
                                          entry("Board", "Acme", 99, {{kKeyA, kLeftShift, false}})});
  auto first = add(keyboardService("Board"));
  auto second = add(keyboardService("Board", "Acme", {99}));
  startKeyboardServiceClient();
  EXPECT_EQ(userKeyMapping(first), hid::PropertyValue(mapping({{kLeftCommand, kLeftOption}})));
  EXPECT_FALSE(userKeyMapping(second));
  applyKeyMapping(stored()[1]);
  EXPECT_FALSE(userKeyMapping(second));
}

// ---- the keyboard HID manager ----

class HeldKeys : public KeyboardTest {
 protected:
  // Builds a simulated HID keyboard with page 1 usage 6 as both primary usage and usage pair, and
  // attaches it at once.
  hid::DeviceRef keyboard(const std::string& product, std::optional<std::string> manufacturer = "Acme",
                          const std::string& transport = "USB") {
    std::map<std::string, hid::DeviceProperty> p{
        {"Product", product},
        {"Transport", transport},
        {"VendorID", std::int64_t{0x05AC}},
        {"PrimaryUsagePage", std::int64_t{1}},
        {"PrimaryUsage", std::int64_t{6}},
        {"DeviceUsagePairs", std::vector<hid::UsagePair>{{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}}}};
    if (manufacturer) p["Manufacturer"] = *manufacturer;
    auto d = std::make_shared<hid::Device>(std::move(p));
    hid::control::attach(d);
    return d;
  }
  void press(const hid::DeviceRef& d, std::uint32_t page, std::uint32_t usage, bool down) {
    // One input value per call: 1 for key down, 0 for key up.
    hid::control::deliverInputValues(d, {{page, usage, down ? 1 : 0, 0}});
  }
  std::vector<HeldKey> held() { return sharedModKeyPressed().v.get(); }
};

TEST_F(HeldKeys, KeysHeldOnEachKeyboardAreTrackedWhileTheKeysTabShows) {
  auto a = keyboard("Board A");
  auto b = keyboard("Board B", std::nullopt);
  startKeyboardHIDManager();
  loop().runUntilIdle();
  const settings::DeviceName nameA{"Board A", "Acme"}, nameB{"Board B", "Unknown"};

  // Board B has no manufacturer, so its held keys carry the name {"Board B", "Unknown"}.
  press(a, 7, 0xE3, true);
  press(b, 7, 0xE3, true);
  press(a, 7, 0xE3, true);  // repeated: listed once
  press(b, 0x0C, 0xE9, true);
  press(a, 7, 0x221, true);  // outside 2-255 on any page
  // Usage 1 is below 2, so it is dropped as well.
  press(a, 7, 1, true);
  // The list keeps first-press order, and a key held on two keyboards appears once for each.
  EXPECT_EQ(held(), (std::vector<HeldKey>{{kLeftCommand, nameA}, {kLeftCommand, nameB}, {0xC000000E9, nameB}}));
  // A release removes only that keyboard's entry for the key.
  press(b, 7, 0xE3, false);
  EXPECT_EQ(held(), (std::vector<HeldKey>{{kLeftCommand, nameA}, {0xC000000E9, nameB}}));

  // With the tab hidden nothing is listed or released; a restart of the manager empties the list.
  tabShowing = false;
  // With the tab hidden, neither this release nor the next press changes the list.
  press(a, 7, 0xE3, false);
  press(a, 7, 0xE0, true);
  EXPECT_EQ(held().size(), 2u);
  // Restarting empties the list at once; the loop then runs to redo the device matching.
  startKeyboardHIDManager();
  EXPECT_TRUE(held().empty());
  loop().runUntilIdle();

  // Stopped (sleep, quit): the keyboards' values reach nobody.
  tabShowing = true;
  // After a stop, values still delivered reach no callback.
  stopKeyboardHIDManager();
  press(a, 7, 0xE0, true);
  EXPECT_TRUE(held().empty());

  // Unplugged: its value callback goes; keys it left listed stay.
  startKeyboardHIDManager();
  loop().runUntilIdle();
  press(a, 7, 0xE0, true);
  // Detaching removes the callback but leaves A's held Left Control in the list.
  hid::control::detach(a);
  loop().runUntilIdle();
  EXPECT_EQ(held(), (std::vector<HeldKey>{{kLeftControl, nameA}}));
  EXPECT_FALSE(a->registeredValueCallback());
}

// On a non-USB, non-Bluetooth transport a device is tracked only when its primary usage is the
// keyboard one; the trackpad, set to usage 2, is ignored.
TEST_F(HeldKeys, KeyboardsOnOtherTransportsAreTrackedByTheirPrimaryUsage) {
  auto spi = keyboard("Internal Keyboard", "Apple", "SPI");
  auto pointer = keyboard("Trackpad", "Apple", "SPI");
  pointer->setProperty("PrimaryUsage", std::int64_t{2});
  startKeyboardHIDManager();
  loop().runUntilIdle();
  press(spi, 7, 0xE0, true);
  press(pointer, 7, 0xE1, true);
  EXPECT_EQ(held(), (std::vector<HeldKey>{{kLeftControl, {"Internal Keyboard", "Apple"}}}));
}

TEST_F(HeldKeys, LogitechKeyboardsWithAVendorPageAndAKeyboardIdJoinTheInitQueue) {
  std::vector<int> initialised;
  const auto routine = keyboardInitRoutine();
  // Records each slot the init routine is called with, instead of running the real routine.
  keyboardInitRoutine() = [&](int slot) {
    initialised.push_back(slot);
    return 0;
  };
  // Restores the original routine when the test body ends, so later tests get it back.
  struct Restore {
    std::function<int(int)> routine;
    ~Restore() { keyboardInitRoutine() = routine; }
  } restore{routine};
  struct Case {
    const char* what;
    std::int64_t productId;
    bool vendorPage;
    bool taken;
  };
  // Only devices with the 0xFF43 pair and an accepted product id get a slot: 0xB3FF is accepted
  // and 0xB400 is not.
  const std::vector<Case> cases{{"id in the B3 range", 0xB3FF, true, true},
                                {"known keyboard id", 0x4075, true, true},
                                {"id past the range", 0xB400, true, false},
                                {"no vendor page", 0xB350, false, false}};
  std::vector<hid::DeviceRef> devices;
  for (const auto& c : cases) {
    auto d = keyboard(std::string("K ") + c.what, "Logitech", "Bluetooth Low Energy");
    d->setProperty("VendorID", std::int64_t{1133});
    d->setProperty("ProductID", c.productId);
    std::vector<hid::UsagePair> pairs{{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}};
    if (c.vendorPage) pairs.push_back({{"DeviceUsagePage", 0xFF43}, {"DeviceUsage", 0x202}});
    d->setProperty("DeviceUsagePairs", pairs);
    devices.push_back(d);
  }
  startKeyboardHIDManager();
  // Gives the init queue time to set up the taken keyboards.
  pump(2.0);
  const auto& table = sharedLogiKeybsNoUI().k.get();
  // The two taken keyboards fill slots 0 and 1 in the order they were attached.
  EXPECT_TRUE(table[0].valid && table[0].dev == devices[0] && table[0].usbIndex == 0xFF);
  EXPECT_TRUE(table[1].valid && table[1].dev == devices[1]);
  EXPECT_FALSE(table[2].valid);
  EXPECT_EQ(sharedLogiKeybsUI().k.get()[0].name, (settings::DeviceName{"K id in the B3 range", "Logitech"}));
  // The routine ran once for each filled slot, in slot order.
  EXPECT_EQ(initialised, (std::vector<int>{0, 1}));
  // Every one of them is still a keyboard whose keys are tracked.
  press(devices[2], 7, 0xE0, true);
  EXPECT_EQ(held().size(), 1u);

  // Sleep stops the manager; wake resets the tables and starts it again: the keyboards come back
  // in fresh slots and are set up again.
  stopKeyboardHIDManager();
  // Resetting the tables clears slot 0, so the valid check after the restart shows it was filled
  // again.
  resetDeviceTables();
  EXPECT_FALSE(sharedLogiKeybsNoUI().k.get()[0].valid);
  startKeyboardHIDManager();
  pump(2.0);
  EXPECT_TRUE(sharedLogiKeybsNoUI().k.get()[0].valid && sharedLogiKeybsNoUI().k.get()[0].dev == devices[0]);
  EXPECT_TRUE(sharedLogiKeybsNoUI().k.get()[1].valid && sharedLogiKeybsNoUI().k.get()[1].dev == devices[1]);
  EXPECT_EQ(initialised, (std::vector<int>{0, 1, 0, 1}));

  // Unplugged: the slot is free again.
  hid::control::detach(devices[0]);
  loop().runUntilIdle();
  EXPECT_FALSE(sharedLogiKeybsNoUI().k.get()[0].valid);
  EXPECT_FALSE(sharedLogiKeybsUI().k.get()[0].valid);
  EXPECT_TRUE(sharedLogiKeybsNoUI().k.get()[1].valid);
}

// ---- filling a substitution cell by pressing the key ----

class AssignKey : public HeldKeys {
 protected:
  // One stored entry for Board A with two rows is written to its service. Board A and Board B are
  // then attached as HID devices, and the pressed keyboard's name is what ties it to that entry.
  void SetUp() override {
    HeldKeys::SetUp();
    settings::sharedKeySubOpt().subGlobalEn = true;
    settings::sharedKeySubOpt().keySub.set(
        {entry("Board A", "Acme", 21, {{kLeftCommand, kLeftOption, false}, {kCapsLock, kLeftControl, true}})});
    service = add(keyboardService("Board A"));
    startKeyboardServiceClient();
    device = keyboard("Board A");
    other = keyboard("Board B");
    startKeyboardHIDManager();
    loop().runUntilIdle();
  }
  const settings::KeySub& sub() { return stored()[0]; }
  ServiceId service = 0;
  hid::DeviceRef device, other;
};

TEST_F(AssignKey, SourceThenDestinationCellIsFilledAndWritten) {
  // The highlight is the source cell of the row whose source is Left Command.
  highlightCell({kLeftCommand, {"Board A", "Acme"}, true});
  press(device, 7, 0xE1, true);  // Left Shift replaces the source of row 0
  EXPECT_EQ(sub().subItemsSrc, (std::vector<std::uint64_t>{kLeftShift, kCapsLock}));
  // After a source is filled, the highlight moves to the same row's destination, found by the new
  // source usage.
  EXPECT_EQ(highlightedUsage(), kLeftShift);
  EXPECT_FALSE(highlightedSource());
  EXPECT_EQ(userKeyMapping(service),
            hid::PropertyValue(mapping({{kLeftShift, kLeftOption}, {kCapsLock, kLeftControl}, {kLeftControl, kCapsLock}})));
  // mapItemOccupied is recomputed, matching an entry freshly built with the new rows.
  EXPECT_EQ(sub().mapItemOccupied, [] {
    auto s = entry("x", "y", 0, {{kLeftShift, kLeftOption, false}, {kCapsLock, kLeftControl, true}});
    return s.mapItemOccupied;
  }());

  // The highlight now points at the Left Shift row's destination; filling it clears the highlight.
  press(device, 7, 0x04, true);  // A becomes the destination: the entry ends
  EXPECT_EQ(sub().subItemsDst, (std::vector<std::uint64_t>{kKeyA, kLeftControl}));
  EXPECT_FALSE(highlightedUsage());
  EXPECT_EQ(userKeyMapping(service),
            hid::PropertyValue(mapping({{kLeftShift, kKeyA}, {kCapsLock, kLeftControl}, {kLeftControl, kCapsLock}})));
}

TEST_F(AssignKey, AKeyThatIsARowsSourceMovesTheHighlightAndChangesNothing) {
  // The highlight is the destination cell of the Left Command row.
  highlightCell({kLeftCommand, {"Board A", "Acme"}, false});
  const auto writes = hid::EventSystem::shared().writes().size();
  press(device, 7, 0x39, true);  // Caps Lock: row 1's source
  EXPECT_EQ(highlightedUsage(), kCapsLock);
  EXPECT_FALSE(highlightedSource());
  EXPECT_EQ(sub().subItemsDst, (std::vector<std::uint64_t>{kLeftOption, kLeftControl}));
  EXPECT_EQ(hid::EventSystem::shared().writes().size(), writes);
}

// Each case presses and releases Left Shift. Source, writes and highlight must all stay as they
// were; the switch is set anew for each case.
TEST_F(AssignKey, PressesThatFillNothing) {
  struct Case {
    const char* what;
    Highlight highlight;
    bool switchOn;
    bool onOtherKeyboard;
  };
  const std::vector<Case> cases{
      {"no highlighted cell", {std::nullopt, {"Board A", "Acme"}, true}, true, false},
      {"substitution switched off", {kLeftCommand, {"Board A", "Acme"}, true}, false, false},
      {"pressed on another keyboard", {kLeftCommand, {"Board A", "Acme"}, true}, true, true},
      {"no stored entry for the keyboard", {kLeftCommand, {"Board C", "Acme"}, true}, true, false},
      {"highlight on no row's source", {kKeyA, {"Board A", "Acme"}, true}, true, false},
  };
  for (const auto& c : cases) {
    highlightCell(c.highlight);
    settings::sharedKeySubOpt().subGlobalEn = c.switchOn;
    const auto before = sub().subItemsSrc;
    const auto writes = hid::EventSystem::shared().writes().size();
    press(c.onOtherKeyboard ? other : device, 7, 0xE1, true);
    press(c.onOtherKeyboard ? other : device, 7, 0xE1, false);
    EXPECT_EQ(sub().subItemsSrc, before) << c.what;
    EXPECT_EQ(hid::EventSystem::shared().writes().size(), writes) << c.what;
    EXPECT_EQ(highlightedUsage(), c.highlight.usage) << c.what;
  }
}

// The entry with sum 99 is inserted first. The press must fill the entry whose sum, 21, matches
// the listed keyboard, now at index 1.
TEST_F(AssignKey, TheEntryOfTheListedKeyboardIsFilledNotAnotherOfTheSameName) {
  // An entry of the same name and maker but another descriptor comes first in the list.
  settings::sharedKeySubOpt().keySub.modify([](auto& all) {
    all.insert(all.begin(), entry("Board A", "Acme", 99, {{kLeftCommand, kLeftOption, false}}));
  });
  highlightCell({kLeftCommand, {"Board A", "Acme"}, true});
  press(device, 7, 0xE1, true);
  EXPECT_EQ(stored()[0].subItemsSrc, (std::vector<std::uint64_t>{kLeftCommand}));
  EXPECT_EQ(stored()[1].subItemsSrc, (std::vector<std::uint64_t>{kLeftShift, kCapsLock}));
  EXPECT_EQ(userKeyMapping(service),
            hid::PropertyValue(mapping({{kLeftShift, kLeftOption}, {kCapsLock, kLeftControl}, {kLeftControl, kCapsLock}})));
}

TEST_F(AssignKey, ARowWithoutADestinationIsNotCompleted) {
  // Cutting the destinations to one leaves the Caps Lock row without a destination.
  settings::sharedKeySubOpt().keySub.modify([](auto& all) { all[0].subItemsDst.resize(1); });
  highlightCell({kCapsLock, {"Board A", "Acme"}, false});
  // Pressing A with the highlight on that row's destination fills nothing, and the highlight stays
  // on Caps Lock.
  press(device, 7, 0x04, true);
  EXPECT_EQ(sub().subItemsDst.size(), 1u);
  EXPECT_EQ(highlightedUsage(), kCapsLock);
}

}  // namespace
}  // namespace nv::test
