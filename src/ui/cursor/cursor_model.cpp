/*
 * Connects the settings window's pointer section and its mouse and receiver cards to the stored
 * options, the global Apps entry (key "") and the four shared mouse slots. Each binding reads a
 * fresh copy on every get and writes back through the store's modify or through editSlot. The
 * "ended", "changed" and "chosen" handlers then copy the value just edited in a slot into the
 * saved MouseOpt record that the slot's optIndex names. A handler sends the value to the device
 * only when that record's feature map lists the matching feature. Sliders therefore edit the live
 * slot while dragging, and the matching handler saves and sends once when the drag ends. The
 * receiver helpers build titles, labels, the passkey split and the rows of pairing slots from a
 * Dongle.
 */
#include "ui/cursor/cursor_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "devices/feature_requests.h"
#include "devices/receiver.h"
#include "engine/accel_override.h"
#include "platform/bundle/localization.h"
#include "settings/apps.h"
#include "settings/options.h"

namespace nv::ui::cursor {

using devices::FeatureID;
using devices::MouseUI;
using settings::MouseOpt;

// ---- Pointer section ----

void applyPointerOverride() {
  // Only element 1 of the acc and res vectors is used; a vector with fewer than two elements
  // leaves the matching override field as it was.
  const auto c = settings::sharedOptions().optCsr.get();
  auto& st = engine::accelOverride();
  // A negative acceleration means nothing to the pointer services; it keeps the previous value.
  if (c.acc.size() > 1 && c.acc[1] >= 0)
    if (auto a = engine::accelerationProperty(c.acc[1])) st.acc = *a;
  // Unlike acceleration, resolution has no sign check; a value that engine::resolutionProperty
  // turns down also leaves the previous field in place.
  if (c.res.size() > 1)
    if (auto r = engine::resolutionProperty(c.res[1])) st.res = *r;
  // Runs even when neither field changed, so the override in force is pushed again with the
  // current state.
  engine::updateAccelerationOverride();
}

// Turning cursor control on reapplies the stored pointer values; turning it off hands the pointer
// back through engine::restoreAcceleration.
void cursorControlChanged(bool on) {
  if (on)
    applyPointerOverride();
  else
    engine::restoreAcceleration();
}

void updateModifiedResolution() {
  auto& apps = settings::sharedApps().a;
  if (!apps.get().count("")) return;
  // Example: an override resolution of 1600 with cursorGain 0.5 gives 800, which is stored as the
  // global entry's cursorModifiedRes.
  const double gain = apps.get().at("").cursorGain;
  auto res = engine::nearestInteger(static_cast<double>(engine::accelOverride().res) * gain);
  // A gain that gives no usable resolution leaves the plain one in force while the keys are held.
  if (!res || *res <= 0) res = engine::accelOverride().res;
  apps.modify([&](settings::AppMap& m) { m.at("").cursorModifiedRes = *res; });
}

namespace {
// Copies the global entry, or a default-constructed AnApp when the key "" is missing, so readers
// never fail on an absent entry.
settings::AnApp globalEntry() {
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find("");
  return it == apps.end() ? settings::AnApp{} : it->second;
}
}  // namespace

Binding<bool> cursorControlBinding() {
  return {[] { return settings::sharedOptions().optCsr.get().en; },
          [](bool v) { settings::sharedOptions().optCsr.modify([&](settings::OptCsr& c) { c.en = v; }); }};
}

// acc picks the acceleration vector over the resolution vector; low is what the bar shows when
// element 1 is missing, not finite or too large (see pointerSliderValue).
Binding<std::int64_t> pointerBarBinding(bool acc, std::int64_t low) {
  return {[acc, low] {
            const auto& o = settings::sharedOptions().optCsr.get();
            return pointerSliderValue(acc ? o.acc : o.res, 1, low);
          },
          [acc](std::int64_t x) {
            settings::sharedOptions().optCsr.modify([&](settings::OptCsr& o) { setPointerValue(acc ? o.acc : o.res, 1, x); });
          }};
}

// Reads fall back to the default entry's cursorMod, but a write while the global entry is missing
// is dropped.
Binding<std::uint64_t> cursorModBinding() {
  return {[] { return globalEntry().cursorMod; },
          [](std::uint64_t m) {
            settings::sharedApps().a.modify([&](settings::AppMap& a) {
              if (a.count("")) a.at("").cursorMod = m;
            });
          }};
}

// The bar shows the reciprocal of the stored gain and writes through setSpeedFactor, which inverts
// it back.
Binding<double> speedFactorBinding() {
  return {[] { return speedFactor(globalEntry().cursorGain); }, [](double f) { setSpeedFactor(f); }};
}

// The speed factor only matters while a modifier is set for the global entry, so a cursorMod of 0
// disables it.
bool speedFactorEnabled() { return globalEntry().cursorMod != 0; }

Binding<bool> cursorHoldBinding() {
  return {[] { return settings::sharedOptions().cursorHold.get(); },
          [](bool b) { settings::sharedOptions().cursorHold = b; }};
}

double speedFactor(double cursorGain) {
  if (!std::isfinite(cursorGain) || cursorGain <= 0) return std::pow(10.0, -1.4);
  return 1.0 / cursorGain;
}

// Example: factor 4 stores a gain of 0.25. An invalid factor, or a missing global entry, changes
// nothing.
void setSpeedFactor(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  auto& apps = settings::sharedApps().a;
  if (!apps.get().count("")) return;
  apps.modify([&](settings::AppMap& m) { m.at("").cursorGain = 1.0 / factor; });
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Magnitudes beyond 1e15 give low, which
// keeps the cast inside the int64 range.
std::int64_t pointerSliderValue(const std::vector<double>& values, std::size_t index, std::int64_t low) {
  if (index >= values.size() || !std::isfinite(values[index])) return low;
  const double t = std::trunc(values[index]);
  if (t < -1e15 || t > 1e15) return low;
  return static_cast<std::int64_t>(t);
}

void setPointerValue(std::vector<double>& values, std::size_t index, std::int64_t v) {
  // Grows a short vector with zeros, so {5} written at index 1 becomes {5, v} and the earlier
  // entries are kept.
  if (values.size() <= index) values.resize(index + 1, 0.0);
  values[index] = static_cast<double>(v);
}

// ---- Mouse cards ----

bool cardShown(const MouseUI& s, std::size_t savedCount) {
  // A card needs a valid slot whose optIndex falls inside the saved records, plus at least one
  // feature to show. Note that battery 0 counts here, while cardSections shows a battery only
  // above 0.
  if (!s.valid || s.optIndex < 0 || static_cast<std::size_t>(s.optIndex) >= savedCount) return false;
  return s.dpiIndex >= 0 || s.smartShiftSupported || s.hasHiresWheel || s.OnboardProfileValid ||
         s.hasThumbWheel || !s.quirks.empty() || s.battery >= 0 || s.hasPressure || s.hasHaptic;
}

// Returns the shown slot numbers in ascending order; for example, cards at slots 0 and 2 give {0,
// 2}.
std::vector<int> cardSlots(const std::array<MouseUI, 4>& slots, std::size_t savedCount) {
  std::vector<int> out;
  for (int i = 0; i < 4; ++i)
    if (cardShown(slots[static_cast<std::size_t>(i)], savedCount)) out.push_back(i);
  return out;
}

CardSections cardSections(const MouseUI& s) {
  CardSections c;
  c.battery = s.battery > 0;
  c.resolution = s.dpiIndex >= 0;
  c.reportRate = s.rpRateIdx >= 0;
  c.onboardProfile = s.OnboardProfileValid;
  c.extraButtons = !s.quirks.empty();
  // The main wheel bar appears for either wheel feature. Its block and torque appear only with
  // SmartShift, and hiResAlone covers a high-resolution wheel without it.
  c.mainWheelBar = s.smartShiftSupported || s.hasHiresWheel;
  c.mainWheelBlock = s.smartShiftSupported;
  c.torque = s.smartShiftSupported && s.torqueSupported;
  c.hiResAlone = !s.smartShiftSupported && s.hasHiresWheel;
  c.thumbWheel = s.hasThumbWheel;
  c.actionRingBar = s.hasPressure || s.hasHaptic;
  c.pressure = s.hasPressure;
  c.haptic = s.hasHaptic;
  return c;
}

namespace {
// A range is three ints: start, a positive step, and an end not below the start.
bool validRange(const std::vector<int>& r) {
  return r.size() == 3 && r[1] > 0 && r[0] <= r[2];
}

std::optional<int> rangeValue(const std::vector<int>& r, int index) {
  if (!validRange(r) || index < 0) return std::nullopt;
  // Computed in 64 bits so that step * index cannot overflow int. Example: {400, 100, 1600} at
  // index 3 gives 700, while index 13 gives 1700, past the end, so no value.
  const std::int64_t v = std::int64_t{r[0]} + std::int64_t{r[1]} * index;
  if (v > r[2]) return std::nullopt;
  return static_cast<int>(v);
}

template <class T>
std::optional<T> at(const std::vector<T>& list, std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
  return list[static_cast<std::size_t>(index)];
}
}  // namespace

// A list of two or more entries wins over a range. A one-entry list gives no value here; dpiRow
// shows that entry as text instead.
std::optional<int> currentDpi(const MouseUI& s) {
  if (s.dpiList.size() >= 2) return at(s.dpiList, s.dpiIndex);
  if (s.dpiRange.size() == 3) return rangeValue(s.dpiRange, s.dpiIndex);
  return std::nullopt;
}

// Cases are tried in order: one list entry is text, a longer list is a list slider, and no
// three-element range gives a default DpiRow.
DpiRow dpiRow(const MouseUI& s) {
  if (s.dpiList.size() == 1) return {DpiControl::Text, at(s.dpiList, s.dpiIndex)};
  if (s.dpiList.size() >= 2) return {DpiControl::ListSlider, std::nullopt};
  if (s.dpiRange.size() != 3) return {};
  // A step of 0 or below gives no positions to slide over: the value as text.
  if (s.dpiRange[1] <= 0 || (std::int64_t{s.dpiRange[2]} - s.dpiRange[0]) / s.dpiRange[1] == 0) {
    if (s.dpiIndex < 0) return {DpiControl::Text, std::nullopt};
    // Example: {800, 100, 850} has (850 - 800) / 100 = 0 positions, so index 0 shows 800 as text.
    // This value is not checked against the end; only a result outside int's range is dropped.
    const std::int64_t v = std::int64_t{s.dpiRange[0]} + std::int64_t{s.dpiRange[1]} * s.dpiIndex;
    const bool fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    return {DpiControl::Text, fits ? std::optional<int>(static_cast<int>(v)) : std::nullopt};
  }
  return {DpiControl::RangeSlider, std::nullopt};
}

const std::vector<int>& reportRates8060() {
  static const std::vector<int> t{1000, 500, 333, 250, 200, 167, 143, 125};
  return t;
}
const std::vector<int>& reportRates8061() {
  static const std::vector<int> t{125, 250, 500, 1000, 2000, 4000, 8000};
  return t;
}

namespace {
bool hasFeature(const settings::FeatureMap& map, FeatureID f) {
  return map.count(devices::raw(f)) > 0;
}
}  // namespace

// Feature 8060 is checked first, so a map listing both uses the 8060 table. Example: an 8061 mouse
// at 1000 gives position 3. A rate missing from the table gives 0, and a map with neither feature
// gives nullopt.
std::optional<std::int64_t> reportRatePosition(const settings::FeatureMap& featureMap, int rate) {
  const std::vector<int>* table = nullptr;
  if (hasFeature(featureMap, FeatureID::ID_8060))
    table = &reportRates8060();
  else if (hasFeature(featureMap, FeatureID::ID_8061))
    table = &reportRates8061();
  if (!table) return std::nullopt;
  auto it = std::find(table->begin(), table->end(), rate);
  return it == table->end() ? 0 : static_cast<std::int64_t>(it - table->begin());
}

// A device that reports a single rate gets that rate as text rather than a slider.
bool reportRateIsText(const MouseUI& s) {
  return s.rpRateList.size() == 1;
}

std::vector<std::uint16_t> extraButtonIds(const MouseUI& s) {
  std::vector<std::uint16_t> ids;
  for (const auto& [cid, _] : s.quirks) ids.push_back(cid);  // a std::map is ascending already
  return ids;
}

const std::array<std::uint16_t, 4>& pressureLevels() {
  static const std::array<std::uint16_t, 4> levels{4261, 5326, 6391, 7084};
  return levels;
}
// Example: 5326 gives position 1, and a value missing from the table gives 0. pressureForPosition
// clamps, so position 7 gives the last level.
std::int64_t pressurePosition(std::uint16_t pressure) {
  const auto& l = pressureLevels();
  auto it = std::find(l.begin(), l.end(), pressure);
  return it == l.end() ? 0 : it - l.begin();
}
std::uint16_t pressureForPosition(std::int64_t position) {
  return pressureLevels()[static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, 3))];
}
std::int64_t hapticStrength(const std::vector<std::uint16_t>& haptic) {
  // Integer division by 10, so a first entry of 75 gives 7; an empty list gives 0.
  return haptic.empty() ? 0 : haptic[0] / 10;
}

settings::TWUsage thumbWheelOptionUse(int option) {
  using settings::TWUsage;
  // Options 1 to 3 pick a usage; any other option, 0 included, picks Zoom.
  switch (option) {
    case 1:
      return TWUsage::Button;
    case 2:
      return TWUsage::HScroll;
    case 3:
      return TWUsage::VScroll;
    default:
      return TWUsage::Zoom;
  }
}

MouseUI slotAt(int slot) {
  // A slot outside 0...3 gives a default-constructed MouseUI; any other slot gives a copy of that
  // slot's state.
  if (slot < 0 || slot >= 4) return {};
  return devices::sharedMiceUI().m.get()[static_cast<std::size_t>(slot)];
}

namespace {
Binding<std::int64_t> slotInt(int slot, std::function<std::int64_t(const MouseUI&)> get,
                              std::function<void(MouseUI&, std::int64_t)> set) {
  // Every get takes a fresh slot copy, and every set goes through editSlot, so the binding follows
  // whatever the slot holds at call time.
  return {[slot, get] { return get(slotAt(slot)); },
          [slot, set](std::int64_t v) { editSlot(slot, [&](MouseUI& m) { set(m, v); }); }};
}
}  // namespace

Binding<bool> slotFlagBinding(int slot, bool MouseUI::*field) {
  return {[slot, field] { return slotAt(slot).*field; },
          [slot, field](bool v) { editSlot(slot, [&](MouseUI& m) { m.*field = v; }); }};
}

Binding<std::int64_t> dpiIndexBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return std::int64_t{s.dpiIndex}; },
                 [](MouseUI& s, std::int64_t x) { s.dpiIndex = static_cast<int>(x); });
}

Binding<std::int64_t> reportRateIndexBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return std::int64_t{s.rpRateIdx}; },
                 [](MouseUI& s, std::int64_t x) { s.rpRateIdx = static_cast<int>(x); });
}

// A cid missing from quirks reads as off; writing inserts it.
Binding<bool> quirkBinding(int slot, std::uint16_t cid) {
  return {[slot, cid] {
            const auto q = slotAt(slot).quirks;
            auto it = q.find(cid);
            return it != q.end() && it->second;
          },
          [slot, cid](bool b) { editSlot(slot, [&](MouseUI& s) { s.quirks[cid] = b; }); }};
}

Binding<std::int64_t> disengageBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return std::int64_t{s.disengagePoint}; },
                 [](MouseUI& s, std::int64_t x) {
                   // Clamped before narrowing: 60 is stored as 50, and 1 as 4.
                   s.disengagePoint = static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 4, 50));
                 });
}

Binding<std::int64_t> torqueBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return std::int64_t{s.torque}; },
                 [](MouseUI& s, std::int64_t x) { s.torque = static_cast<std::uint8_t>(x & 0xFF); });
}

Binding<bool> thumbWheelOptionBinding(int slot, settings::TWUsage use) {
  // The written bool is ignored, so any write selects use. Each option's binding reads true only
  // while use is the current usage.
  return {[slot, use] { return slotAt(slot).twUsage == use; },
          [slot, use](bool) { editSlot(slot, [&](MouseUI& s) { s.twUsage = use; }); }};
}

Binding<double> thumbWheelGainBinding(int slot) {
  return {[slot] {
            const auto s = slotAt(slot);
            auto it = s.twSpeed.find(s.twUsage);
            // Speed is kept per usage and defaults to 1.0; a write keys on the usage current at
            // write time.
            return it == s.twSpeed.end() ? 1.0 : it->second;
          },
          [slot](double x) { editSlot(slot, [&](MouseUI& s) { s.twSpeed[s.twUsage] = x; }); }};
}

Binding<bool> thumbWheelDirectionBinding(int slot) {
  return {[slot] {
            const auto s = slotAt(slot);
            auto it = s.twDirInv.find(s.twUsage);
            // A usage with no entry reads as not inverted.
            return it != s.twDirInv.end() && it->second;
          },
          [slot](bool b) { editSlot(slot, [&](MouseUI& s) { s.twDirInv[s.twUsage] = b; }); }};
}

Binding<std::int64_t> pressureBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return pressurePosition(s.pressure); },
                 [](MouseUI& s, std::int64_t x) { s.pressure = pressureForPosition(x); });
}

Binding<std::int64_t> hapticStrengthBinding(int slot) {
  return slotInt(slot, [](const MouseUI& s) { return hapticStrength(s.haptic); },
                 [](MouseUI& s, std::int64_t x) {
                   // An empty haptic vector first gets four zeros. Strength is clamped to 1...10
                   // and stored times ten, so 0 stores 10 and 12 stores 100.
                   if (s.haptic.empty()) s.haptic.resize(4, 0);
                   s.haptic[0] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(x, 1, 10) * 10);
                 });
}

Binding<bool> patternEnBinding(int slot, std::size_t k) {
  return {[slot, k] {
            const auto s = slotAt(slot);
            return k < s.patternEn.size() && s.patternEn[k];
          },
          [slot, k](bool b) {
            editSlot(slot, [&](MouseUI& s) {
              // Grows to at least four entries: k = 1 on an empty vector gives four falses, while
              // k = 5 gives six.
              if (s.patternEn.size() <= k) s.patternEn.resize(std::max<std::size_t>(4, k + 1), false);
              s.patternEn[k] = b;
            });
          }};
}

Binding<std::int64_t> patternBinding(int slot, std::size_t k) {
  return slotInt(slot, [k](const MouseUI& s) { return k < s.pattern.size() ? std::int64_t{s.pattern[k]} : 0; },
                 [k](MouseUI& s, std::int64_t x) {
                   if (s.pattern.size() <= k) s.pattern.resize(std::max<std::size_t>(4, k + 1), 0);
                   // Like patternBinding's enable flags, but the values are clamped to 0...14
                   // before narrowing.
                   s.pattern[k] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 0, 14));
                 });
}

namespace {
// The slot and its saved record's index, when both exist.
struct Ctx {
  MouseUI slot;
  std::size_t opt = 0;
};
// Takes a snapshot of the slot and requires its optIndex to fall inside the saved mouse records;
// handlers use this snapshot, not a later read.
std::optional<Ctx> context(int slot) {
  if (slot < 0 || slot >= 4) return std::nullopt;
  Ctx c{slotAt(slot), 0};
  const auto count = settings::sharedMiceOpt().m.get().size();
  if (c.slot.optIndex < 0 || static_cast<std::size_t>(c.slot.optIndex) >= count) return std::nullopt;
  c.opt = static_cast<std::size_t>(c.slot.optIndex);
  return c;
}
template <class F>
void editSaved(const Ctx& c, F&& change) {
  // The index is checked again against the list being modified, so a list that now has fewer
  // records skips the change.
  settings::sharedMiceOpt().m.modify([&](std::vector<MouseOpt>& m) {
    if (c.opt < m.size()) change(m[c.opt]);
  });
}
bool mouseHas(const Ctx& c, FeatureID f) {
  const auto& m = settings::sharedMiceOpt().m.get();
  // Features are looked up in the saved record's featureMap, not in the slot.
  return c.opt < m.size() && hasFeature(m[c.opt].featureMap, f);
}
void sendSmartShift(int slot, const Ctx& c) {
  // Either SmartShift call is made independently, whenever its feature is listed.
  if (mouseHas(c, FeatureID::ID_2110)) devices::setSmartShift(slot);
  if (mouseHas(c, FeatureID::ID_2111)) devices::setSmartShiftTorque(slot);
}
}  // namespace

void dpiSwitchChanged(int slot, bool on, bool byClick) {
  auto c = context(slot);
  if (!c) return;
  // Saved also when the device layer made the change, so the record and the device agree; that
  // change is not sent back.
  editSaved(*c, [&](MouseOpt& o) { o.dpiEn = on; });
  // Only a user click that turns the switch on sends the current resolution; turning it off sends
  // nothing.
  if (!byClick || !on) return;
  if (auto dpi = currentDpi(c->slot)) devices::setDpi(slot, *dpi);
}

void dpiSliderEnded(int slot) {
  if (slot < 0 || slot >= 4) return;
  const MouseUI s = slotAt(slot);
  // The index saved is the one from the snapshot s, so the record and the command sent agree.
  if (auto c = context(slot)) editSaved(*c, [&](MouseOpt& o) { o.dpiIndex = s.dpiIndex; });
  // Without a saved record the resolution is still sent, as the slider shows it.
  if (auto dpi = currentDpi(s)) devices::setDpi(slot, *dpi);
}

void reportRateSliderEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  // The saved rpRate holds the rate's position in the feature table, not the rate itself; for
  // example, 250 on an 8060 mouse saves 3.
  const auto rate = at(c->slot.rpRateList, c->slot.rpRateIdx);
  const auto& m = settings::sharedMiceOpt().m.get();
  if (rate)
    if (auto pos = reportRatePosition(m[c->opt].featureMap, *rate))
      editSaved(*c, [&](MouseOpt& o) { o.rpRate = *pos; });
  // Called even when no rate or position was found.
  devices::setRpRate(slot);
}

void onboardProfileChanged(int slot, bool on, bool byClick) {
  auto c = context(slot);
  if (!c) return;
  // As the resolution switch: the device layer's change is saved, not sent back.
  editSaved(*c, [&](MouseOpt& o) { o.OnboardProfileEn = on; });
  if (!byClick) return;
  devices::setOnboardProfile(slot, on);
  // After the user turns onboard profiles off, the resolution is sent again if dpiEn is set. Any
  // user change then reads the report rate back from the device.
  if (!on) {
    const MouseUI s = slotAt(slot);
    if (s.dpiEn)
      if (auto dpi = currentDpi(s)) devices::setDpi(slot, *dpi);
  }
  devices::getRpRate(slot);
}

void extraButtonChanged(int slot, std::uint16_t cid, bool on, bool byClick) {
  auto c = context(slot);
  if (!byClick || !c) return;
  // The third argument is the opposite of the switch, so a switch turned on sends false.
  devices::divertCid(slot, cid, !on);
  editSaved(*c, [&](MouseOpt& o) { o.quirks[cid] = on; });
}

void hiResWheelChanged(int slot, bool on, bool byClick) {
  auto c = context(slot);
  if (!byClick || !c) return;
  // The record is written before the hi-res factor is recomputed and before the device call, which
  // needs feature 2121.
  editSaved(*c, [&](MouseOpt& o) { o.hiResWheel = on; });
  devices::recomputeHiResFactor();
  if (mouseHas(*c, FeatureID::ID_2121)) devices::setHiResWheel(slot);
}

void ratchetModeChanged(int slot, bool on, bool byClick) {
  auto c = context(slot);
  if (!byClick || !c) return;
  editSaved(*c, [&](MouseOpt& o) { o.ratchetMode = on; });
  sendSmartShift(slot, *c);
}

void disengageSliderEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  // The slot value was already clamped to 4...50 by disengageBinding.
  editSaved(*c, [&](MouseOpt& o) { o.disengagePoint = c->slot.disengagePoint; });
  sendSmartShift(slot, *c);
}

void torqueSliderEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  editSaved(*c, [&](MouseOpt& o) { o.torque = c->slot.torque; });
  if (mouseHas(*c, FeatureID::ID_2111)) devices::setSmartShiftTorque(slot);
}

void thumbWheelOptionChosen(int slot) {
  auto c = context(slot);
  if (!c) return;
  // Only saved; choosing a thumb-wheel usage sends nothing to the device here.
  editSaved(*c, [&](MouseOpt& o) { o.twUsage = c->slot.twUsage; });
}

void thumbWheelGainEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  const auto u = c->slot.twUsage;
  editSaved(*c, [&](MouseOpt& o) {
    // Only the current usage is copied. An entry missing from the slot is erased from the record,
    // so the two match for that usage.
    auto it = c->slot.twSpeed.find(u);
    if (it == c->slot.twSpeed.end())
      o.twSpeed.erase(u);
    else
      o.twSpeed[u] = it->second;
  });
}

void thumbWheelDirectionChanged(int slot) {
  auto c = context(slot);
  if (!c) return;
  const auto u = c->slot.twUsage;
  editSaved(*c, [&](MouseOpt& o) {
    auto it = c->slot.twDirInv.find(u);
    if (it == c->slot.twDirInv.end())
      o.twDirInv.erase(u);
    else
      o.twDirInv[u] = it->second;
  });
}

void pressureSliderEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  editSaved(*c, [&](MouseOpt& o) { o.pressure = c->slot.pressure; });
  // Sent only for a mouse whose record lists feature 19C0.
  if (mouseHas(*c, FeatureID::ID_19C0)) devices::setPressure(slot);
}

void hapticStrengthEnded(int slot) {
  auto c = context(slot);
  if (!c) return;
  editSaved(*c, [&](MouseOpt& o) { o.haptic = c->slot.haptic; });
  if (!mouseHas(*c, FeatureID::ID_19B0)) return;
  devices::setHapticLevel(slot);
  // After the level is set, the first pattern entry, if any, is played as a sample.
  if (auto w = at(c->slot.pattern, 0)) devices::playHaptic(slot, *w);
}

void patternEnableChanged(int slot, int kind, bool on, bool byClick) {
  auto c = context(slot);
  if (!byClick || !c || kind < 0 || kind > 3) return;
  editSaved(*c, [&](MouseOpt& o) {
    // Kinds 0...3 only; a short list is grown to four before the write.
    if (o.patternEn.size() <= static_cast<std::size_t>(kind)) o.patternEn.resize(4, false);
    o.patternEn[static_cast<std::size_t>(kind)] = on;
  });
}

void patternSliderEnded(int slot, int kind) {
  auto c = context(slot);
  if (!c) return;
  auto w = at(c->slot.pattern, kind);
  // A kind with no pattern entry in the slot neither saves nor plays anything.
  if (!w) return;
  editSaved(*c, [&](MouseOpt& o) {
    if (o.pattern.size() <= static_cast<std::size_t>(kind)) o.pattern.resize(4, 0);
    o.pattern[static_cast<std::size_t>(kind)] = *w;
  });
  if (mouseHas(*c, FeatureID::ID_19B0)) devices::playHaptic(slot, *w);
}

// ---- Receiver cards ----

int receiverSlotCount(devices::DongleType type) {
  // Lightspeed receivers have one pairing slot; every other type has six.
  return type == devices::DongleType::Lightspeed ? 1 : 6;
}

const char* receiverTitleKey(devices::DongleType type) {
  // Returns localization keys; any type other than Bolt and Lightspeed gets the Unifying title.
  switch (type) {
    case devices::DongleType::Bolt:
      return "Title bolt Receiver";
    case devices::DongleType::Lightspeed:
      return "Title lightspeed Receiver";
    default:
      return "Title unifying Receiver";
  }
}
const char* receiverHelpKey(devices::DongleType type) {
  return type == devices::DongleType::Bolt ? "Help bolt pairing" : "Help unifying pairing";
}

bool receiverCardEnabled(const devices::Dongle& d) {
  // The card is enabled while pairing is 0 or negative; the pair button also needs a free slot, so
  // a six-slot receiver with six paired is disabled.
  return d.pairing <= 0;
}
bool pairButtonEnabled(const devices::Dongle& d) {
  return d.pairedCount < receiverSlotCount(d.dongleType);
}

std::string pairButtonLabel(const devices::Dongle& d) {
  // A negative pairing shows the plain label; 0 and above append the number, so pairing 30 appends
  // "30".
  if (d.pairing < 0) return platform::bundle::localized("Button pair");
  return platform::bundle::localized("Button pairing") + std::to_string(d.pairing);
}

namespace {
// Byte offset of the n-th character of UTF-8 text (its length past the end).
std::size_t utf8Offset(const std::string& s, std::int64_t n) {
  std::size_t i = 0;
  for (std::int64_t k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}
}  // namespace

std::optional<std::pair<std::string, std::string>> passkeySplit(const devices::Dongle& d) {
  if (!d.passkeyStr) return std::nullopt;
  const std::string& s = *d.passkeyStr;
  // Example: "1234" at position 2 splits into "12" and "34". A negative position counts as 0,
  // which leaves the whole string in the second part.
  const std::size_t cut = utf8Offset(s, std::max(0, d.passkeyPos));
  return std::make_pair(s.substr(0, cut), s.substr(cut));
}

std::vector<ReceiverSlotRow> receiverSlotRows(const devices::Dongle& d) {
  std::vector<ReceiverSlotRow> rows;
  const int n = receiverSlotCount(d.dongleType);
  for (int j = 0; j < n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    rows.push_back(
        {std::to_string(j + 1) + "\t" + d.pairName[k], d.pairing < 0 && d.connected[k], d.paired[k]});
  }
  return rows;
}

}  // namespace nv::ui::cursor
