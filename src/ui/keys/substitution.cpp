/*
 * Edits a keyboard's substitution rows, which are stored as three parallel lists (source usages,
 * destination usages, two-way flags), plus mapItemOccupied, the table positions that
 * settings::updateMapItemOccupied derives from them. A row exists only where all three lists have
 * an entry, so every reader goes through substitutionRowCount and substitutionRow. Each edit
 * checks the same disabled rules the view uses, changes the lists, and then recomputes
 * mapItemOccupied, so the occupancy stays in step with the rows.
 */
#include "ui/keys/substitution.h"

#include <algorithm>
#include <cstdio>

#include "settings/key_table.h"

namespace nv::ui::keys {

namespace {

bool occupied(const KeySub& sub, std::size_t pos) {
  return std::find(sub.mapItemOccupied.begin(), sub.mapItemOccupied.end(), static_cast<std::int64_t>(pos)) !=
         sub.mapItemOccupied.end();
}

// Passing the row count as except skips no row.
bool isSource(const KeySub& sub, std::uint64_t usage, std::size_t except) {
  for (std::size_t i = 0; i < substitutionRowCount(sub); ++i)
    if (i != except && sub.subItemsSrc[i] == usage) return true;
  return false;
}

}  // namespace

std::size_t substitutionRowCount(const KeySub& sub) {
  return std::min({sub.subItemsSrc.size(), sub.subItemsDst.size(), sub.subBidir.size()});
}

std::optional<SubRow> substitutionRow(const KeySub& sub, std::size_t idx) {
  if (idx >= substitutionRowCount(sub)) return std::nullopt;
  return SubRow{sub.subItemsSrc[idx], sub.subItemsDst[idx], static_cast<bool>(sub.subBidir[idx])};
}

bool addSubstitutionRow(KeySub& sub) {
  // Recomputed first so the scan below sees occupancy that matches the current rows.
  settings::updateMapItemOccupied(sub);
  const auto table = settings::subKeyTable();
  for (std::size_t p = 0; p < table.size(); ++p) {
    if (table[p].isSeparator() || occupied(sub, p)) continue;
    // A key another row already remaps is no free key either, also where the table lacks a row's.
    if (isSource(sub, table[p].value(), substitutionRowCount(sub))) continue;
    // Rows of stored data with lists of unequal length are completed to whole rows first.
    const auto n = substitutionRowCount(sub);
    // Resizing to the shortest length drops the unmatched tail entries of the longer lists.
    sub.subItemsSrc.resize(n);
    sub.subItemsDst.resize(n);
    sub.subBidir.resize(n);
    // The new row maps the key onto itself and starts one-way.
    sub.subItemsDst.push_back(table[p].value());
    sub.subBidir.push_back(false);
    sub.subItemsSrc.push_back(table[p].value());
    settings::updateMapItemOccupied(sub);
    return true;
  }
  return false;
}

bool chooseSubstitutionSource(KeySub& sub, std::size_t idx, std::size_t tablePos) {
  const auto row = substitutionRow(sub, idx);
  const auto table = settings::subKeyTable();
  if (!row || tablePos >= table.size() || table[tablePos].isSeparator()) return false;
  const auto usage = table[tablePos].value();
  if (usage == row->src || sourceEntryDisabled(sub, idx, tablePos)) return false;
  sub.subItemsSrc[idx] = usage;
  settings::updateMapItemOccupied(sub);
  return true;
}

bool chooseSubstitutionDestination(KeySub& sub, std::size_t idx, std::size_t tablePos) {
  const auto row = substitutionRow(sub, idx);
  const auto table = settings::subKeyTable();
  if (!row || tablePos >= table.size() || table[tablePos].isSeparator()) return false;
  const auto usage = table[tablePos].value();
  if (usage == row->dst || destinationEntryDisabled(sub, idx, tablePos)) return false;
  sub.subItemsDst[idx] = usage;
  settings::updateMapItemOccupied(sub);
  return true;
}

bool toggleSubstitutionDirection(KeySub& sub, std::size_t idx) {
  // The button's rule holds here too: a key onto itself, or onto a key another row already takes.
  if (directionDisabled(sub, idx)) return false;
  // directionDisabled also rejects an idx past the rows, so this index is in range.
  sub.subBidir[idx] = !sub.subBidir[idx];
  settings::updateMapItemOccupied(sub);
  return true;
}

bool deleteSubstitutionRow(KeySub& sub, std::size_t idx) {
  // Bounded by the source list alone; the other two lists are erased only where they are long
  // enough, so unequal stored lengths never index out of range.
  if (idx >= sub.subItemsSrc.size()) return false;
  sub.subItemsSrc.erase(sub.subItemsSrc.begin() + static_cast<std::ptrdiff_t>(idx));
  if (idx < sub.subItemsDst.size()) sub.subItemsDst.erase(sub.subItemsDst.begin() + static_cast<std::ptrdiff_t>(idx));
  if (idx < sub.subBidir.size()) sub.subBidir.erase(sub.subBidir.begin() + static_cast<std::ptrdiff_t>(idx));
  settings::updateMapItemOccupied(sub);
  return true;
}

std::string substitutionKeyLabel(std::uint64_t usage) {
  if (auto p = settings::subKeyPosition(usage)) return settings::subKeyTable()[*p].label;
  char buf[16];
  // Example: usage 0x700E0 outside the table prints its low 16 bits as 0xE0, while 0x1234 prints
  // as 0x1234, since %02X only sets a minimum width.
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(usage & 0xFFFF));
  return buf;
}

BoxColor modKeyRowColor(const KeySub& sub, std::size_t idx, bool source, const std::vector<HeldUsage>& held) {
  const auto row = substitutionRow(sub, idx);
  if (!row) return BoxColor::dim;
  auto isHeld = [&](std::uint64_t u) {
    return std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.usage == u && h.name == sub.name; });
  };
  // A row that maps a key onto itself lights only while that key is held on this device.
  if (row->src == row->dst) return isHeld(row->src) ? BoxColor::primary : BoxColor::dim;
  // The source box dims when a two-way row's destination is held; the destination box dims when
  // its source is held.
  if (source) return row->bidir && isHeld(row->dst) ? BoxColor::dim : BoxColor::primary;
  return isHeld(row->src) ? BoxColor::dim : BoxColor::primary;
}

bool sourceEntryDisabled(const KeySub& sub, std::size_t idx, std::size_t tablePos) {
  const auto row = substitutionRow(sub, idx);
  const auto table = settings::subKeyTable();
  if (!row || tablePos >= table.size()) return true;
  const auto usage = table[tablePos].value();
  // The row's current source stays selectable even though this very row occupies it.
  if (usage == row->src) return false;
  return occupied(sub, tablePos) || isSource(sub, usage, idx);
}

bool destinationEntryDisabled(const KeySub& sub, std::size_t idx, std::size_t tablePos) {
  const auto row = substitutionRow(sub, idx);
  const auto table = settings::subKeyTable();
  if (!row || tablePos >= table.size()) return true;
  // Only two-way rows restrict destinations: occupied positions are disabled, except the row's
  // current destination.
  return row->bidir && occupied(sub, tablePos) && table[tablePos].value() != row->dst;
}

bool directionDisabled(const KeySub& sub, std::size_t idx) {
  const auto row = substitutionRow(sub, idx);
  if (!row || row->src == row->dst) return true;
  // Turning two-way off is always allowed; turning it on is blocked while any occupied position
  // holds this row's destination.
  if (row->bidir) return false;
  for (auto q : sub.mapItemOccupied)
    if (const auto* e = settings::subKeyAt(q); e && e->value() == row->dst) return true;
  return false;
}

}  // namespace nv::ui::keys
