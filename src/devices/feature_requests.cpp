/*
 * Builds HID++ long requests for a mouse slot and sends them without waiting for a result. build
 * reads the device and its index from the no-UI table, the saved entry through optIndex, and
 * feature indexes from that entry's featureMap; a missing device, route, entry or feature yields
 * nothing. Most setters take their values from the saved entry rather than from arguments, so
 * callers edit the saved options before calling them. run builds on the main thread and then
 * sends, while buildMouseRequest only returns the bytes.
 */
#include "devices/feature_requests.h"

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/hidpp_transport.h"

namespace nv::devices {

namespace {
std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
// Disengage points up to 49 are sent as they are, and any larger value becomes 255.
std::uint8_t disengageByte(std::uint8_t d) { return d <= 49 ? d : 255; }

struct Built {
  DeviceHandle device;
  std::vector<std::uint8_t> report;
};

std::optional<Built> build(MouseRequest which, int slot, RequestArgs args) {
  if (slot < 0 || slot > 3) return std::nullopt;
  const auto& noUI = sharedMiceNoUI().m.get()[slot];
  const auto& ui = sharedMiceUI().m.get()[slot];
  if (!noUI.dev || !routeFor(noUI.dev)) return std::nullopt;
  const auto& saved = settings::sharedMiceOpt().m.get();
  if (ui.optIndex < 0 || static_cast<std::size_t>(ui.optIndex) >= saved.size()) return std::nullopt;
  const auto& opt = saved[ui.optIndex];
  auto index = [&](FeatureID f) -> std::optional<std::uint8_t> {
    auto it = opt.featureMap.find(raw(f));
    if (it == opt.featureMap.end()) return std::nullopt;
    return it->second;
  };
  const std::uint8_t dev = noUI.usbIndex;
  // Every request goes to the slot's usbIndex, with the feature's mapped index and the given
  // function number.
  auto req = [&](std::uint8_t fi, std::uint8_t fn, std::initializer_list<std::uint8_t> params) {
    return Built{noUI.dev, longRequest(dev, fi, fn, params)};
  };
  switch (which) {
    case MouseRequest::playHaptic:
      if (auto fi = index(FeatureID::ID_19B0)) return req(*fi, 4, {lo(args.value)});
      return std::nullopt;
    case MouseRequest::setDpi: {
      // A resolution beyond 16 bits would be sent cut short; such a value is refused.
      if (args.value < 0 || args.value > 0xFFFF) return std::nullopt;
      int d = args.value;
      // ID_2201 sends the value once, after a 0 byte; ID_2202 sends it twice, followed by 2. For
      // example, 1600 is sent as 0x06 0x40.
      if (auto fi = index(FeatureID::ID_2201)) return req(*fi, 3, {0, hi(d), lo(d)});
      if (auto fi = index(FeatureID::ID_2202)) return req(*fi, 6, {0, hi(d), lo(d), hi(d), lo(d), 2});
      return std::nullopt;
    }
    case MouseRequest::setRpRate:
      // ID_8060 is sent the saved index plus one, the same 1-based form that its reply handler
      // converts back; ID_8061 is sent the index unchanged.
      if (auto fi = index(FeatureID::ID_8060)) return req(*fi, 2, {lo(static_cast<int>(opt.rpRate + 1))});
      if (auto fi = index(FeatureID::ID_8061)) return req(*fi, 3, {lo(static_cast<int>(opt.rpRate))});
      return std::nullopt;
    case MouseRequest::setOnboardProfile:
      // Any nonzero value sends 1, and zero sends 2.
      if (auto fi = index(FeatureID::ID_8100)) return req(*fi, 1, {static_cast<std::uint8_t>(args.value ? 1 : 2)});
      return std::nullopt;
    case MouseRequest::getRpRate:
      if (auto fi = index(FeatureID::ID_8060)) return req(*fi, 1, {});
      if (auto fi = index(FeatureID::ID_8061)) return req(*fi, 2, {ui.connectionType});
      return std::nullopt;
    case MouseRequest::divertCid:
      if (auto fi = index(FeatureID::ID_1B04)) {
        int c = args.value;
        // A restore sends flag byte 0x22 and a divert sends 0x23; the control ID appears twice.
        return req(*fi, 3, {hi(c), lo(c), static_cast<std::uint8_t>(args.restore ? 0x22 : 0x23), hi(c), lo(c), 0x08});
      }
      return std::nullopt;
    case MouseRequest::setHiResWheel:
      if (auto fi = index(FeatureID::ID_2121)) return req(*fi, 2, {static_cast<std::uint8_t>(opt.hiResWheel ? 2 : 0)});
      return std::nullopt;
    case MouseRequest::setSmartShift:
      if (auto fi = index(FeatureID::ID_2110))
        return req(*fi, 1, {static_cast<std::uint8_t>(opt.ratchetMode ? 2 : 1), disengageByte(opt.disengagePoint), 0});
      return std::nullopt;
    case MouseRequest::setSmartShiftTorque:
      if (auto fi = index(FeatureID::ID_2111))
        return req(*fi, 2,
                   {static_cast<std::uint8_t>(opt.ratchetMode ? 2 : 1), disengageByte(opt.disengagePoint), opt.torque});
      return std::nullopt;
    case MouseRequest::setPressure:
      if (auto fi = index(FeatureID::ID_19C0)) return req(*fi, 3, {0, hi(opt.pressure), lo(opt.pressure)});
      return std::nullopt;
    case MouseRequest::setHapticLevel:
      // Nothing to send without a level.
      if (opt.haptic.empty()) return std::nullopt;
      if (auto fi = index(FeatureID::ID_19B0)) return req(*fi, 2, {1, lo(opt.haptic[0]), 0});
      return std::nullopt;
    case MouseRequest::divertThumbWheel:
      if (auto fi = index(FeatureID::ID_2150)) return req(*fi, 2, {1, 0});
      return std::nullopt;
  }
  return std::nullopt;
}

// build runs on the main thread, where the tables are read, and the send then happens on the
// caller's thread.
void run(MouseRequest which, int slot, RequestArgs args = {}) {
  auto built = onMain([=] { return build(which, slot, args); });
  if (built) sendRoutedWithoutResult(built->device, built->report);
}
}  // namespace

// Reads the tables directly, without onMain, and returns only the report bytes.
std::optional<std::vector<std::uint8_t>> buildMouseRequest(MouseRequest which, int slot, RequestArgs args) {
  auto b = build(which, slot, args);
  if (!b) return std::nullopt;
  return b->report;
}

// Each wrapper packs its value into RequestArgs; all checks of slot, saved entry and feature
// happen in build.
void playHaptic(int slot, std::uint8_t waveform) { run(MouseRequest::playHaptic, slot, {waveform, false}); }
void setDpi(int slot, int dpi) { run(MouseRequest::setDpi, slot, {dpi, false}); }
void setRpRate(int slot) { run(MouseRequest::setRpRate, slot); }
void setOnboardProfile(int slot, bool onboard) { run(MouseRequest::setOnboardProfile, slot, {onboard ? 1 : 0, false}); }
void getRpRate(int slot) { run(MouseRequest::getRpRate, slot); }
void divertCid(int slot, std::uint16_t cid, bool restore) { run(MouseRequest::divertCid, slot, {cid, restore}); }
void setHiResWheel(int slot) { run(MouseRequest::setHiResWheel, slot); }
void setSmartShift(int slot) { run(MouseRequest::setSmartShift, slot); }
void setSmartShiftTorque(int slot) { run(MouseRequest::setSmartShiftTorque, slot); }
void setPressure(int slot) { run(MouseRequest::setPressure, slot); }
void setHapticLevel(int slot) { run(MouseRequest::setHapticLevel, slot); }
void divertThumbWheel(int slot) { run(MouseRequest::divertThumbWheel, slot); }

}  // namespace nv::devices
