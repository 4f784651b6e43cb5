#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/event_system.h"
#include "settings/device_options.h"

// Modifier-key substitution: a keyboard's substitution rows become the "UserKeyMapping" property
// of its keyboard service, which the HID event system applies. Main thread.
namespace nv::devices {

// (source, destination) key codes, usage page << 32 | usage, in the property's order.
using KeyMapping = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Row by row: nothing for a row whose two keys are equal; source to destination; and, for a
// bidirectional row, destination to source right after. Rows that stored data left incomplete (no
// destination or direction for the source, or a key code of 0) are skipped, never written as a
// dead key.
KeyMapping keyMappingList(const settings::KeySub& sub);
// The property value: one {"HIDKeyboardModifierMappingSrc", "HIDKeyboardModifierMappingDst"}
// dictionary per pair.
platform::hid::KeyMappingDictionaries keyMappingProperty(const KeyMapping& mapping);

// Whether a stored entry is this keyboard: its name, its manufacturer ("Unknown" for a keyboard
// without one, so that such a keyboard finds the one entry made for it) and its descriptor sum.
bool keySubMatches(const settings::KeySub& sub, const std::string& name, const std::optional<std::string>& manufacturer,
                   std::int64_t reportDescSum);

// Writes the matching entry's substitution to every listing of this service; a service without a
// matching entry keeps what it has.
void applyServiceKeyMapping(platform::hid::ServiceId service);
// Writes this entry's substitution to every connected service it matches.
void applyKeyMapping(const settings::KeySub& sub);
// A key pressed on a keyboard while the Keys tab shows fills the highlighted substitution cell.
void assignPressedKey(std::uint64_t code, const std::string& name, const std::string& vendor);
// "UserKeyMapping" := the empty list on the service of every listed keyboard, in list order.
void clearKeyMappings();

}  // namespace nv::devices
