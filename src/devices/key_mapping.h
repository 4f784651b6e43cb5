#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "settings/device_options.h"

// Modifier-key substitution: the "UserKeyMapping" value of a keyboard's substitution rows.
namespace nv::devices {

// (source, destination) key codes, usage page << 32 | usage, in the property's order.
using KeyMapping = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Row by row: nothing for a row whose two keys are equal; source to destination; and, for a
// bidirectional row, destination to source right after. Rows that stored data left incomplete (no
// destination or direction for the source, or a key code of 0) are skipped, never written as a
// dead key.
KeyMapping keyMappingList(const settings::KeySub& sub);

}  // namespace nv::devices
