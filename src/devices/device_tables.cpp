/*
 * Lookups for dongle types, features, receiver product IDs and control-to-button numbers, plus the
 * shared slot tables, each a never-freed singleton. Slot resets write both the UI and non-UI
 * halves of a slot back to their defaults through modify. Battery writers call the low-battery
 * check before storing the new value.
 */
#include "devices/device_tables.h"

#include <cstdio>

#include "devices/device_hooks.h"
#include "platform/notifications/user_notifications.h"

namespace nv::devices {

std::optional<DongleType> dongleTypeFromRaw(int raw) {
  // Only 0 to 2 name a DongleType; anything else, negatives included, gives nullopt.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<DongleType>(raw);
}

std::optional<FeatureID> featureIdFromRaw(int raw) {
  if (raw < 0 || raw >= kFeatureIdCount) return std::nullopt;
  return static_cast<FeatureID>(raw);
}

std::uint16_t featureNumber(FeatureID f) {
  // Indexed by the enum value, so the entries must stay in the order of the FeatureID cases.
  static constexpr std::uint16_t numbers[kFeatureIdCount] = {
      0x1B04, 0x2110, 0x2150, 0x1000, 0x2201, 0x2121, 0x4531, 0x8110, 0x8100, 0x2111,
      0x1004, 0x40A2, 0x40A3, 0x1982, 0x1001, 0x8060, 0x2202, 0x8061, 0x19B0, 0x19C0};
  return numbers[static_cast<int>(f)];
}

int featureIndexOf(int rawFeature, const settings::FeatureMap& map) {
  auto it = map.find(rawFeature);
  return it == map.end() ? 256 : static_cast<int>(it->second);
}

const std::map<DongleType, std::vector<std::uint16_t>>& receiverProductIDs() {
  static const std::map<DongleType, std::vector<std::uint16_t>> ids{
      {DongleType::Unifying, {0xC52B, 0xC532}},
      {DongleType::Bolt, {0xC548}},
      {DongleType::Lightspeed, {0xC539, 0xC53A, 0xC53D, 0xC53F, 0xC541, 0xC545, 0xC547, 0xC54D}}};
  return ids;
}

const std::map<std::uint16_t, unsigned>& cidToButton() {
  static const std::map<std::uint16_t, unsigned> table{{0x0052, 2}, {0x0053, 3}, {0x0056, 4}, {0x00C3, 5},
                                                       {0x00C4, 6}, {0x00D0, 7}, {0x00ED, 8}, {0x00FD, 9},
                                                       {0x01A0, 10}, {0x00CC, 11}};
  return table;
}

std::optional<unsigned> buttonForCid(std::uint16_t cid) {
  auto it = cidToButton().find(cid);
  // Control IDs absent from the table map to no button.
  if (it == cidToButton().end()) return std::nullopt;
  return it->second;
}

MiceUI& sharedMiceUI() {
  static MiceUI* t = new MiceUI();
  return *t;
}
MiceNoUI& sharedMiceNoUI() {
  static MiceNoUI* t = new MiceNoUI();
  return *t;
}
LogiKeybsUI& sharedLogiKeybsUI() {
  static LogiKeybsUI* t = new LogiKeybsUI();
  return *t;
}
LogiKeybsNoUI& sharedLogiKeybsNoUI() {
  static LogiKeybsNoUI* t = new LogiKeybsNoUI();
  return *t;
}
Dongles& sharedDongles() {
  static Dongles* t = new Dongles();
  return *t;
}

std::string lowBatteryBody(const std::string& product, int value) {
  char digits[16];
  // The buffer holds any int with its sign. Example: "Mouse" with 7 gives "Mouse: battery 7% "
  // followed by the two-code-point mark.
  std::snprintf(digits, sizeof digits, "%d", value);
  return product + ": battery " + digits + "% \u2757\uFE0F";
}

namespace {
void notifyIfLow(const std::string& product, int current, int newValue) {
  // A notice is sent only when the value crosses into the low range. newValue must be 0 to 10, and
  // the unsigned cast sends negatives past 10; the previous value must be at least 11. So 15 then
  // 9 notifies, but 9 then 8 does not, and neither does a first report after -1.
  if (static_cast<unsigned>(newValue) > 10 || current < 11) return;
  platform::notifications::add({"QV", "Nimbrevaxon", "", lowBatteryBody(product, newValue)});
}
}  // namespace

void notifyLowBattery(const MouseUI& mouse, int newValue) { notifyIfLow(mouse.name.product, mouse.battery, newValue); }
void notifyLowKeybBattery(const LogiKeybUI& keyboard, int newValue) {
  notifyIfLow(keyboard.name.product, keyboard.battery, newValue);
}

void resetMouseSlot(int i) {
  // i indexes the arrays unchecked, so it must be 0 to 3.
  sharedMiceUI().m.modify([&](auto& m) { m[i] = MouseUI{}; });
  sharedMiceNoUI().m.modify([&](auto& m) { m[i] = MouseNoUI{}; });
}
void resetKeyboardSlot(int i) {
  sharedLogiKeybsNoUI().k.modify([&](auto& k) { k[i] = LogiKeybNoUI{}; });
  sharedLogiKeybsUI().k.modify([&](auto& k) { k[i] = LogiKeybUI{}; });
}
void resetDongleSlot(int i) {
  sharedDongles().d.modify([&](auto& d) { d[i] = Dongle{}; });
}

void recomputeHiResFactor() {
  bool on = false;
  // Any valid mouse with its hi-res wheel on gives 8; none gives 1.
  for (const auto& m : sharedMiceUI().m.get()) on = on || (m.valid && m.hiResWheel);
  program().setHiResFactor(on ? 8.0 : 1.0);
}

}  // namespace nv::devices
