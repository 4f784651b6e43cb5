#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_tables.h"
#include "settings/device_options.h"

// The Logitech keyboard cards of the Keys tab as data: which slots get a card, the backlight and
// brightness words they show and write, and the edits of a keyboard's special-key bindings. Words
// and indexes come from the keyboard or from stored settings, so every read is checked: a value
// outside a table reads as unknown, an index outside the saved list gives no card. No Qt.
namespace nv::ui::keys {

using settings::LogiKeyOpt;

// The slot indexes that get a card, in order: valid, with a saved record at an index that exists,
// and with reprogrammable keys.
std::vector<int> cardSlots(const std::array<devices::LogiKeybUI, 4>& slots, const std::vector<LogiKeyOpt>& saved);

// The saved record of a slot, when its index is one of the list's.
const LogiKeyOpt* savedRecord(const devices::LogiKeybUI& slot, const std::vector<LogiKeyOpt>& saved);

// The add button: disabled once every reprogrammable key has an entry.
bool addSpecialKeyEnabled(const LogiKeyOpt& opt);
// The first key without an entry gets "Do Nothing" under mask 0; its id, or none when all have one.
std::optional<std::uint16_t> addSpecialKeyRow(LogiKeyOpt& opt);

// The control ids the id menu of a row offers: reprogrammable keys without an entry, ascending.
std::vector<std::uint16_t> freeControlIds(const LogiKeyOpt& opt);
// Whether a control id is shown in green (flag 0x04 of its byte).
bool controlIdFlagged(const LogiKeyOpt& opt, std::uint16_t cid);
// Moves every mask of oldCid to newCid (none: newCid's entry is removed); oldCid goes.
void moveSpecialKey(LogiKeyOpt& opt, std::uint16_t oldCid, std::uint16_t newCid);
void deleteSpecialKey(LogiKeyOpt& opt, std::uint16_t cid);
// The binding a special-key row shows and edits: mask 0 of its control id.
std::optional<settings::BindAction> specialKeyBinding(const LogiKeyOpt& opt, std::uint16_t cid);
settings::BindAction* specialKeyBindingPtr(LogiKeyOpt& opt, std::uint16_t cid);

// The backlight word after the switch: bits 8-23 kept, bit 0 the new state, the rest cleared.
std::uint64_t backlightSwitched(std::uint64_t backLight, bool on);
bool backlightOn(std::uint64_t backLight);
// The effect menu is offered while the light is on and the keyboard marks effects (127).
bool effectMenuShown(std::uint64_t backLight);
// The effects in menu order (ascending id).
const std::vector<std::pair<std::string, std::int64_t>>& backlightEffectList();
// The name of the current effect (bits 24-31), or none when no effect has that id.
std::optional<std::string> effectName(std::uint64_t backLightOptions);
std::uint64_t withEffect(std::uint64_t backLightOptions, std::int64_t effectId);

// The brightness row, shown while the light is on and the keyboard reports levels.
struct BrightnessRow {
  const char* title = nullptr;  // null: a state outside the titles
  int levels = 0;                    // the gauge runs 0 .. levels - 1
  int level = 0;                     // clamped into that range
};
std::optional<BrightnessRow> brightnessRow(std::uint64_t backLight, std::uint64_t backLightOptions);

// Which Fn-inversion reports a click sends, in order.
struct FnInversionCalls {
  bool single = false;     // the Fn-inversion feature
  bool multiHost = false;  // its several-hosts form
};
FnInversionCalls fnInversionCalls(const settings::FeatureMap& featureMap);

}  // namespace nv::ui::keys
