/*
 * Simulates the firmware behind HID devices that speak HID++. A `HidppDevice` answers HID++ 2.0
 * requests: the request's feature index is looked up in the device's feature list, and the request
 * goes to that feature's handler in a table. Each handler reads and changes the shared
 * `HidppDeviceState` through a `Call`. A `Receiver` answers its own register requests at index
 * 0xFF and passes requests for slots 1–6 to the paired device's `answer`. Every answer, event and
 * notice goes out through `deliverLater`, so it reaches the client later on the main loop rather
 * than inside the sender's call.
 */
#include "platform/hid/hidpp_simulator.h"

#include <algorithm>
#include <map>

#include "platform/runloop/main_loop.h"

namespace nv::platform::hid {

namespace {
using Bytes = std::vector<std::uint8_t>;

// Builds a long (0x11, 20-byte) error report: 0xFF in byte 2 marks the error, bytes 3–4 echo the
// request's feature index and function byte, and byte 5 holds the code. Missing request bytes read
// as 0, or 0xFF for the device index. For example, request {0x10,0x02,0x05,0x1A,…} with code 5
// gives {0x11,0x02,0xFF,0x05,0x1A,0x05,0,…}.
Bytes errorAnswer(const Bytes& req, std::uint8_t code) {
  Bytes r(20, 0);
  r[0] = 0x11;
  r[1] = req.size() > 1 ? req[1] : 0xFF;
  r[2] = 0xFF;
  r[3] = req.size() > 2 ? req[2] : 0;
  r[4] = req.size() > 3 ? req[3] : 0;
  r[5] = code;
  return r;
}

// Short (0x10, 7-byte) register error: sub id 0x8F, then the failed sub id, register and code.
Bytes registerError(std::uint8_t index, std::uint8_t sub, std::uint8_t reg, std::uint8_t code) {
  return {0x10, index, 0x8F, sub, reg, code, 0};
}

// Holds only a weak reference, so a pending report does not keep the device alive; if the device
// is gone when the delay ends, the report is dropped. `deliverInputReport`'s result is ignored.
void deliverLater(const DeviceRef& through, Bytes report, double delay) {
  std::weak_ptr<Device> weak = through;
  mainLoop().postAfter(delay, [weak, report = std::move(report)] {
    if (auto d = weak.lock()) d->deliverInputReport(report);
  });
}

// Big-endian 16-bit write. For example, v=0x0320 puts 0x03 at `at` and 0x20 at `at+1`. The caller
// must make sure `at+1` is inside the report.
void put16(Bytes& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v >> 8);
  r[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}
}  // namespace

// ---- HID++ 2.0 device ----

HidppDevice::HidppDevice(HidppDeviceState state) : state_(std::move(state)) {
  // Puts root (0x0000) at index 0 when it is missing, so a request to index 0 reaches root and
  // `featureIndex` can skip slot 0.
  if (state_.features.empty() || state_.features[0] != 0x0000) state_.features.insert(state_.features.begin(), 0x0000);
}

// Searches from index 1, so 0 doubles as "absent" (looking up root also gives 0, its real index).
// The 256 cap keeps the result within one byte.
std::uint8_t HidppDevice::featureIndex(std::uint16_t feature) const {
  for (std::size_t i = 1; i < state_.features.size() && i < 256; ++i)
    if (state_.features[i] == feature) return static_cast<std::uint8_t>(i);
  return 0;
}

void HidppDevice::send(const DeviceRef& through, Bytes report, double delay) {
  deliverLater(through, std::move(report), delay);
}

// Byte 1 is the device index. A directly attached device answers only 0xFF. Other indices still
// count toward `requestsSeen` but get no answer and never trigger the unplug. A report of one byte
// or less goes on to `answer`, which rejects it as too short.
void HidppDevice::onOutputReport(const DeviceRef& device, Bytes report) {
  // Reached directly, the device answers only to its own index.
  if (report.size() > 1 && report[1] != 0xFF) {
    ++state_.requestsSeen;
    return;
  }
  bool unplug = false;
  auto ans = answer(report, unplug);
  // The unplug point detaches the device from the machine instead of answering, so managers hear a
  // removal.
  if (unplug) {
    control::detach(device);
    return;
  }
  if (ans) send(device, std::move(*ans), state_.answerDelay);
}

namespace {
// One request to one feature of a device: its function and parameters, the answer begun with the
// request's bytes 1-3, and the device's state. Each feature's handler fills the answer, or answers
// an error.
struct Call {
  // Borrowed references: a `Call` lives only for the duration of one `answer` call. `r` is already
  // filled with the echoed header.
  const HidppDevice& device;
  HidppDeviceState& s;
  const Bytes& req;
  std::uint16_t feature;
  std::uint8_t fn;
  Bytes r;
  // Writes change the state unless the device holds its settings.
  bool write;

  // Parameter i is request byte 4+i. Bytes past the end read as 0, so a short request behaves as
  // if zero-padded.
  std::uint8_t p(std::size_t i) const { return 4 + i < req.size() ? req[4 + i] : 0; }
  std::optional<Bytes> answer() const { return r; }
  std::optional<Bytes> error(std::uint8_t code) const { return errorAnswer(req, code); }
  std::optional<Bytes> bad() const { return error(hidpp_error::kInvalidFunction); }
  std::optional<Bytes> badArg() const { return error(hidpp_error::kInvalidArgument); }
  // A host (channel) byte names the current host, or 0xFF for "this host".
  bool thisHost(std::uint8_t host) const { return host == 0xFF || host == s.currChannel; }
};
using Answer = std::optional<Bytes>;

// 0x0000 root: the index of a feature, and ping.
Answer root(Call& c) {
  // Function 0: the feature id is big-endian in params 0–1, and the index goes in byte 4 (0 when
  // absent). Function 1 (ping) echoes param 2 into byte 6.
  if (c.fn == 0) {
    c.r[4] = c.device.featureIndex(static_cast<std::uint16_t>(c.p(0) << 8 | c.p(1)));
    return c.answer();
  }
  if (c.fn == 1) {
    c.r[6] = c.p(2);
    return c.answer();
  }
  return c.bad();
}

// 0x0001 feature set: the count, and the feature at an index.
Answer featureSet(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    // The count leaves out root. For example, features {0x0000,0x0001,0x1000} answer 2.
    c.r[4] = static_cast<std::uint8_t>(s.features.size() - 1);
    return c.answer();
  }
  if (c.fn == 1) {
    // The index is checked against the whole list, root included, so index 0 answers 0x0000.
    if (c.p(0) >= s.features.size()) return c.badArg();
    put16(c.r, 4, s.features[c.p(0)]);
    return c.answer();
  }
  return c.bad();
}

// 0x1000 battery level and status.
Answer batteryStatus(Call& c) {
  // Function 0 puts the level in byte 4 and the status in byte 6. Function 1 answers an all-zero
  // body.
  if (c.fn == 0) {
    c.r[4] = c.s.batteryLevel;
    c.r[6] = c.s.batteryStatus;
    return c.answer();
  }
  if (c.fn == 1) return c.answer();
  return c.bad();
}

// 0x1001 battery voltage.
Answer batteryVoltage(Call& c) {
  if (c.fn == 0) {
    // Voltage goes big-endian in bytes 4–5, with the status after it in byte 6.
    put16(c.r, 4, c.s.batteryVoltage);
    c.r[6] = c.s.batteryStatus;
    return c.answer();
  }
  return c.bad();
}

// 0x1004 unified battery.
Answer unifiedBattery(Call& c) {
  // Function 0 answers an all-zero body. Function 1 gives the level and status in the same bytes
  // as 0x1000.
  if (c.fn == 0) return c.answer();
  if (c.fn == 1) {
    c.r[4] = c.s.batteryLevel;
    c.r[6] = c.s.batteryStatus;
    return c.answer();
  }
  return c.bad();
}

// 0x1B04 reprogrammable controls: count, control info, reporting read and set.
Answer controls(Call& c) {
  auto& s = c.s;
  const auto fn = c.fn;
  if (fn == 0) {
    // The count is capped at 255 so it fits one byte.
    c.r[4] = static_cast<std::uint8_t>(std::min<std::size_t>(s.controls.size(), 255));
    return c.answer();
  }
  if (fn == 1) {
    // Param 0 is a position in `controls`, not a control id. The answer holds cid and tid
    // big-endian, then five single-byte fields in bytes 8–12.
    if (c.p(0) >= s.controls.size()) return c.badArg();
    const auto& ctl = s.controls[c.p(0)];
    put16(c.r, 4, ctl.cid);
    put16(c.r, 6, ctl.tid);
    c.r[8] = ctl.flags;
    c.r[9] = ctl.position;
    c.r[10] = ctl.group;
    c.r[11] = ctl.groupMask;
    c.r[12] = ctl.additionalFlags;
    return c.answer();
  }
  if (fn == 2 || fn == 3) {
    // Functions 2 (read) and 3 (set) name a control by its id in params 0–1. An unknown id answers
    // invalid argument.
    std::uint16_t cid = static_cast<std::uint16_t>(c.p(0) << 8 | c.p(1));
    auto it = std::find_if(s.controls.begin(), s.controls.end(), [&](auto& ctl) { return ctl.cid == cid; });
    if (it == s.controls.end()) return c.badArg();
    if (fn == 3) {
      // The control it reports as: none (0) or one of the device's own.
      std::uint16_t remap = static_cast<std::uint16_t>(c.p(3) << 8 | c.p(4));
      // A nonzero id in params 3–4 must name one of the device's controls, or the request is
      // refused, even when writes are ignored.
      if (remap != 0 &&
          std::none_of(s.controls.begin(), s.controls.end(), [&](auto& ctl) { return ctl.cid == remap; }))
        return c.badArg();
    }
    // Bit 0x02 of param 2 asks for a change and bit 0x01 gives the new divert state. For example,
    // 0x03 diverts, 0x02 undiverts, and 0x01 leaves the state as it is.
    if (fn == 3 && c.write && (c.p(2) & 0x02)) it->diverted = (c.p(2) & 0x01) != 0;
    // The cid is echoed in bytes 4–5 and again in 7–8. Byte 6 carries the divert state after any
    // write.
    put16(c.r, 4, cid);
    c.r[6] = it->diverted ? 0x01 : 0x00;
    put16(c.r, 7, cid);
    return c.answer();
  }
  return c.bad();
}

// 0x2110 SmartShift: mode and disengage threshold, read and set.
Answer smartShift(Call& c) {
  auto& s = c.s;
  // Only mode 1 or 2 is taken, and a zero threshold keeps the old one. Function 1 then answers the
  // state after the write, the same as a read.
  if (c.fn == 1 && c.write) {
    if (c.p(0) == 1 || c.p(0) == 2) s.ratchetMode = c.p(0);
    if (c.p(1) != 0) s.disengage = c.p(1);
  }
  if (c.fn == 0 || c.fn == 1) {
    c.r[4] = s.ratchetMode;
    c.r[5] = s.disengage;
    // The threshold is reported twice, in bytes 5 and 6.
    c.r[6] = s.disengage;
    return c.answer();
  }
  return c.bad();
}

// 0x2111 SmartShift with tunable torque.
Answer smartShiftTorque(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    // Byte 4 tells whether torque can be tuned. For function 2, a zero in params 1 or 2 keeps that
    // value.
    c.r[4] = s.torqueSupported ? 0x01 : 0x00;
    return c.answer();
  }
  if (c.fn == 2 && c.write) {
    if (c.p(0) == 1 || c.p(0) == 2) s.ratchetMode = c.p(0);
    if (c.p(1) != 0) s.disengage = c.p(1);
    if (c.p(2) != 0) s.torque = c.p(2);
  }
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = s.ratchetMode;
    c.r[5] = s.disengage;
    c.r[6] = s.torque;
    return c.answer();
  }
  return c.bad();
}

// 0x2121 hi-res wheel: multiplier, mode read and set, ratchet switch.
Answer hiresWheel(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    c.r[4] = s.wheelMultiplier;
    return c.answer();
  }
  // The mode byte is stored as sent, without a range check.
  if (c.fn == 2 && c.write) s.wheelMode = c.p(0);
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = s.wheelMode;
    return c.answer();
  }
  if (c.fn == 3) {
    // Reports the state last set by `switchRatchet`.
    c.r[4] = s.ratchetSwitch;
    return c.answer();
  }
  return c.bad();
}

// 0x2150 thumb wheel: info, reporting read and set.
Answer thumbWheel(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    // Fixed info: 18 and 120, big-endian, in bytes 4–5 and 6–7.
    put16(c.r, 4, 18);
    put16(c.r, 6, 120);
    return c.answer();
  }
  if (c.fn == 2 && c.write) {
    // Any param 0 other than 1 clears diverting. Bit 0 of param 1 sets inversion.
    s.thumbWheelDiverted = c.p(0) == 1;
    s.thumbWheelInverted = (c.p(1) & 0x01) != 0;
  }
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = s.thumbWheelDiverted ? 1 : 0;
    c.r[5] = s.thumbWheelInverted ? 1 : 0;
    return c.answer();
  }
  return c.bad();
}

// 0x2201 adjustable DPI and 0x2202 its extended form (other function numbers, one more byte in the
// list's answer): one sensor, its list or range, read and set.
Answer adjustableDpi(Call& c) {
  auto& s = c.s;
  const bool ext = c.feature == 0x2202;
  // The extended form moves the list, get and set to functions 3, 5 and 6, instead of 1, 2 and 3.
  const std::uint8_t listFn = ext ? 3 : 1, getFn = ext ? 5 : 2, setFn = ext ? 6 : 3;
  if (c.fn == 0) {
    c.r[4] = 1;
    return c.answer();
  }
  // One sensor, index 0.
  if (c.p(0) != 0) return c.badArg();
  if (c.fn == listFn) {
    // The list starts at byte 5, or at byte 6 for the extended form, whose byte 5 echoes param 1.
    std::size_t at = ext ? 6 : 5;
    c.r[4] = c.p(0);
    if (ext) c.r[5] = c.p(1);
    // With no list, the answer is a range: the first value, the second masked to 13 bits with its
    // top three bits set, then the third. For example, range {400,50,4000} gives 0x0190, 0xE032,
    // 0x0FA0.
    if (s.dpiList.empty()) {
      put16(c.r, at, s.dpiRange[0]);
      put16(c.r, at + 2, static_cast<std::uint16_t>(0xE000 | (s.dpiRange[1] & 0x1FFF)));
      put16(c.r, at + 4, s.dpiRange[2]);
    } else {
      // At most 7 entries fit (bytes 5–18, or 6–19 for the extended form). The zeros after the
      // last entry end the list.
      for (std::size_t i = 0; i < s.dpiList.size() && at + 1 < 20; ++i, at += 2) put16(c.r, at, s.dpiList[i]);
    }
    return c.answer();
  }
  if (c.fn == getFn) {
    c.r[4] = c.p(0);
    // The current DPI appears twice, in bytes 5–6 and 7–8.
    put16(c.r, 5, s.dpi);
    put16(c.r, 7, s.dpi);
    return c.answer();
  }
  if (c.fn == setFn) {
    // The new value is big-endian in params 1–2. The answer shows the stored DPI, which is
    // unchanged when writes are ignored.
    if (c.write) s.dpi = static_cast<std::uint16_t>(c.p(1) << 8 | c.p(2));
    c.r[4] = c.p(0);
    put16(c.r, 5, s.dpi);
    return c.answer();
  }
  return c.bad();
}

// 0x8060 report rate as an interval in ms: supported set, read and set.
Answer reportInterval(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    // Each supported interval from 1 to 8 ms sets bit ms−1. Other values are skipped. For example,
    // {1,2,4,8} gives 0x8B.
    for (auto ms : s.reportIntervals)
      if (ms >= 1 && ms <= 8) c.r[4] |= static_cast<std::uint8_t>(1u << (ms - 1));
    return c.answer();
  }
  if (c.fn == 2) {
    // Only a listed interval is accepted. The check runs even when writes are ignored.
    if (std::find(s.reportIntervals.begin(), s.reportIntervals.end(), c.p(0)) == s.reportIntervals.end())
      return c.badArg();
    if (c.write) s.reportInterval = c.p(0);
  }
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = s.reportInterval;
    return c.answer();
  }
  return c.bad();
}

// 0x8061 extended report rate as a rate index: supported set, read and set.
Answer reportRate(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) return c.answer();
  if (c.fn == 1) {
    std::uint16_t bits = 0;
    // Each rate index below 16 sets its bit. For example, {0,3,5} gives 0x0029, sent as bytes 0x00
    // and 0x29.
    for (auto i : s.reportRateIndices)
      if (i < 16) bits = static_cast<std::uint16_t>(bits | (1u << i));
    put16(c.r, 4, bits);
    return c.answer();
  }
  if (c.fn == 3) {
    if (std::find(s.reportRateIndices.begin(), s.reportRateIndices.end(), c.p(0)) == s.reportRateIndices.end())
      return c.badArg();
    if (c.write) s.reportRateIndex = c.p(0);
  }
  if (c.fn == 2 || c.fn == 3) {
    c.r[4] = s.reportRateIndex;
    return c.answer();
  }
  return c.bad();
}

// 0x8100 onboard profiles: mode read and set.
Answer onboardProfiles(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) return c.answer();
  // Modes other than 1 or 2 are silently kept, and the answer reports the current mode.
  if (c.fn == 1 && c.write && (c.p(0) == 1 || c.p(0) == 2)) s.onboardMode = c.p(0);
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = s.onboardMode;
    return c.answer();
  }
  return c.bad();
}

// 0x8110 mouse button spy: count, remapping read and set.
Answer buttonSpy(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    c.r[4] = static_cast<std::uint8_t>(s.buttonRemap.size());
    return c.answer();
  }
  if (c.fn == 1 || c.fn == 2) return c.answer();
  if (c.fn == 3) {
    // The whole remap table is copied from byte 4 onward.
    std::copy(s.buttonRemap.begin(), s.buttonRemap.end(), c.r.begin() + 4);
    return c.answer();
  }
  if (c.fn == 4) {
    // Sixteen button numbers (0: keeps that button's mapping); no button twice.
    std::array<std::uint8_t, 16> next = s.buttonRemap;
    for (std::size_t k = 0; k < next.size(); ++k) {
      if (c.p(k) > 16) return c.badArg();
      if (c.p(k) != 0) next[k] = c.p(k);
    }
    for (std::size_t a = 0; a < next.size(); ++a)
      for (std::size_t b = a + 1; b < next.size(); ++b)
        if (next[a] == next[b]) return c.badArg();
    if (c.write) s.buttonRemap = next;
    return c.answer();
  }
  return c.bad();
}

// 0x19B0 haptics: level read and set, waveforms played.
Answer haptics(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) return c.answer();
  // The level comes from param 1. The answer has a fixed 1 in byte 4 and the level in byte 5.
  if (c.fn == 2 && c.write) s.hapticLevel = c.p(1);
  if (c.fn == 1 || c.fn == 2) {
    c.r[4] = 1;
    c.r[5] = s.hapticLevel;
    return c.answer();
  }
  if (c.fn == 4) {
    // Each played waveform is recorded, even when writes are ignored.
    s.playedWaveforms.push_back(c.p(0));
    c.r[4] = c.p(0);
    return c.answer();
  }
  return c.bad();
}

// 0x19C0 force-sensing button: pressure read and set.
Answer forceButton(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) return c.answer();
  if (c.fn == 1) {
    // A read puts the pressure in bytes 6–7. A set takes it big-endian from params 1–2 and answers
    // it in bytes 5–6.
    put16(c.r, 6, s.pressure);
    return c.answer();
  }
  if (c.fn == 3) {
    if (c.write) s.pressure = static_cast<std::uint16_t>(c.p(1) << 8 | c.p(2));
    put16(c.r, 5, s.pressure);
    return c.answer();
  }
  return c.bad();
}

// 0x4531 multi-platform: info, platform descriptors, the current host's platform set.
Answer multiPlatform(Call& c) {
  auto& s = c.s;
  if (c.fn == 0) {
    // Byte 4 gets 0x02 when the platform can change, byte 7 the descriptor count (capped at 255),
    // and bytes 9–10 the current host and platform.
    c.r[4] = s.canChangePlatform ? 0x02 : 0x00;
    c.r[7] = static_cast<std::uint8_t>(std::min<std::size_t>(s.platforms.size(), 255));
    c.r[9] = s.currChannel;
    c.r[10] = s.currPlatform;
    return c.answer();
  }
  if (c.fn == 1) {
    if (c.p(0) >= s.platforms.size()) return c.badArg();
    const auto& pl = s.platforms[c.p(0)];
    c.r[4] = pl.index;
    c.r[5] = pl.desc;
    c.r[6] = pl.osMask;
    return c.answer();
  }
  if (c.fn == 3) {
    // The host must be this one and the platform changeable, else invalid argument. Param 1 must
    // match a descriptor's `index` field, not its position, else out of range.
    if (!c.thisHost(c.p(0)) || !s.canChangePlatform) return c.badArg();
    if (std::none_of(s.platforms.begin(), s.platforms.end(), [&](const auto& pl) { return pl.index == c.p(1); }))
      return c.error(hidpp_error::kOutOfRange);
    if (c.write) s.currPlatform = c.p(1);
    c.r[4] = c.p(0);
    c.r[5] = s.currPlatform;
    return c.answer();
  }
  return c.bad();
}

// 0x40A2 Fn inversion: read and set.
Answer fnInversion(Call& c) {
  auto& s = c.s;
  if (c.fn == 1 && c.write) s.fnInverted = (c.p(0) & 0x01) != 0;
  if (c.fn == 0 || c.fn == 1) {
    c.r[4] = s.fnInverted ? 1 : 0;
    return c.answer();
  }
  return c.bad();
}

// 0x40A3 Fn inversion of a multi-host keyboard: read and set for the current host.
Answer fnInversionMultiHost(Call& c) {
  auto& s = c.s;
  // For both read and set, param 0 must name this host. The answer echoes it in byte 4, with the
  // state in byte 5.
  if ((c.fn == 0 || c.fn == 1) && !c.thisHost(c.p(0))) return c.badArg();
  if (c.fn == 1 && c.write) s.fnInverted = (c.p(1) & 0x01) != 0;
  if (c.fn == 0 || c.fn == 1) {
    c.r[4] = c.p(0);
    c.r[5] = s.fnInverted ? 1 : 0;
    return c.answer();
  }
  return c.bad();
}

// 0x1982 backlight: configuration read and set, level and effect.
Answer backlight(Call& c) {
  auto& s = c.s;
  // Enable is bit 0 of param 0. Options and level are stored as sent, and an effect of 0xFF keeps
  // the current effect.
  if (c.fn == 1 && c.write) {
    s.backlightEnable = c.p(0) & 0x01;
    s.backlightOptions = c.p(1);
    if (c.p(2) != 0xFF) s.backlightEffect = c.p(2);
    s.backlightLevel = c.p(3);
  }
  if (c.fn == 0 || c.fn == 1) {
    c.r[4] = s.backlightEnable;
    c.r[5] = s.backlightOptions;
    // Byte 7 is always 0x01 here.
    c.r[7] = 0x01;
    c.r[9] = s.backlightLevel;
    return c.answer();
  }
  if (c.fn == 2) {
    // A keyboard reports one of its seven states: switched off by software, or lit at the level
    // set by hand.
    constexpr std::uint8_t kOffBySoftware = 0, kManual = 4;
    c.r[4] = s.backlightLevels;
    c.r[5] = s.backlightLevel;
    c.r[6] = s.backlightEnable ? kManual : kOffBySoftware;
    c.r[7] = s.backlightEffect;
    return c.answer();
  }
  return c.bad();
}

// The features the firmware answers; a device answers those in its own list.
const std::map<std::uint16_t, Answer (*)(Call&)>& featureHandlers() {
  // A device lists features it has. A listed feature missing from this table answers invalid
  // function; both DPI features share one handler.
  static const std::map<std::uint16_t, Answer (*)(Call&)> handlers{
      {0x0000, root},           {0x0001, featureSet},       {0x1000, batteryStatus},
      {0x1001, batteryVoltage}, {0x1004, unifiedBattery},   {0x1B04, controls},
      {0x2110, smartShift},     {0x2111, smartShiftTorque}, {0x2121, hiresWheel},
      {0x2150, thumbWheel},     {0x2201, adjustableDpi},    {0x2202, adjustableDpi},
      {0x8060, reportInterval}, {0x8061, reportRate},       {0x8100, onboardProfiles},
      {0x8110, buttonSpy},      {0x19B0, haptics},          {0x19C0, forceButton},
      {0x4531, multiPlatform},  {0x40A2, fnInversion},      {0x40A3, fnInversionMultiHost},
      {0x1982, backlight},
  };
  return handlers;
}
}  // namespace

// The order of checks matters. Every request, malformed or not, counts toward `unplugAtRequest`
// first, and the unplug wins over `silent`. Next come the shape checks (at least 7 bytes, report
// id 0x10 or 0x11), then a forced `errorCode`, the feature index, and any refusals.
std::optional<Bytes> HidppDevice::answer(const Bytes& req, bool& unplug) {
  auto& s = state_;
  ++s.requestsSeen;
  if (s.unplugAtRequest > 0 && s.requestsSeen == s.unplugAtRequest) {
    unplug = true;
    return std::nullopt;
  }
  if (s.silent) return std::nullopt;
  if (req.size() < 7 || (req[0] != 0x10 && req[0] != 0x11)) return std::nullopt;
  if (s.errorCode) return errorAnswer(req, *s.errorCode);
  const std::uint8_t fi = req[2];
  // The function is the high nibble of byte 3, and the low nibble is echoed back through r[3]. For
  // example, 0x1A is function 1.
  const std::uint8_t fn = req[3] >> 4;
  if (fi >= s.features.size()) return errorAnswer(req, hidpp_error::kInvalidFeatureIndex);
  const std::uint16_t feature = s.features[fi];
  // The first refusal that matches the feature, and either any function or this one, decides the
  // error code.
  for (const auto& refusal : s.refusals)
    if (refusal.feature == feature && (!refusal.function || *refusal.function == fn))
      return errorAnswer(req, refusal.code);
  auto handler = featureHandlers().find(feature);
  if (handler == featureHandlers().end()) return errorAnswer(req, hidpp_error::kInvalidFunction);
  // The answer is always a long report, even for a short request. Byte 1 echoes the index: 0xFF
  // directly, or the slot when the request came through a receiver.
  Call call{*this, s, req, feature, fn, Bytes(20, 0), !s.ignoresWrites};
  call.r[0] = 0x11;
  call.r[1] = req[1];
  call.r[2] = fi;
  call.r[3] = req[3];
  return handler->second(call);
}

// Sends a 0x1B04 event (function byte 0) listing held controls at bytes 4–11, so at most four.
// Unknown or undiverted ids are skipped, and the report still goes out when none remain. Nothing
// is sent without the feature.
void HidppDevice::holdControls(const DeviceRef& through, std::uint8_t index, const std::vector<std::uint16_t>& cids) {
  auto fi = featureIndex(0x1B04);
  if (!fi) return;
  Bytes r(20, 0);
  r[0] = 0x11;
  r[1] = index;
  r[2] = fi;
  std::size_t at = 4;
  for (auto cid : cids) {
    auto it = std::find_if(state_.controls.begin(), state_.controls.end(), [&](auto& c) { return c.cid == cid; });
    if (it == state_.controls.end() || !it->diverted || at > 10) continue;
    put16(r, at, cid);
    at += 2;
  }
  send(through, std::move(r), 0);
}

void HidppDevice::rotateThumbWheel(const DeviceRef& through, std::uint8_t index, std::int16_t rotation,
                                   std::uint8_t rotState, bool touched) {
  auto fi = featureIndex(0x2150);
  // Events flow only while the host has diverted the thumb wheel.
  if (!fi || !state_.thumbWheelDiverted) return;
  Bytes r(20, 0);
  r[0] = 0x11;
  r[1] = index;
  r[2] = fi;
  // The rotation is sent as big-endian two's complement, so −3 becomes 0xFFFD.
  put16(r, 4, static_cast<std::uint16_t>(rotation));
  r[8] = rotState;
  r[9] = touched ? 0x02 : 0x00;
  send(through, std::move(r), 0);
}

void HidppDevice::switchRatchet(const DeviceRef& through, std::uint8_t index, std::uint8_t ratchet) {
  auto fi = featureIndex(0x2121);
  // The switch state changes even when the device lacks the feature; only the event is skipped.
  state_.ratchetSwitch = ratchet;
  if (!fi) return;
  Bytes r(20, 0);
  r[0] = 0x11;
  r[1] = index;
  r[2] = fi;
  // Function 1 with software id 0 marks this as an unrequested event.
  r[3] = 0x10;
  r[4] = ratchet;
  send(through, std::move(r), 0);
}

// ---- receiver ----

Receiver::Receiver(ReceiverKind kind) : kind_(kind) {}

void Receiver::send(const DeviceRef& through, Bytes report, double delay) {
  deliverLater(through, std::move(report), delay);
}

void Receiver::connectionNotice(const DeviceRef& receiver, std::uint8_t index, double delay) {
  auto it = paired_.find(index);
  // A notice goes out only for a paired slot, and only while the host has set bit 0 of the second
  // flags byte (register 0x80/0x00).
  if (it == paired_.end() || !(flags_[1] & 0x01)) return;
  const auto& d = it->second;
  // Byte 4 holds the device kind in its low nibble, plus 0x40 when the link is down. The wireless
  // pid is sent low byte first, so 0x4082 becomes 0x82, 0x40.
  Bytes r{0x10, index, 0x41, static_cast<std::uint8_t>(kind_ == ReceiverKind::Bolt ? 0x10 : 0x04),
          static_cast<std::uint8_t>((d.kind & 0x0F) | (d.linkUp ? 0x00 : 0x40)),
          static_cast<std::uint8_t>(d.wirelessPid & 0xFF), static_cast<std::uint8_t>(d.wirelessPid >> 8)};
  send(receiver, std::move(r), delay);
}

void Receiver::setLink(const DeviceRef& receiver, std::uint8_t index, bool up) {
  auto it = paired_.find(index);
  if (it == paired_.end()) return;
  it->second.linkUp = up;
  // A link change is announced at once, still subject to the flags.
  connectionNotice(receiver, index, 0);
}

void Receiver::onOutputReport(const DeviceRef& device, Bytes req) {
  // Silent receivers and reports shorter than 7 bytes get no answer at all.
  if (silent || req.size() < 7) return;
  const std::uint8_t index = req[1];
  if (index >= 1 && index <= 6) {
    auto it = paired_.find(index);
    // A slot with no pairing, a link down or no firmware answers an unknown-device register error.
    if (it == paired_.end() || !it->second.linkUp || !it->second.firmware) {
      send(device, registerError(index, req[2], req[3], hidpp_error::kUnknownDevice), answerDelay);
      return;
    }
    bool unplug = false;
    auto fw = it->second.firmware;
    // This calls `answer` directly, so the device's own index check does not apply and the answer
    // echoes the slot. An unplug point drops the link instead of detaching the receiver.
    auto ans = fw->answer(req, unplug);
    if (unplug) {
      setLink(device, index, false);
      return;
    }
    // The delay is the paired device's own, not the receiver's.
    if (ans) send(device, std::move(*ans), fw->state().answerDelay);
    return;
  }
  if (index != 0xFF) return;
  const std::uint8_t sub = req[2], reg = req[3];
  // An acknowledgement echoes the sub id and register with zero parameters.
  auto ack = [&] { send(device, Bytes{0x10, 0xFF, sub, reg, 0, 0, 0}, answerDelay); };
  auto fail = [&](std::uint8_t code) { send(device, registerError(0xFF, sub, reg, code), answerDelay); };
  if (sub == 0x81 && reg == 0x00) {
    send(device, Bytes{0x10, 0xFF, 0x81, 0x00, flags_[0], flags_[1], flags_[2]}, answerDelay);
  } else if (sub == 0x80 && reg == 0x00) {
    // A write replaces all three flag bytes, including the one that gates connection notices.
    flags_ = {req[4], req[5], req[6]};
    ack();
  } else if (sub == 0x80 && reg == 0x02) {
    ack();
    // Param 0x02 asks for one notice for each paired slot.
    if (req[4] == 0x02)
      for (auto& [slot, d] : paired_) connectionNotice(device, slot, answerDelay);
  } else if (sub == 0x83 && reg == 0xB5) {
    const bool bolt = kind_ == ReceiverKind::Bolt;
    std::uint8_t p0 = req[4];
    // Param 0 encodes the slot: 0x61–0x66 on Bolt, 0x40–0x45 otherwise, both mapping to 1–6. For
    // example, Bolt 0x63 is slot 3. Anything else maps to 0 and fails.
    int slot = bolt ? (p0 >= 0x61 && p0 <= 0x66 ? p0 - 0x60 : 0) : (p0 >= 0x40 && p0 <= 0x45 ? p0 - 0x3F : 0);
    auto it = paired_.find(static_cast<std::uint8_t>(slot));
    // A Bolt receiver gives a name in parts; the first part is 1.
    if (slot == 0 || it == paired_.end() || (bolt && req[5] != 0x01)) return fail(hidpp_error::kInvalidValue);
    Bytes r(20, 0);
    r[0] = 0x11;
    r[1] = 0xFF;
    r[2] = 0x83;
    r[3] = 0xB5;
    r[4] = p0;
    std::size_t at = bolt ? 7 : 6;
    if (bolt) r[5] = 0x01;
    const auto& name = it->second.name;
    // The length byte sits just before the name, which is cut to fit the report: 13 characters on
    // Bolt, 14 otherwise.
    r[at - 1] = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 20 - at));
    for (std::size_t i = 0; i < name.size() && at + i < 20; ++i) r[at + i] = static_cast<std::uint8_t>(name[i]);
    send(device, std::move(r), answerDelay);
  } else if (sub == 0x80 && reg == 0xB2 && kind_ != ReceiverKind::Bolt) {
    ack();
    // Param 1 answers a 0x4A notice. Param 3 unpairs slot req[5], with a 0x40 notice only if that
    // slot was paired.
    if (req[4] == 0x01) {
      send(device, Bytes{0x10, 0xFF, 0x4A, 0x01, 0, 0, 0}, answerDelay);
    } else if (req[4] == 0x03) {
      std::uint8_t slot = req[5];
      if (paired_.erase(slot)) send(device, Bytes{0x10, slot, 0x40, 0x02, 0, 0, 0}, answerDelay);
    }
  } else if (sub == 0x80 && reg == 0xC0 && kind_ == ReceiverKind::Bolt) {
    ack();
    // Discovery-started notice. If a device is in range, its two 0x4F reports follow at two and
    // three times the delay.
    send(device, Bytes{0x10, 0xFF, 0x53, 0x00, 0, 0, 0}, answerDelay);
    if (inRange) {
      // The device found, in two parts: kind, id and pairing byte; then the name.
      Bytes first(20, 0), second(20, 0);
      first[0] = second[0] = 0x11;
      first[1] = second[1] = 0xFF;
      first[2] = second[2] = 0x4F;
      // Part one carries the kind in byte 7, six id bytes in 10–15 and the pairing byte in 18.
      // Part two carries part number 1 in byte 5 and the name from byte 7, cut to 13 characters.
      first[7] = inRange->device.kind;
      for (int k = 0; k < 6; ++k) first[10 + k] = inRange->id[k];
      first[18] = inRange->pairByte;
      second[5] = 1;
      for (std::size_t k = 0; k < inRange->device.name.size() && 7 + k < 20; ++k)
        second[7 + k] = static_cast<std::uint8_t>(inRange->device.name[k]);
      send(device, std::move(first), answerDelay * 2);
      send(device, std::move(second), answerDelay * 3);
    }
  } else if (sub == 0x82 && reg == 0xC1 && kind_ == ReceiverKind::Bolt && req.size() == 20 && req[4] == 0x01) {
    Bytes r(20, 0);
    r[0] = 0x11;
    r[1] = 0xFF;
    r[2] = 0x82;
    r[3] = 0xC1;
    send(device, std::move(r), answerDelay);
    // Request bytes 6–11 must equal the in-range id and byte 12 its pairing byte. Otherwise only
    // the echo is sent.
    if (!inRange || !std::equal(inRange->id.begin(), inRange->id.end(), req.begin() + 6) || req[12] != inRange->pairByte)
      return;
    Bytes passkey(20, 0);
    passkey[0] = 0x11;
    passkey[1] = 0xFF;
    passkey[2] = 0x4D;
    passkey[3] = static_cast<std::uint8_t>(inRange->passkey.size());
    for (std::size_t k = 0; k < inRange->passkey.size() && 4 + k < 20; ++k)
      passkey[4 + k] = static_cast<std::uint8_t>(inRange->passkey[k]);
    // Timing, with delay d and n passkey characters: passkey at 2d, one progress report at (3+k)d
    // each, done at (4+n)d. For example, d=0.01 and n=6 gives 0.02, 0.03–0.08 and 0.10.
    send(device, std::move(passkey), answerDelay * 2);
    for (std::size_t k = 0; k < inRange->passkey.size(); ++k) {
      Bytes progress(20, 0);
      progress[0] = 0x11;
      progress[1] = 0xFF;
      progress[2] = 0x4E;
      progress[3] = 1;
      send(device, std::move(progress), answerDelay * (3 + static_cast<double>(k)));
    }
    Bytes done(20, 0);
    done[0] = 0x11;
    done[1] = 0xFF;
    done[2] = 0x54;
    const double at = answerDelay * (4 + static_cast<double>(inRange->passkey.size()));
    send(device, std::move(done), at);
    std::uint8_t slot = 1;
    while (slot <= 6 && paired_.count(slot)) ++slot;
    if (slot > 6) return;
    paired_[slot] = inRange->device;
    inRange.reset();
    std::weak_ptr<Device> weak = device;
    // The connection notice is posted for the same moment as the done report and is skipped if the
    // receiver device is gone by then.
    mainLoop().postAfter(at, [this, weak, slot] {
      if (auto d = weak.lock()) connectionNotice(d, slot, 0);
    });
    // The discovery-ended notice comes at twice the done time, 0.20 in the example above.
    send(device, Bytes{0x10, 0xFF, 0x53, 0x01, 0, 0, 0}, at * 2);
  } else if (sub == 0x82 && reg == 0xC1 && kind_ == ReceiverKind::Bolt) {
    Bytes r(20, 0);
    r[0] = 0x11;
    r[1] = 0xFF;
    r[2] = 0x82;
    r[3] = 0xC1;
    send(device, std::move(r), answerDelay);
    // Param 3 unpairs slot req[5], sending a 0x40 notice only if that slot was paired.
    if (req[4] == 0x03) {
      std::uint8_t slot = req[5];
      if (paired_.erase(slot)) send(device, Bytes{0x10, slot, 0x40, 0x02, 0, 0, 0}, answerDelay);
    }
  } else {
    // Any other sub id and register pair, or one this kind of receiver lacks, answers invalid
    // address.
    fail(hidpp_error::kInvalidAddress);
  }
}

}  // namespace nv::platform::hid
