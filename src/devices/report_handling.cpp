/*
 * Finds the mouse or keyboard a HID++ 2.0 long report belongs to and dispatches it by feature
 * index, then lets matchAnswer complete any request waiting for it. A device is found by handle,
 * and also by report byte 1 when the table has a usbIndex. Feature indices come from the saved
 * entry's featureMap, which root answers (feature index 0) fill in. A root answer is only taken
 * when its tag matches the query in flight on that slot. Error answers skip dispatch entirely, but
 * they still reach matchAnswer.
 */
#include "devices/report_handling.h"

#include <algorithm>
#include <cstring>

#include "devices/device_hooks.h"
#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/keyboard_setup.h"

namespace nv::devices {

namespace {
// Returns the first of four valid entries that has this handle. For tables with a usbIndex member,
// a given index must match as well; with nullopt, any index matches, which is how direct Bluetooth
// and USB devices are found.
template <class Table>
std::optional<int> find(const Table& table, const DeviceHandle& device, std::optional<std::uint8_t> index) {
  if (!device) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    const auto& e = table[i];
    if (!e.valid || e.dev != device) continue;
    if constexpr (requires { e.usbIndex; }) {
      if (index && e.usbIndex != *index) continue;
    }
    return i;
  }
  return std::nullopt;
}

// A root answer is taken only when it answers the query in flight on that slot.
template <class NoUITable>
std::optional<FeatureID> takeRootAnswer(NoUITable& table, int slot, const Report& r) {
  std::optional<FeatureID> asked;
  table.modify([&](auto& t) {
    auto& e = t[slot];
    // Byte 3 must equal the tag of the query in flight. The tag is cleared on a match, so a second
    // answer with the same tag is not recorded again.
    if (e.featQueryTag && *e.featQueryTag == r[3]) {
      asked = e.featInQuest;
      e.featQueryTag.reset();
    }
  });
  return asked;
}

void storeFeatureIndex(settings::FeatureMap& map, FeatureID f, std::uint8_t index) {
  // 0xFF marks error answers, so no feature may live there.
  if (index != 0 && index != kErrorFeatureIndex)
    map[raw(f)] = index;
  else
    map.erase(raw(f));
}

void writeMouseBattery(int slot, int word) {
  // notifyLowBattery gets the entry while it still holds the previous word, before the new one is
  // stored.
  notifyLowBattery(sharedMiceUI().m.get()[slot], word);
  sharedMiceUI().m.modify([&](auto& m) { m[slot].battery = word; });
}
void writeKeybBattery(int slot, int word) {
  notifyLowKeybBattery(sharedLogiKeybsUI().k.get()[slot], word);
  sharedLogiKeybsUI().k.modify([&](auto& k) { k[slot].battery = word; });
}
}  // namespace

KeyboardAnswerHandlers& keyboardAnswerHandlers() {
  // Starts with the keyboard set-up's three handlers; the dispatch checks each one for null, so a
  // handler set to nullptr is skipped.
  static KeyboardAnswerHandlers h{onFnInversionAnswer, onFnInversionMultiHostAnswer, onBackLightAnswer};
  return h;
}

std::optional<int> indexOfDongle(const DeviceHandle& device) {
  return find(sharedDongles().d.get(), device, std::nullopt);
}
std::optional<int> indexOfMouseForReport(const DeviceHandle& device, const std::uint8_t* report) {
  return find(sharedMiceNoUI().m.get(), device, report[1]);
}
std::optional<int> indexOfMouseAt(const DeviceHandle& device, std::uint8_t deviceIndex) {
  return find(sharedMiceNoUI().m.get(), device, deviceIndex);
}
std::optional<int> indexOfKeybForReport(const DeviceHandle& device, const std::uint8_t* report) {
  return find(sharedLogiKeybsNoUI().k.get(), device, report[1]);
}
std::optional<int> indexOfKeybAt(const DeviceHandle& device, std::uint8_t deviceIndex) {
  return find(sharedLogiKeybsNoUI().k.get(), device, deviceIndex);
}

// A nonzero byte 4 is a percentage capped at 100. Otherwise a nonzero byte 6 becomes the high
// byte, and the low byte of the current word is kept: r[6] = 2 with current 0x135 gives 512 + 0x35
// = 565. Otherwise the result is 0.
int batteryFromLevel(const Report& r, int current) {
  if (r[4] != 0) return std::min<int>(r[4], 100);
  if (r[6] != 0) return 256 * r[6] + (current & 0xFF);
  return 0;
}

void handleDeviceReport(const DeviceHandle& device, std::uint32_t reportId, const std::uint8_t* bytes,
                        std::size_t length) {
  // Direct devices carry no receiver index, so the lookup ignores byte 1 and the first mouse with
  // this handle wins over any keyboard.
  if (!bytes || reportId != kLongReportId || length != kLongReportLength || bytes[0] != kLongReportId) return;
  Report r;
  std::memcpy(r.data(), bytes, r.size());
  if (auto i = find(sharedMiceNoUI().m.get(), device, std::nullopt)) {
    int o = sharedMiceUI().m.get()[*i].optIndex;
    if (o >= 0) dispatchMouseReport(*i, o, r, false);
  } else if (auto j = find(sharedLogiKeybsNoUI().k.get(), device, std::nullopt)) {
    int o = sharedLogiKeybsUI().k.get()[*j].optIndex;
    if (o >= 0) dispatchKeybReport(*j, o, r);
  }
  matchAnswer(device, r.data(), r.size());
}

void dispatchMouseReport(int i, int o, const Report& r, bool receiverPath) {
  if (i < 0 || i > 3) return;
  auto& savedStore = settings::sharedMiceOpt();
  if (o < 0 || static_cast<std::size_t>(o) >= savedStore.m.get().size()) return;
  // An error answer ends its request's wait and carries no feature's data.
  if (r[2] == kErrorFeatureIndex) return;
  if (r[2] == 0) {
    // Root answers carry the learnt index in byte 4. storeFeatureIndex writes it under the feature
    // that was asked for, or erases that feature for index 0 or 0xFF.
    if (auto f = takeRootAnswer(sharedMiceNoUI().m, i, r))
      savedStore.m.modify([&](auto& m) { storeFeatureIndex(m[o].featureMap, *f, r[4]); });
    return;
  }
  // The map is copied so the handlers below may modify the saved store while it is still in use.
  // The first feature whose learnt index equals byte 2 decides the handler, so the order of the
  // chain matters when two features share an index.
  const auto map = savedStore.m.get()[o].featureMap;
  auto is = [&](FeatureID f) { return featureIndexOf(raw(f), map) == r[2]; };
  const int fn = r[3];
  if (is(FeatureID::ID_1000)) {
    writeMouseBattery(i, batteryFromLevel(r, sharedMiceUI().m.get()[i].battery));
  } else if (is(FeatureID::ID_1001)) {
    writeMouseBattery(i, batteryLevelFromVoltage(r));
  } else if (is(FeatureID::ID_1004)) {
    // Feature 0x1004 stores the word directly as byte 4 plus 256 times byte 6.
    writeMouseBattery(i, r[4] + 256 * r[6]);
  } else if (is(FeatureID::ID_1B04)) {
    if (fn == 0) postDivertedButtons(i, r);
  } else if (is(FeatureID::ID_2150)) {
    if (fn == 0)
      onThumbWheelEvent(i, r);
    else
      handleThumbWheelReply(i, r);
  } else if (is(FeatureID::ID_2201) || is(FeatureID::ID_2202)) {
    handleDpiReply(i, r);
  } else if (is(FeatureID::ID_2110)) {
    handleSmartShiftReply(i, r);
  } else if (is(FeatureID::ID_2111)) {
    handleSmartShiftTorqueReply(i, r);
  } else if (is(FeatureID::ID_2121)) {
    handleRatchetSwitchEvent(i, r);
    handleHiResWheelReply(i, r);
  } else if (is(FeatureID::ID_8100) || is(FeatureID::ID_8110)) {
    // Only completes its request.
  } else if (is(FeatureID::ID_8060) || is(FeatureID::ID_8061)) {
    handleReportRateReply(i, r);
  } else if (receiverPath && is(FeatureID::ID_19C0)) {
    handlePressureReply(i, r);
  } else if (receiverPath && is(FeatureID::ID_19B0)) {
    handleHapticReply(i, r);
  }
}

void dispatchKeybReport(int j, int o, const Report& r) {
  if (j < 0 || j > 3) return;
  auto& savedStore = settings::sharedLogiKeysOpt();
  if (o < 0 || static_cast<std::size_t>(o) >= savedStore.k.get().size()) return;
  if (r[2] == kErrorFeatureIndex) return;
  if (r[2] == 0) {
    if (auto f = takeRootAnswer(sharedLogiKeybsNoUI().k, j, r))
      savedStore.k.modify([&](auto& k) { storeFeatureIndex(k[o].featureMap, *f, r[4]); });
    return;
  }
  const auto map = savedStore.k.get()[o].featureMap;
  auto is = [&](FeatureID f) { return featureIndexOf(raw(f), map) == r[2]; };
  auto& h = keyboardAnswerHandlers();
  if (is(FeatureID::ID_1000)) {
    writeKeybBattery(j, batteryFromLevel(r, sharedLogiKeybsUI().k.get()[j].battery));
  } else if (is(FeatureID::ID_1001)) {
    writeKeybBattery(j, batteryLevelFromVoltage(r));
  } else if (is(FeatureID::ID_1004)) {
    writeKeybBattery(j, r[4] + 256 * r[6]);
  } else if (is(FeatureID::ID_4531)) {
    // Function 0 answers describe the platform state in the slot's NoUI row. Function 1 answers
    // append a platform to the saved list only when byte 5 is not below the list's size: with two
    // entries, r[5] = 1 is ignored and r[5] = 2 is appended.
    if (r[3] < 0x10) {
      sharedLogiKeybsNoUI().k.modify([&](auto& k) {
        k[j].canChangePlatform = (r[4] & 0x02) != 0;
        k[j].platformCount = r[7];
        k[j].currChannel = r[9];
        k[j].currPlatform = r[10];
      });
    } else if ((r[3] >> 4) == 1) {
      savedStore.k.modify([&](auto& k) {
        auto& list = k[o].platformList;
        if (list.size() <= r[5]) list.push_back(settings::LogiPlatform{r[4], r[5], r[6]});
      });
    }
  } else if (is(FeatureID::ID_40A2)) {
    if (h.fnInversion) h.fnInversion(j, r);
  } else if (is(FeatureID::ID_40A3)) {
    if (h.fnInversionMultiHost) h.fnInversionMultiHost(j, r);
  } else if (is(FeatureID::ID_1B04)) {
    if ((r[3] >> 4) == 1) {
      // A function 1 answer gives the control id in bytes 4-5 and its flags in byte 8; the control
      // is recorded only when both 0x30 bits are set. Function 0 events are passed on with the
      // saved index, not the slot.
      std::uint16_t c = static_cast<std::uint16_t>((r[4] << 8) | r[5]);
      std::uint8_t f = r[8];
      if ((f & 0x30) == 0x30) savedStore.k.modify([&](auto& k) { k[o].id1b04List[c] = f; });
    } else if (r[3] == 0) {
      onDivertedControl(o, r);
    }
  } else if (is(FeatureID::ID_1982)) {
    if (h.backLight) h.backLight(j, r);
  }
}

}  // namespace nv::devices
