/*
 * Turns the Scroll tab's rows into reads and writes on one entry of an Apps store. Reads go
 * through scl, which falls back to a fresh entry, so a missing id still shows values. Writes go
 * through editScl, one modify call per write, and change nothing when editableEntry finds no
 * entry. The shown* functions clamp stored values for display only. The bindings' setters store
 * the value they are given as it is. overriddenRows compares an entry with the global one, and the
 * modifier handlers keep a mask on at most one chooser by clearing the other two.
 */
#include "ui/scroll/scroll_rows.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace nv::ui::scroll {

namespace {

const OptScl& scl(const Apps& apps, const std::string& id) { return settings::entryOrFresh(apps.a.get(), id).scl; }

template <class F>
void editScl(Apps& apps, const std::string& id, F&& f) {
  // A single modify per write; f runs only on an entry editableEntry hands out.
  apps.a.modify([&](AppMap& m) {
    if (auto* e = editableEntry(m, id)) f(e->scl);
  });
}

// A double range-checked before it becomes a whole number: NaN gives low.
std::int64_t clampedTrunc(double v, std::int64_t low, std::int64_t high) {
  // Clamping before trunc keeps the cast in range: 1e30 with high 60 gives 60, and a NaN, which
  // clamp would pass through, is turned away first.
  if (std::isnan(v)) return low;
  return static_cast<std::int64_t>(std::trunc(std::clamp(v, static_cast<double>(low), static_cast<double>(high))));
}

template <class T>
std::optional<T> element(const std::vector<T>& v, std::size_t i) {
  if (i < v.size()) return v[i];
  return std::nullopt;
}

// A list shorter than two elements gets the fresh entry's elements before an element is written.
template <class T>
void fillPair(std::vector<T>& v, const std::vector<T>& fresh) {
  while (v.size() < 2) v.push_back(fresh[v.size()]);
}

}  // namespace

AnApp* editableEntry(AppMap& apps, const std::string& id) {
  if (auto it = apps.find(id); it != apps.end()) return &it->second;
  // A stored map may lack the global entry; it reads as a fresh one, and a write stores it.
  if (id.empty()) return &apps[id];
  return nullptr;
}

std::size_t selectedElement(const OptScl& o) { return o.smoothEn ? 1 : 0; }

std::int64_t accToSlider(double acc) {
  // The negated test also catches a NaN, which gives 0 like a negative value.
  if (!(acc >= 0)) return 0;
  // Example: acc 0.5 gives sqrt(0.25) × 60 = 30, and sliderToAcc(30) = 0.5 × 0.5 × 2 = 0.5. An acc
  // above 2 shows as 60.
  return clampedTrunc(std::sqrt(acc * 0.5) * 60, 0, 60);
}

double sliderToAcc(std::int64_t v) {
  const double x = static_cast<double>(v);
  return (x / 60) * (x / 60) * 2;
}

std::int64_t shownDuration(const OptScl& o) { return std::clamp<std::int64_t>(o.duration, 2, 60); }
std::int64_t brakeHigh(const OptScl& o) { return std::max<std::int64_t>(o.duration, 1); }
// brakeHigh is at least 1, so the clamp bounds stay ordered even when the duration is 0 or
// negative. A duration of 0 shows the brake as 1.
std::int64_t shownBrake(const OptScl& o) { return std::clamp<std::int64_t>(o.brake, 1, brakeHigh(o)); }
bool brakeRowLive(const OptScl& o) { return o.smoothEn && o.duration >= 1; }
std::int64_t shownSpeed(const OptScl& o) {
  // A missing element shows as 1.
  return std::clamp<std::int64_t>(element(o.speed, selectedElement(o)).value_or(1), 1, 50);
}
std::int64_t shownAcc(const OptScl& o) { return accToSlider(element(o.acc, selectedElement(o)).value_or(0.0)); }
std::int64_t shownLpf(const OptScl& o) { return std::clamp<std::int64_t>(o.panelLpf, 0, 5); }
std::int64_t shownHoriSpeed(double h) { return clampedTrunc(h, 1, 50); }
double shownGain(double g) {
  // The negated test sends a NaN and anything at or below 0.1 to 0.1, and an infinity is capped to
  // 10.
  if (!(g > 0.1)) return 0.1;
  return std::min(g, 10.0);
}

Binding<std::int64_t> durationBinding(Apps& apps, const std::string& id) {
  // apps is captured by reference and must outlive the binding, while id is copied.
  return {[&apps, id] { return shownDuration(scl(apps, id)); },
          [&apps, id](std::int64_t v) { editScl(apps, id, [v](OptScl& o) { o.duration = v; }); }};
}

Binding<std::int64_t> brakeBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownBrake(scl(apps, id)); },
          [&apps, id](std::int64_t v) { editScl(apps, id, [v](OptScl& o) { o.brake = v; }); }};
}

Binding<std::int64_t> speedBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownSpeed(scl(apps, id)); },
          [&apps, id](std::int64_t v) {
            editScl(apps, id, [v](OptScl& o) {
              // fillPair takes fresh[v.size()], so the fresh entry's list must hold at least two
              // elements. A one-element list keeps its own element and gains the fresh second one.
              fillPair(o.speed, OptScl{}.speed);
              // The element is chosen from the same entry's smoothEn at write time, the one
              // shownSpeed reads.
              o.speed[selectedElement(o)] = v;
            });
          }};
}

Binding<std::int64_t> accBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownAcc(scl(apps, id)); },
          [&apps, id](std::int64_t v) {
            editScl(apps, id, [v](OptScl& o) {
              fillPair(o.acc, OptScl{}.acc);
              o.acc[selectedElement(o)] = sliderToAcc(v);
            });
          }};
}

Binding<std::int64_t> lpfBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownLpf(scl(apps, id)); },
          [&apps, id](std::int64_t v) { editScl(apps, id, [v](OptScl& o) { o.panelLpf = v; }); }};
}

Binding<std::int64_t> horiSpeedBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownHoriSpeed(scl(apps, id).horiSpeed); },
          [&apps, id](std::int64_t v) {
            editScl(apps, id, [v](OptScl& o) { o.horiSpeed = static_cast<double>(v); });
          }};
}

Binding<double> cmdGainBinding(Apps& apps, const std::string& id) {
  return {[&apps, id] { return shownGain(scl(apps, id).cmdSclGain); },
          [&apps, id](double g) { editScl(apps, id, [g](OptScl& o) { o.cmdSclGain = g; }); }};
}

Binding<bool> sclBoolBinding(Apps& apps, const std::string& id, bool OptScl::*field) {
  // The inner [&] captures field and v by reference, which holds because modify runs the edit
  // before the setter returns.
  return {[&apps, id, field] { return scl(apps, id).*field; },
          [&apps, id, field](bool v) { editScl(apps, id, [&](OptScl& o) { o.*field = v; }); }};
}

Binding<std::uint64_t> sclMaskBinding(Apps& apps, const std::string& id, std::uint64_t OptScl::*field) {
  return {[&apps, id, field] { return scl(apps, id).*field; },
          [&apps, id, field](std::uint64_t v) { editScl(apps, id, [&](OptScl& o) { o.*field = v; }); }};
}

void clampBrakeToDuration(Apps& apps, const std::string& id) {
  // The duration is read before the write. Example: duration 20 turns brake 35 into 20 and brake
  // -3 into 0. With a negative duration the brake becomes that duration.
  const std::int64_t d = scl(apps, id).duration;
  editScl(apps, id, [d](OptScl& o) { o.brake = std::min(std::max<std::int64_t>(o.brake, 0), d); });
}

ScrollRowsOverridden overriddenRows(const AppMap& apps, const std::string& id) {
  ScrollRowsOverridden r;
  // The global entry is never shown as overridden.
  if (id.empty()) return r;
  const OptScl& e = settings::entryOrFresh(apps, id).scl;
  const OptScl& g = settings::entryOrFresh(apps, "").scl;
  r.duration = e.duration != g.duration;
  r.brake = e.brake != g.brake;
  r.lpf = e.panelLpf != g.panelLpf;
  const auto es = element(e.speed, selectedElement(e)), gs = element(g.speed, selectedElement(g));
  // Each side's speed is taken at its own selected element, and a missing element on either side
  // counts as a difference.
  r.speed = !es || !gs || *es != *gs;
  const auto ea = element(e.acc, selectedElement(e)), ga = element(g.acc, selectedElement(g));
  // Written as a negated equality, so a NaN on either side counts as a difference.
  r.acc = !ea || !ga || !(*ea == *ga);
  r.smoothEn = e.smoothEn != g.smoothEn;
  r.vertInvEn = e.vertInvEn != g.vertInvEn;
  r.sclThrough = e.sclThrough != g.sclThrough;
  r.vSclSliderEn = e.vSclSliderEn != g.vSclSliderEn;
  r.horiSpeed = !(e.horiSpeed == g.horiSpeed);
  r.horiInvEn = e.horiInvEn != g.horiInvEn;
  r.hSclSliderEn = e.hSclSliderEn != g.hSclSliderEn;
  r.shiftSclMod = e.shiftSclMod != g.shiftSclMod;
  r.shiftSclInv = e.shiftSclInv != g.shiftSclInv;
  r.ctrlSclMod = e.ctrlSclMod != g.ctrlSclMod;
  r.ctrlSclInv = e.ctrlSclInv != g.ctrlSclInv;
  r.cmdSclMod = e.cmdSclMod != g.cmdSclMod;
  r.cmdSclGain = !(e.cmdSclGain == g.cmdSclGain);
  return r;
}

namespace {
// Clears each of the two other choosers that holds the chosen mask, reading the entry afresh
// before each comparison.
void takeMaskFrom(Apps& apps, const std::string& id, std::uint64_t mask, std::uint64_t OptScl::*first,
                  std::uint64_t OptScl::*second) {
  // Each field is read afresh and cleared in its own write. With mask 0, a chooser already at 0 is
  // written again.
  for (auto field : {first, second})
    if (scl(apps, id).*field == mask) editScl(apps, id, [field](OptScl& o) { o.*field = 0; });
}
}  // namespace

void onShiftModChange(Apps& apps, const std::string& id, std::uint64_t mask) {
  // Shift takes the mask from ctrl and cmd; the next two handlers follow the same pattern.
  takeMaskFrom(apps, id, mask, &OptScl::ctrlSclMod, &OptScl::cmdSclMod);
}
void onCtrlModChange(Apps& apps, const std::string& id, std::uint64_t mask) {
  takeMaskFrom(apps, id, mask, &OptScl::shiftSclMod, &OptScl::cmdSclMod);
}
void onCmdModChange(Apps& apps, const std::string& id, std::uint64_t mask) {
  takeMaskFrom(apps, id, mask, &OptScl::shiftSclMod, &OptScl::ctrlSclMod);
}
bool gainRowShown(const OptScl& o) { return o.cmdSclMod != 0; }

void toggleEntryEnabled(Apps& apps, const std::string& id) {
  apps.a.modify([&](AppMap& m) {
    if (auto* e = editableEntry(m, id)) e->enabled = !e->enabled;
  });
}
void toggleScrollException(Apps& apps, const std::string& id) {
  apps.a.modify([&](AppMap& m) {
    if (auto* e = editableEntry(m, id)) e->sclEn = !e->sclEn;
  });
}
void loadGlobalScroll(Apps& apps, const std::string& id) {
  const OptScl global = scl(apps, "");
  // The global options are copied out before the write. A missing global entry supplies the fresh
  // one, which the write then stores. With id "" the global entry is rewritten with its own
  // values.
  editScl(apps, id, [&](OptScl& o) { o = global; });
}
bool loadGlobalEnabled(const AnApp& e) { return e.enabled && e.sclEn; }
bool scrollSwitchEnabled(const AnApp& e) { return e.enabled; }
std::string scrollSwitchIcon(const AnApp& e) { return e.sclEn ? "lightswitch.on.square" : "lightswitch.off.square"; }

bool smoothOffDimmed(const AnApp& e) { return !e.scl.smoothEn && e.enabled && e.sclEn; }

ScrollCover scrollCover(const AnApp& e) {
  // A disabled entry shows the Disabled cover even when its own scroll options are off.
  if (!e.enabled) return ScrollCover::Disabled;
  if (!e.sclEn) return ScrollCover::UsingGlobal;
  return ScrollCover::None;
}

const char* scrollCoverKey(ScrollCover c) {
  switch (c) {
    case ScrollCover::Disabled: return "Exception tab disabled";
    case ScrollCover::UsingGlobal: return "Exception tab scroll using global";
    case ScrollCover::None: break;
  }
  return "";
}

// Half of the height above 65, limited to 0...100: h 165 gives 50, h 400 gives 100, and h below 65
// gives 0.
double coverSpacer(double h) { return std::clamp((h - 65) * 0.5, 0.0, 100.0); }

}  // namespace nv::ui::scroll
