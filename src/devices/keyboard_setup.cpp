/*
 * Sends HID++ 2.0 requests to keyboards in slots 0-3 and folds their answers into the shown and
 * saved keyboard tables. Each setter builds one long report through onMain from the saved entry's
 * feature map and sends it without waiting for the result. The on…Answer handlers write the
 * answered state back and at times send the saved value again. keyboardInitStep runs as one step
 * of the initialisation queue on a worker thread. It asks the root feature for each feature's
 * index, then reads platforms, controls, Fn inversion and backlight, waiting for every answer.
 */
#include "devices/keyboard_setup.h"

#include <optional>
#include <utility>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/init_step.h"

namespace nv::devices {

namespace {
using Bytes = std::vector<std::uint8_t>;

const settings::LogiKeyOpt* savedKeyboard(int slot) {
  if (slot < 0 || slot > 3) return nullptr;
  int o = sharedLogiKeybsUI().k.get()[slot].optIndex;
  const auto& k = settings::sharedLogiKeysOpt().k.get();
  if (o < 0 || static_cast<std::size_t>(o) >= k.size()) return nullptr;
  return &k[o];
}

// slot is not range-checked here, so callers check it first. If optIndex falls outside the saved
// list, the list stays unchanged.
template <class F>
void editSavedKeyboard(int slot, F&& f) {
  int o = sharedLogiKeybsUI().k.get()[slot].optIndex;
  settings::sharedLogiKeysOpt().k.modify([&](auto& k) {
    if (o >= 0 && static_cast<std::size_t>(o) < k.size()) f(k[o]);
  });
}
template <class F>
void editUI(int slot, F&& f) {
  sharedLogiKeybsUI().k.modify([&](auto& k) { f(k[slot]); });
}

std::optional<std::uint8_t> indexOf(const settings::LogiKeyOpt& o, FeatureID f) {
  auto it = o.featureMap.find(raw(f));
  if (it == o.featureMap.end()) return std::nullopt;
  return it->second;
}

// One request to keyboard slot `slot` on feature f, built on the main loop from the saved entry.
struct Built {
  DeviceHandle dev;
  Bytes report;
};
template <class P>
std::optional<Built> buildFor(int slot, FeatureID f, std::uint8_t fn, P params) {
  if (slot < 0 || slot > 3) return std::nullopt;
  const auto& e = sharedLogiKeybsNoUI().k.get()[slot];
  if (!e.dev || !routeFor(e.dev)) return std::nullopt;
  const auto* saved = savedKeyboard(slot);
  if (!saved) return std::nullopt;
  auto fi = indexOf(*saved, f);
  if (!fi) return std::nullopt;
  auto r = longRequest(e.usbIndex, *fi, fn);
  Bytes p = params(*saved);
  for (std::size_t k = 0; k < p.size() && 4 + k < r.size(); ++k) r[4 + k] = p[k];
  return Built{e.dev, std::move(r)};
}
template <class P>
void sendFor(int slot, FeatureID f, std::uint8_t fn, P params) {
  // The report is built through onMain and sent from the calling thread. On the main loop it goes
  // out at once; on another thread the send waits for its answer.
  auto built = onMain([&] { return buildFor(slot, f, fn, params); });
  if (built) sendRoutedWithoutResult(built->dev, built->report);
}

Bytes noParams(const settings::LogiKeyOpt&) { return {}; }

// The controls whose flag byte has both 0x10 and 0x20, with whether a binding exists for each.
std::vector<std::pair<std::uint16_t, bool>> divertible(const settings::LogiKeyOpt& o) {
  std::vector<std::pair<std::uint16_t, bool>> out;
  for (auto& [cid, flags] : o.id1b04List)
    if ((flags & 0x30) == 0x30) out.emplace_back(cid, o.key.count(cid) > 0);
  return out;
}

bool alive(int i, const StepStart& s) { return stillHolds<KeyboardSlots>(i, s); }
}  // namespace

void setBackLight(int slot) {
  sendFor(slot, FeatureID::ID_1982, 1, [](const settings::LogiKeyOpt& o) {
    const auto bl = o.backLight, opts = o.backLightOptions;
    const bool on = bl & 1;
    // Example: backLight 0x0301 makes bytes 4-5 = 01 03. Byte 6 is bits 24-31 of backLightOptions
    // while the light is on, else 0xFF, and byte 7 is bits 8-15. The last eight bytes are the same
    // every time.
    return Bytes{static_cast<std::uint8_t>(bl & 1), static_cast<std::uint8_t>((bl >> 8) & 0xFF),
                 static_cast<std::uint8_t>(on ? (opts >> 24) & 0xFF : 0xFF), static_cast<std::uint8_t>((opts >> 8) & 0xFF),
                 0x0A, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x0A, 0x00};
  });
}

void setFnInversion(int slot) {
  sendFor(slot, FeatureID::ID_40A2, 1,
          [](const settings::LogiKeyOpt& o) { return Bytes{static_cast<std::uint8_t>(o.fnInversion ? 1 : 0), 0}; });
}

void setFnInversionMultiHost(int slot) {
  sendFor(slot, FeatureID::ID_40A3, 1,
          [](const settings::LogiKeyOpt& o) { return Bytes{0xFF, static_cast<std::uint8_t>(o.fnInversion ? 1 : 0)}; });
}

void readBackLightState(int slot) {
  sendFor(slot, FeatureID::ID_1982, 0, noParams);
  sendFor(slot, FeatureID::ID_1982, 2, noParams);
}

void divertLogiKeybKeys() {
  for (int d = 0; d < 4; ++d) {
    struct Plan {
      DeviceHandle dev;
      std::uint8_t usbIndex = 0xFF;
      std::optional<std::uint8_t> fi;
      std::vector<std::pair<std::uint16_t, bool>> controls;
    };
    auto plan = onMain([d]() -> std::optional<Plan> {
      const auto& e = sharedLogiKeybsNoUI().k.get()[d];
      const auto* saved = savedKeyboard(d);
      if (!e.valid || !saved || saved->id1b04List.empty()) return std::nullopt;
      return Plan{e.dev, e.usbIndex, indexOf(*saved, FeatureID::ID_1B04), divertible(*saved)};
    });
    if (!plan || !plan->dev) continue;
    // A keyboard on a transport that takes no requests is skipped; the others still get theirs.
    if (!routeFor(plan->dev) || !plan->fi) continue;
    // The base report, software id included, is built once per keyboard and copied for each
    // control. Bytes 4-5 and 7-8 carry the control id high byte first; byte 6 is 3 for a control
    // with a binding and 2 otherwise.
    auto base = longRequest(plan->usbIndex, *plan->fi, 3);
    for (auto [cid, bound] : plan->controls) {
      auto r = base;
      r[4] = static_cast<std::uint8_t>(cid >> 8);
      r[5] = static_cast<std::uint8_t>(cid);
      r[6] = bound ? 3 : 2;
      r[7] = r[4];
      r[8] = r[5];
      sendRoutedWithoutResult(plan->dev, r);
    }
  }
}

void divertLogiKeybKeysAsync() {
  // Runs on the global queue. Off the main loop each send waits for its answer, so the main loop
  // is not held while every control is diverted.
  platform::globalQueue().async([] { divertLogiKeybKeys(); });
}

void onFnInversionAnswer(int slot, const Report& r) {
  if (slot < 0 || slot > 3) return;
  // Byte 3 at most 0x0F means function 0 with any software id. Example: 0x05 is such an answer,
  // and a saved flag that differs is sent again. 0x15 answers the function-1 set from
  // setFnInversion and sends nothing, so a set's answer starts no second round.
  const bool bit = r[4] & 1;
  editUI(slot, [&](LogiKeybUI& k) { k.fnInversion = bit; });
  const auto* saved = savedKeyboard(slot);
  if (r[3] <= 0x0F && saved && saved->fnInversion != bit) setFnInversion(slot);
}

void onFnInversionMultiHostAnswer(int slot, const Report& r) {
  if (slot < 0 || slot > 3) return;
  // Here the keyboard's state wins: the saved flag takes the answered bit as well as the shown
  // one.
  const bool bit = r[5] & 1;
  if (savedKeyboard(slot)) editSavedKeyboard(slot, [&](settings::LogiKeyOpt& o) { o.fnInversion = bit; });
  editUI(slot, [&](LogiKeybUI& k) { k.fnInversion = bit; });
}

void onBackLightAnswer(int slot, const Report& r) {
  if (slot < 0 || slot > 3 || !savedKeyboard(slot)) return;
  // The high nibble of byte 3 is the function and the low nibble the software id. A byte 3 of 0
  // takes only the last branch; any other byte 3 with software id 0 takes none.
  const std::uint8_t b3 = r[3], low = b3 & 0x0F, fn = b3 >> 4;
  const std::uint64_t d4 = r[4], d5 = r[5], d6 = r[6], d7 = r[7], d9 = r[9];
  if (low != 0 && b3 <= 0x0F) {
    editUI(slot, [&](LogiKeybUI& k) { k.backLight = d4 + d5 * 0x100 + d7 * 0x10000; });
    // The saved value keeps its own enable byte and takes bytes 5 and 7 into bits 8-15 and 16-23,
    // while the shown value takes all three bytes. Example: bytes 4, 5, 7 = 1, 3, 2 give 0x020301.
    editSavedKeyboard(slot, [&](settings::LogiKeyOpt& o) { o.backLight = (o.backLight & 0xFF) + d5 * 0x100 + d7 * 0x10000; });
    if (d4 != 0) {
      std::uint64_t options = 0;
      editUI(slot, [&](LogiKeybUI& k) {
        k.backLightOptions = (k.backLightOptions & ~std::uint64_t{0xFF00}) | (d9 << 8);
        options = k.backLightOptions;
      });
      editSavedKeyboard(slot, [&](settings::LogiKeyOpt& o) { o.backLightOptions = options; });
    }
    const bool differs = (savedKeyboard(slot)->backLight & 0xFF) != d4;
    const bool resent = sharedLogiKeybsNoUI().k.get()[slot].backLightResent;
    // The saved enable byte is sent again once per answer sequence; a keyboard that keeps
    // refusing it is left as it is.
    sharedLogiKeybsNoUI().k.modify([&](auto& k) { k[slot].backLightResent = differs && !resent; });
    if (differs && !resent) setBackLight(slot);
    return;
  }
  if (low != 0 && fn == 1) {
    readBackLightState(slot);
    return;
  }
  if ((low != 0 && fn == 2) || b3 == 0) {
    std::uint64_t options = 0;
    editUI(slot, [&](LogiKeybUI& k) {
      std::uint64_t v = k.backLightOptions & 0xFF00;
      // Example: old options 0x0000AB00 with bytes 4, 6, 7 = 2, 3, 4 become 0x0403AB02. While the
      // shown enable byte is nonzero, bits 8-15 take byte 5 instead.
      v |= d4 | (d6 << 16) | (d7 << 24);
      if ((k.backLight & 0xFF) != 0) v = (v & ~std::uint64_t{0xFF00}) | (d5 << 8);
      k.backLightOptions = v;
      options = v;
    });
    editSavedKeyboard(slot, [&](settings::LogiKeyOpt& o) { o.backLightOptions = options; });
  }
}

// Returns 0 when done. It returns -1 when the slot is gone or no longer holds the device, 20 when
// there is no route, and 1-7 for the stage whose request got no answer. The queue retries any
// nonzero result.
int keyboardInitStep(int i) {
  StepStart s;
  if (int rc = beginStep<KeyboardSlots>(i, s)) return rc;
  const int o = s.opt;

  // One buffer for the whole step: bytes a request does not name keep the previous request's.
  Bytes buf(kLongReportLength, 0);
  buf[0] = kLongReportId;
  buf[1] = s.usbIndex;
  // Example of the shared buffer: the platform reads write byte 4, and a later request that names
  // no bytes still carries that value.
  auto send = [&](std::uint8_t featureIndex, std::uint8_t fn,
                  std::initializer_list<std::pair<int, std::uint8_t>> bytes) -> std::optional<Ack> {
    buf[2] = featureIndex;
    buf[3] = static_cast<std::uint8_t>((fn << 4) | nextSwId());
    for (auto [at, v] : bytes) buf[at] = v;
    auto ack = sendAndWait(s.route, s.dev, buf);
    // A refusal is an answer: the step goes on, without data from it.
    if (ack.result == AckResult::NoAnswer) return std::nullopt;
    return ack;
  };
  // Empty once the slot no longer holds the device, so the later stages are skipped and the final
  // check returns -1.
  auto fi = [&](FeatureID f) {
    return onMain([&]() -> std::optional<std::uint8_t> {
      if (!alive(i, s)) return std::nullopt;
      return indexOf(settings::sharedLogiKeysOpt().k.get()[o], f);
    });
  };
  // A root query: only its answer is filed under the feature asked for.
  auto query = [&](FeatureID f) -> std::optional<bool> {
    // Sent on the root feature (index 0) as function 0: byte 3 is the software id alone, and bytes
    // 4-5 are the feature number, high byte first. featQueryTag is cleared first and set to that
    // byte 3 before the send, so it holds this query's id only.
    const std::uint16_t number = featureNumber(f);
    bool ok = onMain([&] {
      if (!alive(i, s)) return false;
      sharedLogiKeybsNoUI().k.modify([&](auto& k) {
        k[i].featInQuest = f;
        k[i].featQueryTag.reset();
      });
      return true;
    });
    if (!ok) return std::nullopt;
    buf[2] = 0;
    buf[3] = static_cast<std::uint8_t>(nextSwId());
    buf[4] = static_cast<std::uint8_t>(number >> 8);
    buf[5] = static_cast<std::uint8_t>(number);
    const std::uint8_t tag = buf[3];
    onMain([&] { sharedLogiKeybsNoUI().k.modify([&](auto& k) { k[i].featQueryTag = tag; }); });
    return sendAndWait(s.route, s.dev, buf).result != AckResult::NoAnswer;
  };

  for (auto f : {FeatureID::ID_1000, FeatureID::ID_1001, FeatureID::ID_1004, FeatureID::ID_4531}) {
    auto ok = query(f);
    if (!ok) return -1;
    if (!*ok) return 1;
  }
  // Function 0 goes first. canChangePlatform and platformCount are then read back through onMain,
  // and each platform n is asked for with function 1, byte 4 = n.
  if (auto p = fi(FeatureID::ID_4531)) {
    if (!send(*p, 0, {})) return 2;
    auto platform = onMain([&] {
      const auto& k = sharedLogiKeybsNoUI().k.get()[i];
      return std::make_pair(k.canChangePlatform, k.platformCount);
    });
    if (platform.first) {
      platform::mainLoop().post([o] {
        settings::sharedLogiKeysOpt().k.modify([&](auto& k) {
          if (static_cast<std::size_t>(o) < k.size()) k[o].platformList.clear();
        });
      });
      for (int n = 0; n < platform.second; ++n)
        if (!send(*p, 1, {{4, static_cast<std::uint8_t>(n)}})) return 3;
    }
  }
  for (auto f : {FeatureID::ID_40A2, FeatureID::ID_40A3, FeatureID::ID_1982}) {
    auto ok = query(f);
    if (!ok) return -1;
    if (!*ok) return 4;
  }
  {
    auto ok = query(FeatureID::ID_1B04);
    if (!ok) return -1;
    if (!*ok) return 5;
  }
  if (auto c = fi(FeatureID::ID_1B04)) {
    platform::mainLoop().post([o] {
      settings::sharedLogiKeysOpt().k.modify([&](auto& k) {
        if (static_cast<std::size_t>(o) < k.size()) k[o].id1b04List.clear();
      });
    });
    auto count = send(*c, 0, {});
    if (!count) return 6;
    // cells[2] is byte 4 of the long answer and is used as the number of controls to read. A
    // rejected count answer reads no controls.
    for (int k = 0; k < (count->ok() ? count->cells[2] : 0); ++k)
      if (!send(*c, 1, {{4, static_cast<std::uint8_t>(k)}, {5, 0}})) return 7;
  }
  if (auto f = fi(FeatureID::ID_1000); f && !send(*f, 0, {})) return 2;
  if (auto f = fi(FeatureID::ID_1001); f && !send(*f, 0, {})) return 2;
  if (auto f = fi(FeatureID::ID_1004); f && !send(*f, 1, {})) return 2;
  if (auto f = fi(FeatureID::ID_4531)) {
    if (!send(*f, 0, {})) return 2;
    auto target = onMain([&]() -> std::optional<std::pair<std::uint8_t, std::uint8_t>> {
      if (!alive(i, s)) return std::nullopt;
      const auto& list = settings::sharedLogiKeysOpt().k.get()[o].platformList;
      const auto& k = sharedLogiKeybsNoUI().k.get()[i];
      const settings::LogiPlatform* current = nullptr;
      for (const auto& p : list)
        if (p.index == k.currPlatform) {
          current = &p;
          break;
        }
      // No switch happens when the current platform is missing from the saved list, already has
      // osMask 0x20, or no saved platform has that mask. Otherwise function 3 sends the current
      // channel and that platform's index.
      if (!current || current->osMask == 0x20) return std::nullopt;
      for (const auto& p : list)
        if (p.osMask == 0x20) return std::make_pair(k.currChannel, p.index);
      return std::nullopt;
    });
    if (target && !send(*f, 3, {{4, target->first}, {5, target->second}})) return 4;
  }
  if (auto f = fi(FeatureID::ID_40A2); f && !send(*f, 0, {})) return 2;
  if (auto f = fi(FeatureID::ID_40A3); f && !send(*f, 0, {{4, 0xFF}})) return 2;
  if (auto f = fi(FeatureID::ID_1B04)) {
    auto controls = onMain([&] {
      std::vector<std::pair<std::uint16_t, bool>> out;
      if (alive(i, s)) out = divertible(settings::sharedLogiKeysOpt().k.get()[o]);
      return out;
    });
    for (auto [cid, bound] : controls) {
      const auto hi = static_cast<std::uint8_t>(cid >> 8), lo = static_cast<std::uint8_t>(cid);
      // The same divert request as divertLogiKeybKeys, except each one waits for its answer, and a
      // missing answer ends the step with 5.
      if (!send(*f, 3, {{4, hi}, {5, lo}, {6, static_cast<std::uint8_t>(bound ? 3 : 2)}, {7, hi}, {8, lo}})) return 5;
    }
  }
  if (auto f = fi(FeatureID::ID_1982)) {
    if (!send(*f, 0, {})) return 2;
    if (!send(*f, 2, {})) return 2;
  }
  // A device that left during the step makes it return -1, so the queue runs it again.
  return onMain([&] { return alive(i, s); }) ? 0 : -1;
}

}  // namespace nv::devices
