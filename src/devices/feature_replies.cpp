/*
 * Decodes HID++ 2.0 replies and notices for mouse features and reconciles them with the options
 * saved for the mouse slot. Each handler finds the slot's saved entry through optIndex in the UI
 * table and compares the reported value with it. It then either sends the saved value back through
 * the request functions, or copies a value into the slot's UI entry with editUI; a ratchet-switch
 * notice also writes the saved entry through editSaved. Byte 3 holds the function number in its
 * high nibble, so most handlers branch on r[3] >> 4. Report-rate reconciliation keeps a per-slot
 * rateCorrectionSent flag in the no-UI table, so a mismatch is corrected only once.
 */
#include "devices/feature_replies.h"

#include <algorithm>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/feature_requests.h"

namespace nv::devices {

namespace {
// The entries descend; batteryLevelFromVoltage takes the index of the first entry below the
// reading and turns it into 100 minus that index.
constexpr std::array<int, 100> kVoltageTable{
    4186, 4156, 4143, 4133, 4122, 4113, 4103, 4094, 4086, 4075, 4067, 4059, 4051, 4043, 4035, 4027, 4019,
    4011, 4003, 3997, 3989, 3983, 3976, 3969, 3961, 3955, 3949, 3942, 3935, 3929, 3922, 3916, 3909, 3902,
    3896, 3890, 3883, 3877, 3870, 3865, 3859, 3853, 3848, 3842, 3837, 3833, 3828, 3824, 3819, 3815, 3811,
    3808, 3804, 3800, 3797, 3793, 3790, 3787, 3784, 3781, 3778, 3775, 3772, 3770, 3767, 3764, 3762, 3759,
    3757, 3754, 3751, 3748, 3744, 3741, 3737, 3734, 3730, 3726, 3724, 3720, 3717, 3714, 3710, 3706, 3702,
    3697, 3693, 3688, 3683, 3677, 3671, 3666, 3662, 3658, 3654, 3646, 3633, 3612, 3579, 3537};

// Reads a big-endian 16-bit word starting at byte `at`; for example 0x0E 0x10 gives 3600.
int be16(const Report& r, int at) { return (r[at] << 8) | r[at + 1]; }

// The saved entry of a slot, when it has one.
const settings::MouseOpt* savedOf(int slot) {
  if (slot < 0 || slot > 3) return nullptr;
  int o = sharedMiceUI().m.get()[slot].optIndex;
  const auto& m = settings::sharedMiceOpt().m.get();
  if (o < 0 || static_cast<std::size_t>(o) >= m.size()) return nullptr;
  return &m[o];
}
// Has no range check of its own; every caller has passed the slot through valid() first.
int optIndexOf(int slot) { return sharedMiceUI().m.get()[slot].optIndex; }

template <class F>
void editUI(int slot, F&& f) {
  sharedMiceUI().m.modify([&](auto& m) { f(m[slot]); });
}
// Applies f only when the slot's optIndex is in range of the saved list at the moment of the edit.
template <class F>
void editSaved(int slot, F&& f) {
  int o = optIndexOf(slot);
  settings::sharedMiceOpt().m.modify([&](auto& m) {
    if (o >= 0 && static_cast<std::size_t>(o) < m.size()) f(m[o]);
  });
}
int positionIn(const std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}
bool valid(int slot) { return slot >= 0 && slot <= 3; }
// The level into entry 0 of a slot's haptic list, made its full length when it came empty.
void setFirst(std::vector<std::uint16_t>& haptic, std::uint8_t level) {
  // An empty list is filled with four zeros before entry 0 is set, so the other entries read as 0.
  if (haptic.empty()) haptic.assign(4, 0);
  haptic[0] = level;
}
}  // namespace

// The voltage in bytes 4-5 is matched against the table: a reading of 4000 first exceeds 3997, at
// index 19, giving level 81, and a reading at or below every entry gives level 0. Byte 6 yields a
// status only when its bit 7 is set: bit 5 gives 9, and otherwise bits 0-2 give 1, 3, 7 or 10.
int batteryLevelFromVoltage(const Report& r) {
  const int v = be16(r, 4);
  int level = 0;
  for (int i = 0; i < 100; ++i)
    if (kVoltageTable[i] < v) {
      level = 100 - i;
      break;
    }
  int status = 0;
  const std::uint8_t b = r[6];
  if (b & 0x80) {
    if (b & 0x20) status = 9;
    else switch (b & 0x07) {
        case 0: status = 1; break;
        case 1: status = 3; break;
        case 2: status = 7; break;
        default: status = 10; break;
      }
  }
  return level | (status << 8);
}

// A function-0 reply copies the saved usage, inversion and speeds into the UI entry. A function-1
// reply sends the divert request again, unless byte 4 is 1 and bit 0 of byte 5 is clear.
void handleThumbWheelReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  if (r[3] <= 0x0F) {
    const auto* saved = savedOf(slot);
    if (!saved) return;
    auto usage = saved->twUsage;
    auto inv = saved->twDirInv;
    auto speed = saved->twSpeed;
    editUI(slot, [&](MouseUI& m) { m.twUsage = usage; });
    editUI(slot, [&](MouseUI& m) { m.twDirInv = inv; });
    editUI(slot, [&](MouseUI& m) { m.twSpeed = speed; });
    return;
  }
  if ((r[3] >> 4) == 1 && (r[4] != 1 || (r[5] & 0x01))) divertThumbWheel(slot);
}

void handleSmartShiftReply(int slot, const Report& r) {
  // Only function-0 replies with mode byte 1 or 2 are used, and byte 2 counts as ratchet mode.
  if (!valid(slot) || r[3] > 0x0F || (r[4] != 1 && r[4] != 2)) return;
  const bool ratchet = r[4] == 2;
  const std::uint8_t disengage = r[5];
  const auto* saved = savedOf(slot);
  if (!saved) return;
  // A difference in mode or disengage point sends the saved pair; either way, the UI then shows
  // the saved values, not the reported ones.
  if (ratchet != saved->ratchetMode || disengage != saved->disengagePoint) setSmartShift(slot);
  // The saved pointer is fetched again after the send, and the handler stops if the slot no longer
  // has a saved entry.
  if (!(saved = savedOf(slot))) return;
  bool mode = saved->ratchetMode;
  std::uint8_t point = saved->disengagePoint;
  editUI(slot, [&](MouseUI& m) { m.ratchetMode = mode; });
  editUI(slot, [&](MouseUI& m) { m.disengagePoint = point; });
}

void handleSmartShiftTorqueReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  // A function-0 reply only records whether torque is supported, taken from bit 0 of byte 4.
  if (r[3] <= 0x0F) {
    bool supported = (r[4] & 0x01) != 0;
    editUI(slot, [&](MouseUI& m) { m.torqueSupported = supported; });
    return;
  }
  // A function-1 reply with mode 1 or 2 is compared on mode, disengage point (byte 5) and torque
  // (byte 6). Any difference sends the saved trio, and the UI shows the saved values.
  if ((r[3] >> 4) != 1 || (r[4] != 1 && r[4] != 2)) return;
  const auto* saved = savedOf(slot);
  if (!saved) return;
  if ((r[4] == 2) != saved->ratchetMode || r[5] != saved->disengagePoint || r[6] != saved->torque)
    setSmartShiftTorque(slot);
  if (!(saved = savedOf(slot))) return;
  bool mode = saved->ratchetMode;
  std::uint8_t torque = saved->torque, point = saved->disengagePoint;
  editUI(slot, [&](MouseUI& m) { m.ratchetMode = mode; });
  editUI(slot, [&](MouseUI& m) { m.torque = torque; });
  editUI(slot, [&](MouseUI& m) { m.disengagePoint = point; });
}

// A notice with byte 3 exactly 0x10 is taken from the device as given: it overwrites the saved
// mode as well as the shown one, so the next SmartShift reply finds nothing to correct.
void handleRatchetSwitchEvent(int slot, const Report& r) {
  if (!valid(slot) || r[3] != 0x10 || !savedOf(slot)) return;
  const bool ratchet = r[4] == 1;
  editSaved(slot, [&](settings::MouseOpt& o) { o.ratchetMode = ratchet; });
  editUI(slot, [&](MouseUI& m) { m.ratchetMode = ratchet; });
}

void handleHiResWheelReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  // Function-1 replies other than 0x10 compare bit 1 of byte 4 with the saved hi-res flag and send
  // the saved flag on a difference; the UI then shows the saved flag, and the factor is
  // recomputed.
  if ((r[3] >> 4) == 1 && r[3] != 0x10) {
    if (const auto* saved = savedOf(slot)) {
      const bool hires = (r[4] & 0x02) != 0;
      if (hires != saved->hiResWheel) setHiResWheel(slot);
      if ((saved = savedOf(slot))) {
        bool on = saved->hiResWheel;
        editUI(slot, [&](MouseUI& m) { m.hiResWheel = on; });
        recomputeHiResFactor();
      }
    }
  }
  // Replies with byte 3 between 0x01 and 0x0F and a nonzero byte 4 set the multiplier, capped at
  // 8, so for example 16 is shown as 8.
  if (r[3] >= 0x01 && r[3] <= 0x0F && r[4] != 0) {
    double mult = std::min<int>(r[4], 8);
    editUI(slot, [&](MouseUI& m) { m.hiResMultiplier = mult; });
  }
}

void handlePressureReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  // Function 1 reads bytes 6-7 and, on a mismatch, sends the saved pressure without touching the
  // UI; a match is shown. Function 3 reads bytes 5-6 and is shown as reported.
  const int fn = r[3] >> 4;
  if (fn == 1) {
    const std::uint16_t value = static_cast<std::uint16_t>(be16(r, 6));
    const auto* saved = savedOf(slot);
    if (!saved) return;
    if (value != saved->pressure) {
      setPressure(slot);
      return;
    }
    editUI(slot, [&](MouseUI& m) { m.pressure = value; });
  } else if (fn == 3) {
    std::uint16_t value = static_cast<std::uint16_t>(be16(r, 5));
    editUI(slot, [&](MouseUI& m) { m.pressure = value; });
  }
}

void handleHapticReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  // The level is byte 5 for both functions. Function 1 sends the saved level on a mismatch and
  // shows it otherwise; function 2 is shown without any check.
  const int fn = r[3] >> 4;
  const std::uint8_t level = r[5];
  if (fn == 1) {
    const auto* saved = savedOf(slot);
    if (!saved) return;
    // Without a saved or shown level there is nothing to compare or show.
    if (saved->haptic.empty()) return;
    if (saved->haptic[0] != level) {
      setHapticLevel(slot);
      return;
    }
    editUI(slot, [&](MouseUI& m) { setFirst(m.haptic, level); });
  } else if (fn == 2) {
    editUI(slot, [&](MouseUI& m) { setFirst(m.haptic, level); });
  }
}

namespace {
// Reads nonzero big-endian words from `start` and stops at a zero word, at the end of the 20-byte
// report, or after seven values; for example, start 5 reads at most bytes 5-18.
std::vector<int> readDpiList(const Report& r, int start) {
  std::vector<int> out;
  for (int at = start; at + 1 < 20 && out.size() < 7; at += 2) {
    int v = be16(r, at);
    if (v == 0) break;
    out.push_back(v);
  }
  return out;
}

// Reconciles the resolution in use, cur, with the saved choice. With a range of lowest, step and
// highest, and no list, saved index i means lowest + i*step: lowest 200, step 50 and index 4 send
// 400, while an index beyond highest or a cur outside the range stops the handler. With nothing
// saved, the shown index is (cur - lowest)/step. With a list, the saved index picks an entry; with
// nothing saved, cur's position is shown, and a value not in the list is dropped.
void dpiInUse(int slot, int cur) {
  const auto* saved = savedOf(slot);
  if (!saved) return;
  // Copied, so the editUI calls below do not change what is being read.
  const auto ui = sharedMiceUI().m.get()[slot];
  const bool savedEn = saved->dpiEn;
  const auto savedIdx = saved->dpiIndex;
  if (ui.dpiList.empty() && ui.dpiRange.size() == 3) {
    const int lowest = ui.dpiRange[0], step = ui.dpiRange[1], highest = ui.dpiRange[2];
    if (cur < lowest || cur > highest) return;
    if (savedEn) {
      // A saved position beyond the range has no resolution to send.
      long long dpi = lowest + static_cast<long long>(savedIdx) * step;
      if (savedIdx < 0 || dpi > highest) return;
      editUI(slot, [&](MouseUI& m) {
        m.dpiEn = true;
        m.dpiIndex = static_cast<int>(savedIdx);
      });
      setDpi(slot, static_cast<int>(dpi));
    } else {
      editUI(slot, [&](MouseUI& m) {
        m.dpiEn = false;
        // A range of step 0 offers one resolution.
        m.dpiIndex = step > 0 ? (cur - lowest) / step : 0;
      });
    }
    return;
  }
  if (!ui.dpiRange.empty() || ui.dpiList.empty()) return;
  if (savedEn) {
    if (savedIdx < 0 || static_cast<std::size_t>(savedIdx) >= ui.dpiList.size()) return;
    int dpi = ui.dpiList[savedIdx];
    editUI(slot, [&](MouseUI& m) {
      m.dpiEn = true;
      m.dpiIndex = static_cast<int>(savedIdx);
    });
    setDpi(slot, dpi);
  } else {
    int pos = positionIn(ui.dpiList, cur);
    if (pos < 0) return;
    editUI(slot, [&](MouseUI& m) {
      m.dpiEn = false;
      m.dpiIndex = pos;
    });
  }
}
}  // namespace

// ID_2201 is checked before ID_2202, so a mouse with both is handled only as ID_2201. For ID_2201,
// function 1 carries a range when byte 7 is 0xE0 or more, and the step loses those top bits (0xE0
// 0x32 gives step 50); otherwise it carries a list from byte 5. For ID_2202, function 3 carries a
// list from byte 6, and function 5 carries the current value.
void handleDpiReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  const auto* saved = savedOf(slot);
  if (!saved) return;
  const int fn = r[3] >> 4;
  if (saved->featureMap.count(raw(FeatureID::ID_2201))) {
    if (fn == 1) {
      if (r[7] >= 0xE0) {
        std::vector<int> range{be16(r, 5), be16(r, 7) - 0xE000, be16(r, 9)};
        editUI(slot, [&](MouseUI& m) {
          m.dpiList.clear();
          m.dpiRange = range;
        });
      } else {
        auto list = readDpiList(r, 5);
        editUI(slot, [&](MouseUI& m) {
          m.dpiRange.clear();
          m.dpiList = list;
        });
      }
    } else if (fn == 2) {
      dpiInUse(slot, be16(r, 5));
    }
  } else if (saved->featureMap.count(raw(FeatureID::ID_2202))) {
    if (fn == 3) {
      auto list = readDpiList(r, 6);
      editUI(slot, [&](MouseUI& m) {
        m.dpiRange.clear();
        m.dpiList = list;
      });
    } else if (fn == 5) {
      dpiInUse(slot, be16(r, 5));
    }
  }
}

namespace {
// The rate in use is d (an index of `table`); the saved one wins once per reply sequence.
template <std::size_t N>
void rateInUse(int slot, int d, const std::array<int, N>& table) {
  const auto ui = sharedMiceUI().m.get()[slot];
  auto positionOf = [&](int idx) {
    int p = idx >= 0 && idx < static_cast<int>(N) ? positionIn(ui.rpRateList, table[idx]) : -1;
    return p < 0 ? 0 : p;
  };
  // With onboard profiles on, the device's rate is shown as it is; positionOf maps a table index
  // to its place in the supported list, using 0 when the rate is absent.
  if (ui.OnboardProfileEn) {
    editUI(slot, [&](MouseUI& m) { m.rpRateIdx = positionOf(d); });
    return;
  }
  const auto* saved = savedOf(slot);
  if (!saved) return;
  const auto s = saved->rpRate;
  auto setCorrection = [&](bool sent) { sharedMiceNoUI().m.modify([&](auto& m) { m[slot].rateCorrectionSent = sent; }); };
  // A saved index outside the table, or a saved rate the mouse does not list, is replaced by the
  // device's index, and a matching index is shown. Otherwise one correction is sent and flagged.
  // Example with kRates8061: saved 3 (1000), device 2 (500) and 1000 listed sends 1000; if the
  // next report still says 2, then 500 is shown and the flag is cleared.
  if (s < 0 || s >= static_cast<std::int64_t>(N)) {
    editSaved(slot, [&](settings::MouseOpt& o) { o.rpRate = d; });
  } else if (s == d) {
    setCorrection(false);
    editUI(slot, [&](MouseUI& m) { m.rpRateIdx = positionOf(static_cast<int>(s)); });
  } else if (positionIn(ui.rpRateList, table[s]) >= 0) {
    if (sharedMiceNoUI().m.get()[slot].rateCorrectionSent) {
      // The mouse kept its rate after one correction: show it rather than insist again.
      setCorrection(false);
      editUI(slot, [&](MouseUI& m) { m.rpRateIdx = positionOf(d); });
    } else {
      setCorrection(true);
      setRpRate(slot);
    }
  } else {
    editSaved(slot, [&](settings::MouseOpt& o) { o.rpRate = d; });
  }
}
}  // namespace

void handleReportRateReply(int slot, const Report& r) {
  if (!valid(slot)) return;
  const auto* saved = savedOf(slot);
  if (!saved) return;
  const int fn = r[3] >> 4;
  if (saved->featureMap.count(raw(FeatureID::ID_8060))) {
    if (r[3] <= 0x0F) {
      std::vector<int> list;
      // Bit i of byte 4 adds kRates8060[i] at the front, so the list runs in reverse table order:
      // 0x09 gives [250, 1000].
      for (int i = 0; i < 8; ++i)
        if (r[4] & (1 << i)) list.insert(list.begin(), kRates8060[i]);
      editUI(slot, [&](MouseUI& m) { m.rpRateList = list; });
    } else if (fn == 1) {
      // The index arrives 1-based; it is clamped to 1-8 and made 0-based.
      int t = std::clamp<int>(r[4], 1, 8);
      rateInUse(slot, t - 1, kRates8060);
    } else if (fn == 2) {
      getRpRate(slot);
    }
  } else if (saved->featureMap.count(raw(FeatureID::ID_8061))) {
    // For ID_8061, only replies with a nonzero low nibble in byte 3 are treated as function
    // answers. Other reports carry the connection type in byte 4 and a rate index in byte 5.
    if ((r[3] & 0x0F) != 0) {
      if (fn == 1) {
        std::vector<int> list;
        // Bits 0-6 of byte 5 select rates in table order, so 0x0A gives [250, 1000].
        for (int i = 0; i <= 6; ++i)
          if (r[5] & (1 << i)) list.push_back(kRates8061[i]);
        editUI(slot, [&](MouseUI& m) { m.rpRateList = list; });
      } else if (fn == 2) {
        rateInUse(slot, std::min<int>(r[4], 6), kRates8061);
      } else if (fn == 3) {
        getRpRate(slot);
      }
    } else {
      const std::uint8_t type = r[4];
      const int idx = r[5];
      editUI(slot, [&](MouseUI& m) {
        m.connectionType = type;
        // A rate index beyond the table names no rate; the shown position stays.
        if (idx <= 6) {
          int p = positionIn(m.rpRateList, kRates8061[idx]);
          m.rpRateIdx = p < 0 ? 0 : p;
        }
      });
    }
  }
}

}  // namespace nv::devices
