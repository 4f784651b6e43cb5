#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "settings/device_options.h"

namespace nv::settings {

// One key that modifier substitution offers: a usage in the form of KeySub's items.
struct SubKeyEntry {
  std::uint32_t page = 0;
  std::uint32_t usage = 0;
  const char* label = "";

  constexpr std::uint64_t value() const { return (std::uint64_t{page} << 32) | usage; }
  // Entries with page and usage 0 only separate groups in the lists.
  constexpr bool isSeparator() const { return page == 0 && usage == 0; }
};

inline constexpr std::size_t kSubKeyCount = 123;

// The fixed key table; a position in it is what mapItemOccupied stores.
std::span<const SubKeyEntry, kSubKeyCount> subKeyTable();

// The first position whose usage value equals value.
std::optional<std::size_t> subKeyPosition(std::uint64_t value);
// The entry at a stored position, or none when the position is outside the table.
const SubKeyEntry* subKeyAt(std::int64_t position);

// Recomputes mapItemOccupied from the items: for each item the source's position, then the
// destination's when the item works both ways; keys the table lacks add nothing. Lists of unequal
// length are read only as far as they reach: a missing subBidir element counts as one way, a
// missing destination as a key the table lacks.
void updateMapItemOccupied(KeySub& sub);

}  // namespace nv::settings
