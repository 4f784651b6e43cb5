/*
 * Migrates stored values of the shared per-application store to newer forms.
 * convertModClickBindings finds bindings of the old click actions through kModClickRows. It turns
 * each one into a "Mod Clicks" binding whose hotkeyMod and hotkeyKey carry the row's mask and
 * click kind. requantizeScrollAcceleration rewrites the two scroll acceleration values through
 * quantizeAccelerationGain. Both read the store first and then change it through modify, with one
 * access per changed value.
 */
#include "settings/conversions.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "vocabulary/action_table.h"
#include "settings/apps.h"

namespace nv::settings {

namespace {
struct ModClickRow {
  const char* oldAction;
  std::uint64_t mod;
  std::uint16_t clickKind;
};
constexpr ModClickRow kModClickRows[] = {
    {"Cmd Click", 0x100100, 1},    {"Shift Cmd Click", 0x120100, 1}, {"Shift Click", 0x20100, 1},
    {"Option Click", 0x80100, 1},  {"Middle Click", 0, 3},           {"Right Click", 0, 2},
    {"Left Click", 0, 1},          {"Ctrl Cmd Click", 0x140100, 1},
};

// Each row's old action is looked up by name on every call. Rows whose action the table lacks
// never match.
const ModClickRow* rowFor(std::int64_t actionSel) {
  for (const auto& row : kModClickRows) {
    auto id = actions::actionId(row.oldAction);
    if (id && *id == actionSel) return &row;
  }
  return nullptr;
}

void convert(BindAction& b, std::int64_t modClicks) {
  // Hot-key bindings keep key data in the same fields and are left untouched.
  if (b.isHotkey) return;
  const ModClickRow* row = rowFor(b.actionSel);
  if (!row) return;
  b.actionSel = modClicks;
  b.clickThEn = true;
  b.hotkeyMod = row->mod;
  b.hotkeyKey = row->clickKind;
}
}  // namespace

void convertModClickBindings() {
  auto modClicks = actions::actionId("Mod Clicks");
  if (!modClicks) return;
  // Collect the places first so that each change is one published modification.
  struct BtnPlace {
    std::string app;
    std::uint64_t btn, mod;
    ActGes ges;
    ActDir dir;
  };
  struct KeyPlace {
    std::string app;
    std::uint64_t key, mod;
  };
  std::vector<BtnPlace> btns;
  std::vector<KeyPlace> keys;
  // Places are gathered from the current contents before any modify call, so no iteration runs
  // over a map that is being changed.
  for (const auto& [app, entry] : sharedApps().a.get()) {
    for (const auto& [btn, mods] : entry.btn)
      for (const auto& [mod, gess] : mods)
        for (const auto& [ges, dirs] : gess)
          for (const auto& [dir, b] : dirs)
            if (!b.isHotkey && rowFor(b.actionSel)) btns.push_back({app, btn, mod, ges, dir});
    for (const auto& [key, mods] : entry.key)
      for (const auto& [mod, b] : mods)
        if (!b.isHotkey && rowFor(b.actionSel)) keys.push_back({app, key, mod});
  }
  for (const auto& p : btns)
    sharedApps().a.modify([&](AppMap& m) { convert(m[p.app].btn[p.btn][p.mod][p.ges][p.dir], *modClicks); });
  for (const auto& p : keys)
    sharedApps().a.modify([&](AppMap& m) { convert(m[p.app].key[p.key][p.mod], *modClicks); });
}

void requantizeScrollAcceleration() {
  std::vector<std::string> apps;
  for (const auto& [app, entry] : sharedApps().a.get()) apps.push_back(app);
  for (const auto& app : apps) {
    for (std::size_t i = 0; i < 2; ++i) {
      // Lists always hold two elements after decoding; a shorter one is left as it is.
      if (sharedApps().a.get().at(app).scl.acc.size() <= i) break;
      sharedApps().a.modify([&](AppMap& m) {
        auto& v = m[app].scl.acc[i];
        v = quantizeAccelerationGain(v);
      });
    }
  }
}

double quantizeAccelerationGain(double x) {
  double a = 0.5;
  if (x > 0) {
    // This inverts the older scale 2^((k-10)/5): t = 5*log2(x) + 10, and nearbyint rounds ties to
    // even under the default rounding mode.
    double t = std::log(x) / 0.6931471805599453 * 5 + 10;
    // Infinity has no step; it takes the top one like the largest finite values.
    double k = std::isfinite(t) ? std::nearbyint(t) : 60;
    // Steps are clamped to 0..60. Example: x = 1 gives t = 10, a = 10.5 and the result (10.5/30)^2
    // = 0.1225. A non-positive or NaN x keeps a = 0.5, giving (0.5/30)^2, about 0.000278.
    a = k >= 60 ? 60.5 : std::max(k, 0.0) + 0.5;
  }
  return (a / 30) * (a / 30);
}

}  // namespace nv::settings
