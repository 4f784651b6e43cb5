/*
 * Turns a receiver's HID++ 1.0 notices and register answers into the shared dongle, mouse and
 * keyboard tables, and sends its pairing, unpairing, name and set-up requests.
 * handleReceiverReport routes long reports by device index: to a listed mouse or keyboard first,
 * and otherwise, when the index is 0xFF, to the receiver's own notices. shortNotice and longNotice
 * keep each receiver's six pairing slots up to date. A newly linked device takes the first free of
 * four table slots and is queued for initialisation once its pair name is known. Bolt discovery
 * gathers over several reports in one process-wide record, and a single timer runs the pairing
 * countdown for all receivers.
 */
#include "devices/receiver.h"

#include <cstring>

#include "devices/device_hooks.h"
#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/report_handling.h"

namespace nv::devices {

namespace {
// The one pairing timer and the dongle index whose countdown it runs; -1 when no receiver owns it.
platform::TimerRef gPairingTimer;
int gPairingTimerOwner = -1;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Accepts only well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, and no
// sequence cut off by the end of the buffer.
bool validUtf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    // The lead byte gives the count of continuation bytes, e.g. 0xC3 gives 1, 0xE2 gives 2, 0xF0
    // gives 3; a stray continuation byte or 0xF8 and above gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // This also rejects a sequence that would run past n: with n = 3, i = 2 and extra = 1, 1 <= 1
    // fails.
    if (extra < 0 || n - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    // 0xC0 and 0xC1 could only encode code points below 0x80, which is an overlong form.
    if (extra == 1 && c < 0xC2) return false;
    if (extra == 2) {
      unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    if (extra == 3) {
      unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      if (cp < 0x10000 || cp > 0x10FFFF) return false;
    }
    i += 1 + static_cast<std::size_t>(extra);
  }
  return true;
}

std::string vendorOf(const DeviceHandle& receiver) {
  return platform::hid::textProperty(receiver, "Manufacturer").value_or("Unknown");
}

// Releases any buttons the mouse still holds before its slot is reset, and recomputes the wheel
// factor without it; an unlisted index changes nothing.
void removeDevice(const DeviceHandle& receiver, std::uint8_t index, bool mouse) {
  if (mouse) {
    if (auto i = indexOfMouseAt(receiver, index)) {
      releaseHeldButtons(*i);
      resetMouseSlot(*i);
      recomputeHiResFactor();
    }
  } else if (auto j = indexOfKeybAt(receiver, index)) {
    resetKeyboardSlot(*j);
  }
}

// Takes the lowest free slot of the four; when all are used the device is left untracked. index is
// 1-6, so pairName is read at index - 1.
void addDevice(int dongle, const DeviceHandle& receiver, std::uint8_t index, bool mouse) {
  const std::string vendor = vendorOf(receiver);
  const std::string name = sharedDongles().d.get()[dongle].pairName[index - 1];
  int slot = -1;
  // The mouse check reads the UI table, the keyboard check reads the NoUI table.
  for (int i = 0; i < 4 && slot < 0; ++i) {
    bool used = mouse ? sharedMiceUI().m.get()[i].valid : sharedLogiKeybsNoUI().k.get()[i].valid;
    if (!used) slot = i;
  }
  if (slot < 0) return;
  if (mouse) {
    // Both the NoUI and UI tables are written, so lookups by handle and index and the displayed
    // name agree.
    sharedMiceNoUI().m.modify([&](auto& m) {
      m[slot].dev = receiver;
      m[slot].usbIndex = index;
      m[slot].btnState.clear();
      m[slot].valid = true;
    });
    sharedMiceUI().m.modify([&](auto& m) {
      m[slot].name = settings::DeviceName{name, vendor};
      m[slot].valid = true;
    });
  } else {
    sharedLogiKeybsNoUI().k.modify([&](auto& k) {
      k[slot].dev = receiver;
      k[slot].usbIndex = index;
      k[slot].valid = true;
    });
    sharedLogiKeybsUI().k.modify([&](auto& k) {
      k[slot].name = settings::DeviceName{name, vendor};
      k[slot].valid = true;
    });
  }
  const DeviceKind kind = mouse ? DeviceKind::Mouse : DeviceKind::Keyboard;
  if (name != kUnknownPairName)
    enqueueDeviceInit(kind, slot);
  else
    // Its settings are kept under its name, so it is set up once the name answer names it.
    requestPairName(dongle, index - 1);
}

void shortNotice(const DeviceHandle& receiver, const std::uint8_t* r) {
  auto d = indexOfDongle(receiver);
  const std::uint8_t index = r[1];
  switch (r[2]) {
    case 0x40: {
      // Only a 0x40 notice with 0x02 in byte 3 clears the slot; the count is decremented only
      // while above zero.
      if (index < 1 || index > 6 || r[3] != 0x02 || !d) return;
      const int s = index - 1;
      sharedDongles().d.modify([&](auto& t) {
        auto& e = t[*d];
        e.paired[s] = false;
        e.pairName[s] = kUnknownPairName;
        e.connected[s] = false;
        if (e.pairedCount > 0) --e.pairedCount;
      });
      // A slot that is not listed as a mouse is handed to the keyboard path, which does nothing
      // when no keyboard is listed either.
      if (indexOfMouseAt(receiver, index))
        removeDevice(receiver, index, true);
      else
        removeDevice(receiver, index, false);
      return;
    }
    case 0x41: {
      if (index < 1 || index > 6 || !d) return;
      const int s = index - 1;
      const std::uint8_t flags = r[4];
      // Bit 0x40 of the flags marks the link as down; the slot counts as paired in either case,
      // and pairedCount rises only the first time.
      const bool linkLost = (flags & 0x40) != 0;
      sharedDongles().d.modify([&](auto& t) {
        auto& e = t[*d];
        if (!e.paired[s]) {
          e.paired[s] = true;
          ++e.pairedCount;
        }
        e.connected[s] = !linkLost;
      });
      // Low nibble 2 or 8 is handled as a mouse and 1 as a keyboard; any other kind only updates
      // the dongle table.
      const int kind = flags & 0x0F;
      const bool mouse = kind == 2 || kind == 8;
      if (!mouse && kind != 1) return;
      if (linkLost) {
        removeDevice(receiver, index, mouse);
        return;
      }
      // A device already listed at this index is not added again, so repeated link notices do not
      // take a second slot.
      bool listed = mouse ? indexOfMouseAt(receiver, index).has_value() : indexOfKeybAt(receiver, index).has_value();
      if (!listed) addDevice(*d, receiver, index, mouse);
      return;
    }
    // Byte 3 equal to 1 starts the countdown and 0 stops it; other values do nothing. For 0x53 the
    // sense is reversed: 0 starts and any other value stops.
    case 0x4A:
      if (!d) return;
      if (r[3] == 1) startPairingCountdown(*d);
      else if (r[3] == 0) stopPairingCountdown(*d);
      return;
    case 0x53:
      if (!d) return;
      if (r[3] == 0) startPairingCountdown(*d);
      else stopPairingCountdown(*d);
      return;
    default: return;
  }
}

// A name that differs from the stored one for a paired slot renames the listed device and queues
// its initialisation again. This is how a device added under kUnknownPairName gets set up. The new
// name is stored in every case except an undecodable name or a slot outside 0-5.
void pairNameAnswer(int d, const DeviceHandle& receiver, int s, const std::uint8_t* bytes, std::size_t n) {
  auto name = decodeName(bytes, n);
  if (!name || s < 0 || s > 5) return;
  const auto& e = sharedDongles().d.get()[d];
  if (*name != e.pairName[s] && e.paired[s]) {
    const std::uint8_t index = static_cast<std::uint8_t>(s + 1);
    settings::DeviceName dn{*name, vendorOf(receiver)};
    if (auto i = indexOfMouseAt(receiver, index)) {
      sharedMiceUI().m.modify([&](auto& m) { m[*i].name = dn; });
      enqueueDeviceInit(DeviceKind::Mouse, *i);
    } else if (auto j = indexOfKeybAt(receiver, index)) {
      sharedLogiKeybsUI().k.modify([&](auto& k) { k[*j].name = dn; });
      enqueueDeviceInit(DeviceKind::Keyboard, *j);
    }
  }
  sharedDongles().d.modify([&](auto& t) { t[d].pairName[s] = *name; });
}

void passkey(int d, const std::uint8_t* r) {
  auto& bolt = boltDiscovery();
  if (!bolt.kind) return;
  // Kind 1: byte 3 is the text length, and the text must fit inside the long report and be valid
  // UTF-8. Kind 2: three bytes at offset 7 are read as a signed decimal number, e.g. "012" gives
  // 12.
  if (*bolt.kind == 1) {
    const std::size_t len = r[3];
    if (4 + len > kLongReportLength || !validUtf8(r + 4, len)) return;
    std::string text(reinterpret_cast<const char*>(r + 4), len);
    sharedDongles().d.modify([&](auto& t) { t[d].passkeyStr = text + "\u21A9"; });
  } else if (*bolt.kind == 2) {
    if (!validUtf8(r + 7, 3)) return;
    std::string digits(reinterpret_cast<const char*>(r + 7), 3);
    std::size_t k = 0;
    bool negative = false;
    if (k < digits.size() && (digits[k] == '+' || digits[k] == '-')) negative = digits[k++] == '-';
    if (k >= digits.size()) return;
    int value = 0;
    for (; k < digits.size(); ++k) {
      if (digits[k] < '0' || digits[k] > '9') return;
      value = value * 10 + (digits[k] - '0');
    }
    if (negative) value = -value;
    std::string text;
    // Writes the low ten bits of the value, most significant first, as one of two arrow characters
    // each; 12 is 0000001100, so eight of the first arrow, two of the second, and two more of the
    // first.
    for (int bit = 9; bit >= 0; --bit) text += (value >> bit) & 1 ? "\u2192" : "\u2190";
    text += "\u21A9";
    sharedDongles().d.modify([&](auto& t) { t[d].passkeyStr = text; });
  }
}

// Counts code points by skipping continuation bytes: "é1" is C3 A9 31, which gives 2. passkeyPos
// is measured in these units.
std::size_t characterCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void longNotice(const DeviceHandle& receiver, const std::uint8_t* r) {
  auto d = indexOfDongle(receiver);
  switch (r[2]) {
    case 0x4D:
      if (d && r[3] >= 1 && r[3] <= 16) passkey(*d, r);
      return;
    case 0x4E:
      if (!d) return;
      sharedDongles().d.modify([&](auto& t) {
        auto& e = t[*d];
        switch (r[3]) {
          // 0 resets the cursor, 1 advances it, 2 steps back without going below 0, and 4 moves it
          // to the end of the shown passkey; other values leave it as it is.
          case 0: e.passkeyPos = 0; break;
          case 1: ++e.passkeyPos; break;
          case 2: e.passkeyPos = e.passkeyPos > 0 ? e.passkeyPos - 1 : 0; break;
          case 4: e.passkeyPos = e.passkeyStr ? static_cast<int>(characterCount(*e.passkeyStr)) : 0; break;
          default: break;
        }
      });
      return;
    case 0x4F: {
      auto& bolt = boltDiscovery();
      // Part 0 carries the kind, the six-byte device id and the pair byte, and part 1 carries the
      // name. They arrive in separate reports and accumulate in boltDiscovery until startPairing
      // or resetReceivers clears it.
      if (r[5] == 0) {
        bolt.kind = r[7];
        bolt.deviceId.assign(r + 10, r + 16);
        bolt.pairByte = r[18];
      } else if (r[5] == 1) {
        if (auto name = decodeName(r + 7, 13)) bolt.name = *name;
      }
      // The request is sent only once all four fields are known and the receiver is listed. It
      // carries the device id, the pair byte, and 20 for kind 1 or 10 for any other kind.
      if (bolt.kind && bolt.pairByte && !bolt.deviceId.empty() && bolt.name && d) {
        std::vector<std::uint8_t> req(kLongReportLength, 0);
        req[0] = 0x11;
        req[1] = 0xFF;
        req[2] = 0x82;
        req[3] = 0xC1;
        req[4] = 0x01;
        for (std::size_t k = 0; k < 6 && k < bolt.deviceId.size(); ++k) req[6 + k] = bolt.deviceId[k];
        req[12] = *bolt.pairByte;
        req[13] = *bolt.kind == 1 ? 20 : 10;
        sendWithoutResult(AckSet::usbAck, sharedDongles().d.get()[*d].dev, req);
      }
      return;
    }
    case 0x54:
      if (d) sharedDongles().d.modify([&](auto& t) { t[*d].passkeyStr.reset(); });
      return;
    case 0x83:
      if (!d || r[3] != 0xB5) return;
      // Unifying-style subs 0x40-0x45 give the slot in the low nibble, with the name at offset 6
      // over 14 bytes. Bolt subs 0x61-0x66 give slot low nibble - 1, with the name at offset 7
      // over 13 bytes; e.g. 0x63 is slot 2.
      if (r[4] >= 0x40 && r[4] <= 0x45)
        pairNameAnswer(*d, receiver, r[4] & 0x0F, r + 6, 14);
      else if (r[4] >= 0x61 && r[4] <= 0x66)
        pairNameAnswer(*d, receiver, (r[4] & 0x0F) - 1, r + 7, 13);
      return;
    default: return;
  }
}
}  // namespace

BoltDiscovery& boltDiscovery() {
  static BoltDiscovery b;
  return b;
}

// Invalid UTF-8 yields no name. Control characters and spaces are trimmed from both ends only, so
// a name that is all blanks decodes to an empty string rather than to nullopt.
std::optional<std::string> decodeName(const std::uint8_t* bytes, std::size_t length) {
  if (!validUtf8(bytes, length)) return std::nullopt;
  std::size_t b = 0, e = length;
  while (b < e && (isControl(bytes[b]) || bytes[b] == ' ')) ++b;
  while (e > b && (isControl(bytes[e - 1]) || bytes[e - 1] == ' ')) --e;
  return std::string(reinterpret_cast<const char*>(bytes + b), e - b);
}

void handleReceiverReport(const DeviceHandle& receiver, std::uint32_t reportId, const std::uint8_t* bytes,
                          std::size_t length) {
  if (!bytes) return;
  // Short reports are copied into a fixed-size buffer so the notice handlers can index up to
  // kShortReportLength safely. A pairing notice for an index outside 1-6 is dropped before it
  // reaches either the notices or matchAnswer.
  if (reportId == kShortReportId && length == kShortReportLength && bytes[0] == kShortReportId) {
    std::uint8_t r[kShortReportLength];
    std::memcpy(r, bytes, sizeof r);
    if ((r[2] == 0x40 || r[2] == 0x41) && (r[1] < 1 || r[1] > 6)) return;
    shortNotice(receiver, r);
    matchAnswer(receiver, r, sizeof r);
    return;
  }
  if (reportId != kLongReportId || length != kLongReportLength || bytes[0] != kLongReportId) return;
  Report r;
  std::memcpy(r.data(), bytes, r.size());
  // A mouse or keyboard listed at byte 1's device index takes precedence, so only unclaimed 0xFF
  // reports are read as receiver notices. A slot whose saved entry is missing (optIndex < 0) gets
  // no dispatch but still completes its request below.
  if (auto i = indexOfMouseForReport(receiver, r.data())) {
    int o = sharedMiceUI().m.get()[*i].optIndex;
    if (o >= 0) dispatchMouseReport(*i, o, r, true);
  } else if (auto j = indexOfKeybForReport(receiver, r.data())) {
    int o = sharedLogiKeybsUI().k.get()[*j].optIndex;
    if (o >= 0) dispatchKeybReport(*j, o, r);
  } else if (r[1] == 0xFF) {
    longNotice(receiver, r.data());
  }
  matchAnswer(receiver, r.data(), r.size());
}

void requestPairName(int dongleIndex, int slot) {
  if (dongleIndex < 0 || dongleIndex > 3 || slot < 0 || slot > 5) return;
  const auto e = sharedDongles().d.get()[dongleIndex];
  if (!e.valid || !e.dev || !e.paired[slot]) return;
  // Non-Bolt receivers ask for sub 0x40 + slot. Bolt receivers ask for 0x61 + slot with byte 5 set
  // to 1. Answers come back through longNotice's 0x83 case.
  std::vector<std::uint8_t> req{0x10, 0xFF, 0x83, 0xB5, static_cast<std::uint8_t>(0x40 + slot), 0, 0};
  if (e.dongleType == DongleType::Bolt) {
    req[4] = static_cast<std::uint8_t>(0x61 + slot);
    req[5] = 0x01;
  }
  sendWithoutResult(AckSet::usbAck, e.dev, req);
}

// Steps in order: read the flags register; write 0x09 when bit 0x01 or bit 0x08 is missing; send
// the 0x80 0x02 0x02 request; if the receiver is already listed, request each slot's name; then
// send the 0x80 0x02 0x02 request again. buf is reused between steps, so each step overwrites only
// the bytes it needs. Only the first kShortReportLength bytes are sent.
int initReceiver(const DeviceHandle& receiver, DongleType type) {
  std::vector<std::uint8_t> buf(kLongReportLength, 0);
  // An error answer ends the wait like any answer (a receiver rejects the name of a slot without
  // a device); only silence fails the step.
  auto send = [&] {
    std::vector<std::uint8_t> r(buf.begin(), buf.begin() + kShortReportLength);
    auto ack = sendAndWait(AckSet::usbAck, receiver, r);
    return std::make_pair(ack.result != AckResult::NoAnswer, ack);
  };
  buf[0] = 0x10;
  buf[1] = 0xFF;
  buf[2] = 0x81;
  buf[3] = 0x00;
  auto [read, flags] = send();
  if (!read) return 1;
  // A refused read tells nothing of the flags: they are written.
  const std::uint8_t b5 = flags.ok() ? flags.cells[3] : 0;
  if (!(b5 & 0x01) || !(b5 & 0x08)) {
    buf[2] = 0x80;
    buf[5] = 0x09;
    if (!send().first) return 2;
  }
  buf[2] = 0x80;
  buf[3] = 0x02;
  buf[4] = 0x02;
  if (!send().first) return 3;
  // The dongle table is read on the main loop, because this function may run on any thread.
  const bool known = onMain([&] {
    for (const auto& d : sharedDongles().d.get())
      if (d.valid && d.dev == receiver) return true;
    return false;
  });
  if (known) {
    buf[2] = 0x83;
    buf[3] = 0xB5;
    std::vector<std::uint8_t> subs;
    // Unifying and Bolt receivers are asked for six slots, Lightspeed for one; any other type
    // sends no name request.
    if (type == DongleType::Unifying) subs = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45};
    if (type == DongleType::Lightspeed) subs = {0x40};
    if (type == DongleType::Bolt) subs = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66};
    for (auto sub : subs) {
      buf[4] = sub;
      if (type == DongleType::Bolt) buf[5] = 0x01;
      if (!send().first) return 4;
    }
  }
  buf[2] = 0x80;
  buf[3] = 0x02;
  buf[4] = 0x02;
  if (!send().first) return 3;
  return 0;
}

void startPairing(int dongleIndex) {
  if (dongleIndex < 0 || dongleIndex > 3) return;
  const auto e = sharedDongles().d.get()[dongleIndex];
  if (!e.valid || !e.dev) return;
  if (e.dongleType == DongleType::Bolt) {
    // Bolt discovery is cleared before a new pairing, so fields from an earlier device cannot
    // complete the request in longNotice.
    boltDiscovery() = BoltDiscovery{};
    sendWithoutResult(AckSet::usbAck, e.dev, {0x10, 0xFF, 0x80, 0xC0, 0x00, 0x01, 0x00});
  } else {
    sendWithoutResult(AckSet::usbAck, e.dev, {0x10, 0xFF, 0x80, 0xB2, 0x01, 0x00, 0x20});
  }
}

void unpairDevice(int dongleIndex, int slot) {
  if (dongleIndex < 0 || dongleIndex > 3 || slot < 0 || slot > 5) return;
  const auto e = sharedDongles().d.get()[dongleIndex];
  if (!e.valid || !e.dev) return;
  // Receivers number devices 1-6, while slots are 0-5.
  const auto index = static_cast<std::uint8_t>(slot + 1);
  if (e.dongleType == DongleType::Bolt) {
    std::vector<std::uint8_t> req(kLongReportLength, 0);
    req[0] = 0x11;
    req[1] = 0xFF;
    req[2] = 0x82;
    req[3] = 0xC1;
    req[4] = 0x03;
    req[5] = index;
    sendWithoutResult(AckSet::usbAck, e.dev, req);
  } else {
    sendWithoutResult(AckSet::usbAck, e.dev, {0x10, 0xFF, 0x80, 0xB2, 0x03, index, 0x00});
  }
}

// Invalidates the timer before dropping the reference, so a timer still scheduled no longer fires.
void stopPairingTimer() {
  if (gPairingTimer) gPairingTimer->invalidate();
  gPairingTimer.reset();
  gPairingTimerOwner = -1;
}

bool pairingTimerRunning() { return gPairingTimer && gPairingTimer->isValid(); }

void startPairingCountdown(int d) {
  // One timer serves all receivers: another receiver's countdown ends with its pairing state.
  if (pairingTimerRunning() && gPairingTimerOwner >= 0 && gPairingTimerOwner != d) {
    int other = gPairingTimerOwner;
    sharedDongles().d.modify([&](auto& t) { t[other].pairing = -1; });
  }
  stopPairingTimer();
  // The countdown starts at 30, and pairingCountdownTick(d) runs from the main-loop timer.
  sharedDongles().d.modify([&](auto& t) { t[d].pairing = 30; });
  gPairingTimer = platform::mainLoop().schedule(1.0, true, [d] { pairingCountdownTick(d); });
  gPairingTimerOwner = d;
}

void stopPairingCountdown(int d) {
  sharedDongles().d.modify([&](auto& t) { t[d].pairing = -1; });
  stopPairingTimer();
}

// Clears the pairing timer and the gathered Bolt fields; the shared tables are left as they are.
void resetReceivers() {
  stopPairingTimer();
  boltDiscovery() = BoltDiscovery{};
}

}  // namespace nv::devices
