/*
 * Turns the key bindings of the selected entry and of the global entry into the Keys tab's general
 * rows, and builds the text of each row's two halves from key codes, modifier bits and any chord
 * being held. It also keeps the fixed extra-key table behind the action and trigger menus. The
 * marked-entry checks read the same BindAction fields that the apply functions write, so a menu
 * choice marks its own entry. Row ids tag the Url editors by key and mask.
 */
#include "ui/keys/key_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"
#include "settings/binding_descriptions.h"

namespace nv::ui::keys {

namespace {

// These words go into hotkeyMod as they are, and extraKeyMatches compares them exactly, so a row's
// flags must equal what applyExtraKey stores.
constexpr std::uint64_t kFnPad = 0x800100;
constexpr std::uint64_t kArrow = 0xA00100;
constexpr std::uint64_t kPad = 0x200100;
constexpr std::uint64_t kPlain = 0x100;

// Menus list the rows in table order, and the two "-" rows are dividers.
constexpr std::array<ExtraKey, 45> kExtraKeys{{
    {"Help", 0x72, kFnPad},      {"Del", 0x75, kFnPad},       {"Home", 0x73, kFnPad},     {"End", 0x77, kFnPad},
    {"PageUp", 0x74, kFnPad},    {"PageDown", 0x79, kFnPad},  {"BackSpace", 0x33, kPlain}, {"Enter", 0x24, kPlain},
    {"Esc", 0x35, kPlain},       {"→", 0x7C, kArrow},         {"←", 0x7B, kArrow},        {"↓", 0x7D, kArrow},
    {"↑", 0x7E, kArrow},         {"-", 0xFFFF, 0},            {"Num .", 0x41, kPad},      {"Num *", 0x43, kPad},
    {"Num +", 0x45, kPad},       {"Num Clear", 0x47, kArrow}, {"Num /", 0x4B, kPad},      {"Num Enter", 0x4C, kPad},
    {"Num -", 0x4E, kPad},       {"Num =", 0x51, kPad},       {"Num 0", 0x52, kPad},      {"Num 1", 0x53, kPad},
    {"Num 2", 0x54, kPad},       {"Num 3", 0x55, kPad},       {"Num 4", 0x56, kPad},      {"Num 5", 0x57, kPad},
    {"Num 6", 0x58, kPad},       {"Num 7", 0x59, kPad},       {"Num 8", 0x5B, kPad},      {"Num 9", 0x5C, kPad},
    {"-", 0xFFFF, 0},            {"F9", 0x65, kFnPad},        {"F10", 0x6D, kFnPad},      {"F11", 0x67, kFnPad},
    {"F12", 0x6F, kFnPad},       {"F13", 0x69, kFnPad},       {"F14", 0x6B, kFnPad},      {"F15", 0x71, kFnPad},
    {"F16", 0x6A, kFnPad},       {"F17", 0x40, kFnPad},       {"F18", 0x4F, kFnPad},      {"F19", 0x50, kFnPad},
    {"F20", 0x5A, kFnPad},
}};

// The trigger list is the extra-key list without the arrow keys.
const std::vector<ExtraKey>& triggerKeys() {
  // The list is built once, on the first call, and kept for the program's life, so the span that
  // triggerKeyMenu returns stays valid. Of the kArrow rows only Num Clear (0x47) is kept, so 45
  // rows less the four arrows gives 41.
  static const auto* list = [] {
    auto* v = new std::vector<ExtraKey>();
    for (const auto& e : kExtraKeys)
      if (e.flags != kArrow || e.code == 0x47) v->push_back(e);
    return v;
  }();
  return *list;
}

// This is true only for a binding that is not a shortcut and whose action is the one looked up by
// name; an empty optional gives false.
bool isAction(const std::optional<BindAction>& b, const char* name) {
  return b && !b->isHotkey && b->actionSel == *actions::actionId(name);
}

// An action with no flags gets the fields of a value-initialised ActionFlags.
void applyFlags(BindAction& b, actions::ActionId act) {
  const auto f = actions::actionFlagsFor(act).value_or(actions::ActionFlags{});
  b.clickTh = f.clickTh;
  b.clickThEn = f.clickThEn;
  b.multiShot = f.multiShot;
}

}  // namespace

// The keys and masks are merged into ordered sets, so the rows come by key and then by mask, each
// pair once. A pair the entry binds is its own row: primary when the global entry binds it
// equally, and override otherwise, which includes a pair the global entry lacks. A pair only the
// global entry binds is inherited, with no appid and no delete. For the global entry, own and glob
// are the same map, so every row is its own and primary.
std::vector<GeneralKeyRow> generalKeyRows(const settings::AppMap& apps, const std::string& id) {
  std::vector<GeneralKeyRow> rows;
  auto s = apps.find(id);
  auto g = apps.find("");
  if (s == apps.end() || g == apps.end()) return rows;
  const auto& own = s->second.key;
  const auto& glob = g->second.key;
  std::set<std::uint64_t> keys;
  for (const auto& [k, _] : own) keys.insert(k);
  for (const auto& [k, _] : glob) keys.insert(k);
  for (auto k : keys) {
    std::set<std::uint64_t> mods;
    auto ok = own.find(k);
    auto gk = glob.find(k);
    if (ok != own.end())
      for (const auto& [m, _] : ok->second) mods.insert(m);
    if (gk != glob.end())
      for (const auto& [m, _] : gk->second) mods.insert(m);
    for (auto m : mods) {
      const BindAction* mine = ok != own.end() && ok->second.count(m) ? &ok->second.at(m) : nullptr;
      const BindAction* theirs = gk != glob.end() && gk->second.count(m) ? &gk->second.at(m) : nullptr;
      if (mine) {
        bool same = theirs && settings::bindActionEqual(*mine, *theirs);
        rows.push_back({k, m, true, same ? RowColor::primary : RowColor::override, id, true});
      } else if (theirs) {
        rows.push_back({k, m, false, RowColor::inherited, "", false});
      }
    }
  }
  return rows;
}

// Only the low 32 bits of modByte and the low 16 bits of key reach modifierSymbols and keyName. A
// key above 0xFFFF is printed in hex after the modifiers, so 0x10005 gives "10005".
std::string keyComboText(std::uint64_t modByte, std::uint64_t key) {
  const auto code = static_cast<std::uint16_t>(key);
  std::string text = settings::modifierSymbols(static_cast<std::uint32_t>(modByte & 0xFFFFFFFF), code);
  if (key > 0xFFFF) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(key));
    return text + buf;
  }
  return text + settings::keyName(code);
}

std::string chordText(const HeldChord& chord) {
  // The modifier byte sits in bits 16–23 of the event flags. With no key down (0xFFFF), only the
  // modifier symbols are shown.
  const auto modByte = (chord.raw >> 16) & 0xFF;
  if (chord.key == 0xFFFF) return settings::modifierSymbols(static_cast<std::uint32_t>(modByte), chord.key);
  return keyComboText(modByte, chord.key);
}

HalfLabel keyTriggerLabel(std::uint64_t key, std::uint64_t mod, bool keyHalf, const HeldChord& chord) {
  // While a chord is held, the key half shows it, accented, instead of the stored key. Codes of
  // 0xFFFF and above show no text.
  if (keyHalf && chord.held()) return {chordText(chord), true, false};
  if (key > 0xFFFE) return {"", keyHalf, false};
  return {keyComboText(mod, key), keyHalf, false};
}

HalfLabel keyBindingLabel(const std::string& description, bool actionHalf, const HeldChord& chord) {
  // A chord held in the action half is drawn in the primary colour, not the accent.
  if (actionHalf && chord.held()) return {chordText(chord), false, true};
  return {description, actionHalf, false};
}

Half highlightedHalf(const settings::KeyHilited& h, std::uint64_t key, std::uint64_t mod) {
  // Both key and mask must match; src picks the key half, and otherwise the action half is meant.
  if (!h.key || *h.key != key || h.mod != mod) return Half::none;
  return h.src ? Half::key : Half::action;
}

std::span<const ExtraKey> extraKeyMenu() { return kExtraKeys; }
std::span<const ExtraKey> triggerKeyMenu() { return triggerKeys(); }

bool extraKeyMatches(const ExtraKey& extra, const std::optional<BindAction>& binding) {
  // Because the mask must match exactly, the same code under other modifiers does not mark the
  // entry.
  return binding && binding->hotkeyKey == extra.code && binding->hotkeyMod == extra.flags;
}

bool anyExtraKeyMatches(const std::optional<BindAction>& binding) {
  return std::any_of(kExtraKeys.begin(), kExtraKeys.end(), [&](const auto& e) { return extraKeyMatches(e, binding); });
}

bool plainActionMarked(actions::ActionId act, const std::optional<BindAction>& binding) {
  return binding && !binding->isHotkey && binding->actionSel == act;
}

bool modClicksMarked(const std::optional<BindAction>& binding) { return isAction(binding, "Mod Clicks"); }
// Each level adds one field to the test of the level above, so a marked click also marks its
// combination and the header.
bool modCombinationMarked(std::uint64_t mask, const std::optional<BindAction>& binding) {
  return modClicksMarked(binding) && binding->hotkeyMod == mask;
}
bool modClickMarked(std::uint64_t mask, std::int64_t click, const std::optional<BindAction>& binding) {
  // applyModClick stores the click cut to 16 bits, and it is widened back before the comparison.
  return modCombinationMarked(mask, binding) && static_cast<std::int64_t>(binding->hotkeyKey) == click;
}
bool appLaunchMarked(const std::optional<BindAction>& binding) { return isAction(binding, "App Launch"); }
bool appLaunchEntryMarked(const std::string& appName, const std::optional<BindAction>& binding) {
  return appLaunchMarked(binding) && binding->appName == appName;
}

bool triggerKeyAccent(std::uint16_t code, const settings::KeyHilited& h) {
  // Only a highlight with mask 0 accents an entry, which is the mask chooseRowTrigger gives.
  return h.key && *h.key == code && h.mod == 0;
}
bool triggerKeyTaken(std::uint16_t code, const settings::KeyBindings& map) {
  auto k = map.find(code);
  return k != map.end() && k->second.count(0) != 0;
}

void applyExtraKey(BindAction& b, const ExtraKey& extra) {
  // The binding becomes a shortcut that sends the extra key. Its action is "Do Nothing", but its
  // flags are those of "Extra Keys".
  b.isHotkey = true;
  b.actionSel = *actions::actionId("Do Nothing");
  b.hotkeyKey = extra.code;
  b.hotkeyMod = extra.flags;
  applyFlags(b, *actions::actionId("Extra Keys"));
}

void applyPlainAction(BindAction& b, actions::ActionId act) {
  // The hotkey fields are cleared so that a former shortcut or mod click stops marking its menu
  // entries.
  b.isHotkey = false;
  b.actionSel = act;
  b.hotkeyKey = 0;
  b.hotkeyMod = 0;
  applyFlags(b, act);
}

void applyModClick(BindAction& b, std::uint64_t mask, std::int64_t click) {
  b.isHotkey = false;
  b.actionSel = *actions::actionId("Mod Clicks");
  b.hotkeyMod = mask;
  b.hotkeyKey = static_cast<std::uint16_t>(click);
  // This must run before the forced click-through below, which it would otherwise overwrite.
  applyFlags(b, b.actionSel);
  // Click-through is on for every modifier click, whatever the action's default says.
  b.clickTh = true;
}

void applyAppLaunch(BindAction& b, const std::string& appName) {
  // Only this apply function sets appName; the others keep it, and appLaunchEntryMarked reads it
  // only together with the App Launch action.
  b.appName = appName;
  b.isHotkey = false;
  b.actionSel = *actions::actionId("App Launch");
  b.hotkeyKey = 0;
  b.hotkeyMod = 0;
  applyFlags(b, b.actionSel);
}

std::string generalRowId(std::uint64_t key, std::uint64_t mod) {
  // For example, key 36 with mask 0 gives "key_36_0".
  return "key_" + std::to_string(key) + "_" + std::to_string(mod);
}
std::string quirkRowId(std::uint16_t cid, std::uint64_t mod) {
  return "quirk_" + std::to_string(cid) + "_" + std::to_string(mod);
}

bool showsUrlEditor(const std::optional<BindAction>& binding) { return isAction(binding, "Url"); }

}  // namespace nv::ui::keys
