#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/device_options.h"

// The modifier-substitution blocks of the Keys tab as data. Every edit changes a keyboard's record
// as a whole (its three row lists together, its occupied positions recomputed), so a caller writes
// it to the store once and no observer meets the lists at unequal lengths. No Qt.
namespace nv::ui::keys {

using settings::KeySub;

// The first table key that no row uses as its source or as a two-way destination: the add
// button's new row maps it onto itself. False (nothing changed) when every key is taken.
bool addSubstitutionRow(KeySub& sub);

// Row edits; each returns whether the record changed. Positions past the rows change nothing.
bool chooseSubstitutionSource(KeySub& sub, std::size_t idx, std::size_t tablePos);
bool chooseSubstitutionDestination(KeySub& sub, std::size_t idx, std::size_t tablePos);
bool toggleSubstitutionDirection(KeySub& sub, std::size_t idx);
bool deleteSubstitutionRow(KeySub& sub, std::size_t idx);

// A row as the view reads it; none past the rows.
struct SubRow {
  std::uint64_t src = 0;
  std::uint64_t dst = 0;
  bool bidir = false;
};
std::optional<SubRow> substitutionRow(const KeySub& sub, std::size_t idx);
std::size_t substitutionRowCount(const KeySub& sub);

// The table name of a usage, or "0x%02X" of its low 16 bits.
std::string substitutionKeyLabel(std::uint64_t usage);

// Outline colours of a row's boxes.
enum class BoxColor { primary, dim };
struct HeldUsage {
  std::uint64_t usage = 0;
  settings::DeviceName name;
};
BoxColor modKeyRowColor(const KeySub& sub, std::size_t idx, bool source, const std::vector<HeldUsage>& held);

// Disabled rules of the two choosers and of the direction button.
bool sourceEntryDisabled(const KeySub& sub, std::size_t idx, std::size_t tablePos);
bool destinationEntryDisabled(const KeySub& sub, std::size_t idx, std::size_t tablePos);
bool directionDisabled(const KeySub& sub, std::size_t idx);

}  // namespace nv::ui::keys
