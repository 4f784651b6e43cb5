/*
 * Turns stored key-substitution entries into the UserKeyMapping property of the keyboard services
 * listed in the key data table, and edits those entries from key presses. keySubMatches ties an
 * entry to a service by name, manufacturer and report-descriptor sum. keyMappingList and
 * keyMappingProperty build the value, and the apply functions write it. assignPressedKey changes
 * one cell and then writes the changed entry to every service it matches.
 */
#include "devices/key_mapping.h"

#include <algorithm>

#include "devices/keyboards.h"
#include "settings/key_table.h"
#include "settings/ui_highlights.h"

namespace nv::devices {

namespace hid = platform::hid;

namespace {
constexpr const char* kUserKeyMapping = "UserKeyMapping";

void writeMapping(ServiceId service, const settings::KeySub& sub) {
  hid::EventSystem::shared().setProperty(service, kUserKeyMapping, keyMappingProperty(keyMappingList(sub)));
}

// Returns the first match, so when two entries fit one service only the earlier one is written.
const settings::KeySub* matchingEntry(const std::vector<settings::KeySub>& subs, const std::string& name,
                                      ServiceId service) {
  const auto manufacturer = serviceManufacturer(service);
  const auto sum = reportDescriptorSum(service);
  for (const auto& sub : subs)
    if (keySubMatches(sub, name, manufacturer, sum)) return &sub;
  return nullptr;
}
}  // namespace

KeyMapping keyMappingList(const settings::KeySub& sub) {
  KeyMapping out;
  // Stops at the first row with no destination or direction stored. Example: rows (A→B,
  // bidirectional) and (C→C) give [(A,B), (B,A)]; the second row maps a key to itself and is
  // skipped.
  for (std::size_t i = 0; i < sub.subItemsSrc.size(); ++i) {
    if (i >= sub.subItemsDst.size() || i >= sub.subBidir.size()) break;
    const auto src = sub.subItemsSrc[i], dst = sub.subItemsDst[i];
    if (src == 0 || dst == 0 || src == dst) continue;
    out.emplace_back(src, dst);
    if (sub.subBidir[i]) out.emplace_back(dst, src);
  }
  return out;
}

hid::KeyMappingDictionaries keyMappingProperty(const KeyMapping& mapping) {
  hid::KeyMappingDictionaries out;
  for (const auto& [src, dst] : mapping)
    out.push_back({{"HIDKeyboardModifierMappingSrc", src}, {"HIDKeyboardModifierMappingDst", dst}});
  return out;
}

bool keySubMatches(const settings::KeySub& sub, const std::string& name, const std::optional<std::string>& manufacturer,
                   std::int64_t reportDescSum) {
  return sub.name == settings::DeviceName{name, manufacturer.value_or("Unknown")} && sub.reportDescSum == reportDescSum;
}

void applyServiceKeyMapping(ServiceId service) {
  const auto entries = sharedKeyData().k.get();
  for (const auto& e : entries) {
    if (e.service != service) continue;
    if (const auto* sub = matchingEntry(settings::sharedKeySubOpt().keySub.get(), e.name, service))
      writeMapping(service, *sub);
  }
}

void applyKeyMapping(const settings::KeySub& sub) {
  const auto entries = sharedKeyData().k.get();
  for (const auto& e : entries) {
    if (keySubMatches(sub, e.name, serviceManufacturer(e.service), reportDescriptorSum(e.service))) writeMapping(e.service, sub);
  }
}

void assignPressedKey(std::uint64_t code, const std::string& name, const std::string& vendor) {
  auto& store = settings::sharedKeySubOpt();
  auto& hl = settings::sharedPhyKeyHighlighted();
  const auto usage = hl.usage.get();
  if (!usage || !store.subGlobalEn.get()) return;
  if (!(hl.name.get() == settings::DeviceName{name, vendor})) return;
  const auto& subs = store.keySub.get();
  // The entry is the listed keyboard's by name, manufacturer and descriptor sum, as when writing:
  // two keyboards of one name keep apart.
  const auto listed = sharedKeyData().k.get();
  // The highlighted name alone does not choose the entry. The entry must also fit a listed
  // keyboard of the pressed key's name by manufacturer and descriptor sum.
  auto entry = std::find_if(subs.begin(), subs.end(), [&](const auto& s) {
    return s.name == hl.name.get() && std::any_of(listed.begin(), listed.end(), [&](const KeySubData& e) {
             return e.name == name && keySubMatches(s, e.name, serviceManufacturer(e.service), reportDescriptorSum(e.service));
           });
  });
  if (entry == subs.end()) return;
  const auto index = static_cast<std::size_t>(entry - subs.begin());
  // A key that already is a row's source never becomes a second row's: the highlight moves there.
  if (std::find(entry->subItemsSrc.begin(), entry->subItemsSrc.end(), code) != entry->subItemsSrc.end()) {
    hl.usage = code;
    hl.src = false;
    return;
  }
  auto row = std::find(entry->subItemsSrc.begin(), entry->subItemsSrc.end(), *usage);
  if (row == entry->subItemsSrc.end()) return;
  const auto i = static_cast<std::size_t>(row - entry->subItemsSrc.begin());
  // A row that stored data left without a destination is not completed from here.
  if (i >= entry->subItemsDst.size() || i >= entry->subBidir.size()) return;
  const bool source = hl.src.get();
  // The modify returns the edited entry, and that value is what gets written to the services
  // below.
  const auto updated = store.keySub.modify([&](std::vector<settings::KeySub>& all) {
    auto& sub = all[index];
    (source ? sub.subItemsSrc : sub.subItemsDst)[i] = code;
    settings::updateMapItemOccupied(sub);
    return sub;
  });
  // Once a source is set, the highlight moves to the same row's destination, since usage now holds
  // the new source code. Once a destination is set, nothing stays highlighted.
  if (source) {
    hl.usage = code;
    hl.src = false;
  } else {
    hl.usage = std::nullopt;
  }
  applyKeyMapping(updated);
}

void clearKeyMappings() {
  const auto entries = sharedKeyData().k.get();
  for (const auto& e : entries) hid::EventSystem::shared().setProperty(e.service, kUserKeyMapping, hid::KeyMappingDictionaries{});
}

}  // namespace nv::devices
