/*
 * Reads a Logitech keyboard's saved record and its device words for the Keys tab cards. Slots map
 * to saved records through savedRecord, and cardSlots keeps only those that list reprogrammable
 * keys. The special-key helpers all edit opt.key, a map from control id to bindings whose mask-0
 * entry is the one a row shows. The backlight helpers read fields out of two packed words by shift
 * and mask and rebuild the words for writing.
 */
#include "ui/keys/logi_cards.h"

#include <algorithm>

#include "vocabulary/vocabulary_tables.h"

namespace nv::ui::keys {

namespace {
// Indexed by bits 16-23 of the options word; brightnessRow checks the index first, so a larger
// state gets no title.
const std::array<const char*, 7> kBrightnessTitles{"Backlight off by SW", "Backlight low batt off", "Auto brightness",
                                                   "Auto backlight off",  "Manual brightness",      "Manual brightness",
                                                   "Brightness"};
constexpr std::uint64_t kEffectMarker = 127;
}  // namespace

const LogiKeyOpt* savedRecord(const devices::LogiKeybUI& slot, const std::vector<LogiKeyOpt>& saved) {
  if (slot.optIndex < 0 || static_cast<std::size_t>(slot.optIndex) >= saved.size()) return nullptr;
  return &saved[static_cast<std::size_t>(slot.optIndex)];
}

std::vector<int> cardSlots(const std::array<devices::LogiKeybUI, 4>& slots, const std::vector<LogiKeyOpt>& saved) {
  std::vector<int> out;
  for (int i = 0; i < 4; ++i) {
    const auto& s = slots[static_cast<std::size_t>(i)];
    if (!s.valid) continue;
    const auto* opt = savedRecord(s, saved);
    if (opt && !opt->id1b04List.empty()) out.push_back(i);
  }
  return out;
}

std::vector<std::uint16_t> freeControlIds(const LogiKeyOpt& opt) {
  std::vector<std::uint16_t> out;
  for (const auto& [cid, _] : opt.id1b04List)
    if (!opt.key.count(cid)) out.push_back(cid);
  return out;
}

// An empty opt.key keeps the button enabled even when id1b04List is empty too; addSpecialKeyRow
// then adds nothing.
bool addSpecialKeyEnabled(const LogiKeyOpt& opt) { return opt.key.empty() || !freeControlIds(opt).empty(); }

std::optional<std::uint16_t> addSpecialKeyRow(LogiKeyOpt& opt) {
  const auto ids = freeControlIds(opt);
  if (ids.empty()) return std::nullopt;
  // The new entry holds one binding, under mask 0, so specialKeyBinding finds it at once.
  opt.key[ids.front()] = settings::ModKeyBindings{{0, settings::defaultBindAction()}};
  return ids.front();
}

bool controlIdFlagged(const LogiKeyOpt& opt, std::uint16_t cid) {
  auto it = opt.id1b04List.find(cid);
  return it != opt.id1b04List.end() && (it->second & 0x04) != 0;
}

void moveSpecialKey(LogiKeyOpt& opt, std::uint16_t oldCid, std::uint16_t newCid) {
  // Without this return, copying onto newCid and then erasing oldCid would delete the very entry
  // being moved.
  if (oldCid == newCid) return;
  auto it = opt.key.find(oldCid);
  if (it == opt.key.end()) {
    opt.key.erase(newCid);
    return;
  }
  opt.key[newCid] = it->second;
  opt.key.erase(oldCid);
}

void deleteSpecialKey(LogiKeyOpt& opt, std::uint16_t cid) { opt.key.erase(cid); }

std::optional<settings::BindAction> specialKeyBinding(const LogiKeyOpt& opt, std::uint16_t cid) {
  auto it = opt.key.find(cid);
  if (it == opt.key.end()) return std::nullopt;
  auto m = it->second.find(0);
  if (m == it->second.end()) return std::nullopt;
  return m->second;
}

settings::BindAction* specialKeyBindingPtr(LogiKeyOpt& opt, std::uint16_t cid) {
  auto it = opt.key.find(cid);
  if (it == opt.key.end()) return nullptr;
  auto m = it->second.find(0);
  return m == it->second.end() ? nullptr : &m->second;
}

// Example: 0x7F0305 switched off gives 0x7F0300; bits 1-7 and everything above bit 23 are dropped
// either way.
std::uint64_t backlightSwitched(std::uint64_t backLight, bool on) { return (backLight & 0xFFFF00) + (on ? 1 : 0); }
bool backlightOn(std::uint64_t backLight) { return (backLight & 1) != 0; }
bool effectMenuShown(std::uint64_t backLight) {
  // Example: 0x7F0001 has bit 0 set and bits 16-23 equal to kEffectMarker, so the menu is shown;
  // 0x7F0000 hides it.
  return backlightOn(backLight) && ((backLight >> 16) & 0xFF) == kEffectMarker;
}

const std::vector<std::pair<std::string, std::int64_t>>& backlightEffectList() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid; stable_sort keeps the source order of entries sharing an id.
  static const auto* list = [] {
    auto* v = new std::vector<std::pair<std::string, std::int64_t>>(actions::backlightEffects().begin(),
                                                                    actions::backlightEffects().end());
    std::stable_sort(v->begin(), v->end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return v;
  }();
  return *list;
}

std::optional<std::string> effectName(std::uint64_t backLightOptions) {
  const auto id = static_cast<std::int64_t>((backLightOptions >> 24) & 0xFF);
  for (const auto& [name, value] : backlightEffectList())
    if (value == id) return name;
  return std::nullopt;
}

std::uint64_t withEffect(std::uint64_t backLightOptions, std::int64_t effectId) {
  // Example: options 0x12345678 with effect 5 gives 0x05345678; only the low byte of effectId is
  // used.
  return ((static_cast<std::uint64_t>(effectId) & 0xFF) << 24) | (backLightOptions & 0xFFFFFF);
}

std::optional<BrightnessRow> brightnessRow(std::uint64_t backLight, std::uint64_t backLightOptions) {
  const int levels = static_cast<int>(backLightOptions & 0xFF);
  // Returning early on zero levels keeps levels - 1 from going negative, which std::clamp below
  // does not allow.
  if (!backlightOn(backLight) || levels == 0) return std::nullopt;
  BrightnessRow row;
  const auto state = (backLightOptions >> 16) & 0xFF;
  if (state < kBrightnessTitles.size()) row.title = kBrightnessTitles[state];
  row.levels = levels;
  // Example: options 0x00020A05 gives 5 levels, state 2 (Auto brightness) and level 10, which is
  // clamped to 4.
  row.level = std::clamp(static_cast<int>((backLightOptions >> 8) & 0xFF), 0, levels - 1);
  return row;
}

FnInversionCalls fnInversionCalls(const settings::FeatureMap& featureMap) {
  return {featureMap.count(devices::raw(devices::FeatureID::ID_40A2)) != 0,
          featureMap.count(devices::raw(devices::FeatureID::ID_40A3)) != 0};
}

}  // namespace nv::ui::keys
