/*
 * Builds the simulated machine's HID devices from the "HIDDevices" array of the machine
 * description. Each dictionary becomes one Device whose properties are its other keys that convert
 * to a text, integer, real or array of integer dictionaries. Its firmware is a HID++ 2.0 device
 * when "HIDPP" is a dictionary, otherwise a receiver when "Receiver" is a dictionary, otherwise
 * none. readHidpp turns one dictionary into a HidppDeviceState, keeping the state's defaults for
 * absent or out-of-range keys. The receiver branch reuses readHidpp for each paired slot and for
 * the Bolt device in range.
 */
#include "platform/hid/machine_devices.h"

#include "base/plist_tree.h"
#include "platform/events/plist_read.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/machine/machine.h"

namespace nv::platform::hid {

namespace {
namespace pr = plist_read;

// The fallback is returned both when the key yields no integer and when the integer does not fit a
// byte, so 300 gives the fallback rather than being truncated to 44.
std::uint8_t byteOr(plist_t d, const char* key, std::uint8_t fallback) {
  auto v = pr::integer(d, key);
  return v && *v >= 0 && *v <= 255 ? static_cast<std::uint8_t>(*v) : fallback;
}
// Same rule for 16-bit values: 70000 gives the fallback instead of a wrapped 4464.
std::uint16_t wordOr(plist_t d, const char* key, std::uint16_t fallback) {
  auto v = pr::integer(d, key);
  return v && *v >= 0 && *v <= 0xFFFF ? static_cast<std::uint16_t>(*v) : fallback;
}
// Only unsigned integer elements at or below max are kept, so [1, "x", 9] with max 8 gives [1].
// The fallback applies only when the key is missing; a present array whose elements are all
// dropped yields an empty list that replaces it.
template <class T>
std::vector<T> listOf(plist_t d, const char* key, std::int64_t max, std::vector<T> fallback) {
  plist_t n = pr::item(d, key);
  if (!n) return fallback;
  std::vector<T> out;
  for (plist_t e : pr::elements(n)) {
    if (plist_get_node_type(e) != PLIST_UINT) continue;
    std::uint64_t u = 0;
    plist_get_uint_val(e, &u);
    // Every caller passes a max that fits T, so the cast cannot truncate.
    if (u <= static_cast<std::uint64_t>(max)) out.push_back(static_cast<T>(u));
  }
  return out;
}

// Starts from the HidppDeviceState defaults and overwrites only what the dictionary supplies in
// range; an absent "Features" leaves the feature list empty.
HidppDeviceState readHidpp(plist_t d) {
  HidppDeviceState s;
  s.features = listOf<std::uint16_t>(d, "Features", 0xFFFF, {});
  // Each control dictionary yields one control even when its keys are missing: numbers default to
  // 0 and Diverted to false.
  for (plist_t c : pr::elements(pr::item(d, "Controls"))) {
    HidppControl ctl;
    ctl.cid = wordOr(c, "CID", 0);
    ctl.tid = wordOr(c, "TID", 0);
    ctl.flags = byteOr(c, "Flags", 0);
    ctl.position = byteOr(c, "Position", 0);
    ctl.group = byteOr(c, "Group", 0);
    ctl.groupMask = byteOr(c, "GroupMask", 0);
    ctl.additionalFlags = byteOr(c, "AdditionalFlags", 0);
    ctl.diverted = pr::boolean(c, "Diverted").value_or(false);
    s.controls.push_back(ctl);
  }
  s.dpiList = listOf<std::uint16_t>(d, "DPIList", 0xFFFF, {});
  // "DPIRange" counts only with exactly three values. For example, [200, 50] is ignored, and with
  // no "DPIList" the device falls back to the 400/800/1000/1600 list.
  auto range = listOf<std::uint16_t>(d, "DPIRange", 0xFFFF, {});
  if (range.size() == 3) s.dpiRange = {range[0], range[1], range[2]};
  if (s.dpiList.empty() && range.size() != 3) s.dpiList = {400, 800, 1000, 1600};
  s.dpi = wordOr(d, "DPI", s.dpi);
  // Intervals above 8 ms and rate indices above 15 are dropped; a present array like [16] leaves
  // an empty list, not the default.
  s.reportIntervals = listOf<std::uint8_t>(d, "ReportIntervals", 8, s.reportIntervals);
  s.reportInterval = byteOr(d, "ReportInterval", s.reportInterval);
  s.reportRateIndices = listOf<std::uint8_t>(d, "ReportRateIndices", 15, s.reportRateIndices);
  s.reportRateIndex = byteOr(d, "ReportRateIndex", s.reportRateIndex);
  s.connectionType = byteOr(d, "ConnectionType", s.connectionType);
  s.batteryLevel = byteOr(d, "BatteryLevel", s.batteryLevel);
  s.batteryVoltage = wordOr(d, "BatteryVoltage", s.batteryVoltage);
  s.batteryStatus = byteOr(d, "BatteryStatus", s.batteryStatus);
  // These boolean defaults equal the struct's own defaults, so an absent key changes nothing.
  s.thumbWheelDiverted = pr::boolean(d, "ThumbWheelDiverted").value_or(false);
  s.thumbWheelInverted = pr::boolean(d, "ThumbWheelInverted").value_or(false);
  s.wheelMode = byteOr(d, "WheelMode", s.wheelMode);
  s.wheelMultiplier = byteOr(d, "WheelMultiplier", s.wheelMultiplier);
  s.ratchetSwitch = byteOr(d, "RatchetSwitch", s.ratchetSwitch);
  s.ratchetMode = byteOr(d, "RatchetMode", s.ratchetMode);
  s.disengage = byteOr(d, "Disengage", s.disengage);
  s.torque = byteOr(d, "Torque", s.torque);
  s.torqueSupported = pr::boolean(d, "TorqueSupported").value_or(true);
  s.onboardMode = byteOr(d, "OnboardMode", s.onboardMode);
  s.hapticLevel = byteOr(d, "HapticLevel", s.hapticLevel);
  s.pressure = wordOr(d, "Pressure", s.pressure);
  for (plist_t pl : pr::elements(pr::item(d, "Platforms")))
    s.platforms.push_back({byteOr(pl, "Index", 0), byteOr(pl, "Desc", 0), byteOr(pl, "OSMask", 0)});
  s.canChangePlatform = pr::boolean(d, "CanChangePlatform").value_or(true);
  s.currChannel = byteOr(d, "CurrentChannel", 0);
  s.currPlatform = byteOr(d, "CurrentPlatform", 0);
  s.fnInverted = pr::boolean(d, "FnInverted").value_or(false);
  s.backlightEnable = byteOr(d, "BacklightEnable", s.backlightEnable);
  s.backlightLevels = byteOr(d, "BacklightLevels", s.backlightLevels);
  s.backlightLevel = byteOr(d, "BacklightLevel", s.backlightLevel);
  s.backlightEffect = byteOr(d, "BacklightEffect", s.backlightEffect);
  // A delay outside 0 to 60 seconds is ignored and the 0.005 s default stays.
  if (auto delay = pr::real(d, "AnswerDelay"); delay && *delay >= 0 && *delay <= 60) s.answerDelay = *delay;
  s.silent = pr::boolean(d, "Silent").value_or(false);
  // Code 0 is rejected, so only 1-255 makes the device answer every request with that error.
  if (auto code = pr::integer(d, "ErrorCode"); code && *code > 0 && *code < 256)
    s.errorCode = static_cast<std::uint8_t>(*code);
  s.ignoresWrites = pr::boolean(d, "IgnoresWrites").value_or(false);
  // A refusal without a usable "Feature" is skipped. "Function" counts only within 0-15, the range
  // of the four-bit function field; otherwise all the feature's functions are refused. The code
  // defaults to invalid function.
  for (plist_t refusal : pr::elements(pr::item(d, "Refuse"))) {
    auto feature = pr::integer(refusal, "Feature");
    if (!feature || *feature < 0 || *feature > 0xFFFF) continue;
    HidppDeviceState::Refusal r;
    r.feature = static_cast<std::uint16_t>(*feature);
    if (auto fn = pr::integer(refusal, "Function"); fn && *fn >= 0 && *fn <= 15) r.function = static_cast<std::uint8_t>(*fn);
    if (auto code = pr::integer(refusal, "ErrorCode"); code && *code > 0 && *code < 256) r.code = static_cast<std::uint8_t>(*code);
    s.refusals.push_back(r);
  }
  return s;
}

// Booleans, dictionaries and other node types give nullopt and are left out of the properties.
// Unsigned integers become int64, and texts are copied using their explicit length.
std::optional<DeviceProperty> propertyOf(plist_t n) {
  switch (plist_get_node_type(n)) {
    case PLIST_STRING: {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(n, &len);
      return std::string(p, len);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(n, &u);
      return static_cast<std::int64_t>(u);
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(n, &v);
      return v;
    }
    case PLIST_ARRAY: return pr::integerDictionaries(n);
    default: return std::nullopt;
  }
}

// Matching is exact, so any other text, including "bolt", gives Unifying.
ReceiverKind receiverKind(const std::string& text) {
  if (text == "Bolt") return ReceiverKind::Bolt;
  if (text == "Lightspeed") return ReceiverKind::Lightspeed;
  return ReceiverKind::Unifying;
}
}  // namespace

// Entries that are not dictionaries are skipped; the others each produce one Device, in array
// order.
std::vector<DeviceRef> devicesFromMachineDescription() {
  std::vector<DeviceRef> out;
  for (plist_t d : pr::elements(Machine::current().node("HIDDevices"))) {
    if (plist_get_node_type(d) != PLIST_DICT) continue;
    std::map<std::string, DeviceProperty> props;
    plist::forEachEntry(d, [&](const std::string& key, plist_t v) {
      // These two keys describe firmware, not properties, so they are excluded here.
      if (key == "HIDPP" || key == "Receiver") return true;
      if (auto p = propertyOf(v)) props[key] = *p;
      return true;
    });
    std::shared_ptr<Firmware> firmware;
    // When both keys are present, "HIDPP" wins and "Receiver" is ignored.
    if (plist_t h = pr::item(d, "HIDPP"); h && plist_get_node_type(h) == PLIST_DICT) {
      firmware = std::make_shared<HidppDevice>(readHidpp(h));
    } else if (plist_t r = pr::item(d, "Receiver"); r && plist_get_node_type(r) == PLIST_DICT) {
      auto rx = std::make_shared<Receiver>(receiverKind(pr::text(r, "Kind").value_or("Unifying")));
      auto flags = listOf<std::uint8_t>(r, "Flags", 255, {});
      // The register changes only with exactly three in-range values; otherwise it stays 0, 0, 0.
      if (flags.size() == 3) rx->notificationFlags() = {flags[0], flags[1], flags[2]};
      for (plist_t p : pr::elements(pr::item(r, "Paired"))) {
        auto slot = byteOr(p, "Slot", 0);
        // A missing "Slot" reads as 0 and is skipped. A repeated slot overwrites the earlier entry
        // in the map.
        if (slot < 1 || slot > 6) continue;
        PairedDevice pd;
        pd.kind = byteOr(p, "Kind", 2);
        pd.name = pr::text(p, "Name").value_or("");
        pd.wirelessPid = wordOr(p, "WirelessPID", 0);
        pd.linkUp = pr::boolean(p, "LinkUp").value_or(true);
        // The paired device's HID++ keys sit in the same dictionary as "Slot" and "Name".
        pd.firmware = std::make_shared<HidppDevice>(readHidpp(p));
        rx->paired()[slot] = std::move(pd);
      }
      // A Bolt receiver's device in range, found by a discovery and paired with its passkey.
      if (plist_t in = pr::item(r, "InRange"); in && plist_get_node_type(in) == PLIST_DICT) {
        // Only kind, name, PID, firmware and passkey are read; the id bytes, pairing byte and
        // linkUp keep their defaults.
        Receiver::InRange found;
        found.device.kind = byteOr(in, "Kind", 2);
        found.device.name = pr::text(in, "Name").value_or("");
        found.device.wirelessPid = wordOr(in, "WirelessPID", 0);
        found.device.firmware = std::make_shared<HidppDevice>(readHidpp(in));
        found.passkey = pr::text(in, "Passkey").value_or("123456");
        rx->inRange = std::move(found);
      }
      firmware = rx;
    }
    // firmware stays null when neither key is a dictionary, giving a device with properties only.
    out.push_back(std::make_shared<Device>(std::move(props), std::move(firmware)));
  }
  return out;
}

}  // namespace nv::platform::hid
