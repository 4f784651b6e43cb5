/*
 * Implements comparison and hashing of device names, repair of decoded per-device option records,
 * lookup of a device's record in the stored lists, and the three process-wide option stores. Names
 * compare equal through text::equal on product and vendor, order by the bytes of the normalized
 * vendor and product, and hash normalized fields. savedMouseIndex and savedLogiKeyIndex return the
 * index of an existing record, or append a fresh one through the store's modify access.
 */
#include "settings/device_options.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "settings/key_table.h"
#include "settings/shared_instance.h"

namespace nv::settings {

namespace {
// Each slot holds one shared store. The accessors below hand it out by reference or by shared
// pointer, or replace it.
SharedSlot<KeySubOpt> gKeySubOpt;
SharedSlot<LogiKeysOpt> gLogiKeysOpt;
SharedSlot<MiceOpt> gMiceOpt;

// Stored lists that readers index at fixed positions get the new record's elements where short.
template <class T>
void padTo(std::vector<T>& v, const std::vector<T>& fresh) {
  // Only the missing tail is copied; stored elements are kept. Example: a stored list of 2 against
  // a fresh one of 4 gains fresh[2] and fresh[3].
  for (std::size_t i = v.size(); i < fresh.size(); ++i) v.push_back(fresh[i]);
}

template <class List>
std::optional<std::size_t> firstNamed(const List& list, const DeviceName& name) {
  // The first match wins, so a later record with the same name is never found.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return i;
  return std::nullopt;
}
}  // namespace

bool operator==(const DeviceName& a, const DeviceName& b) {
  return text::equal(a.product, b.product) && text::equal(a.vendor, b.vendor);
}

std::weak_ordering operator<=>(const DeviceName& a, const DeviceName& b) {
  // Byte order of canonical UTF-8 is the order of its scalar values.
  std::string x = text::normalized(a.vendor + a.product);
  std::string y = text::normalized(b.vendor + b.product);
  // Both sides compare as the normalized joined vendor and product text, byte by byte.
  int c = x.compare(y);
  if (c < 0) return std::weak_ordering::less;
  if (c > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

void KeySub::checkDecoded() {
  // The three parallel lists are cut to the shortest length, so each index has a source, a
  // destination and a direction flag. The occupancy data is then rebuilt from the result.
  std::size_t n = std::min({subItemsSrc.size(), subItemsDst.size(), subBidir.size()});
  subItemsSrc.resize(n);
  subItemsDst.resize(n);
  subBidir.resize(n);
  updateMapItemOccupied(*this);
}

void dropUnknownFeatures(FeatureMap& map) {
  // Feature keys outside 0..kFeatureCount-1 are erased.
  std::erase_if(map, [](const auto& entry) { return entry.first < 0 || entry.first >= kFeatureCount; });
}

void LogiKeyOpt::checkDecoded() { dropUnknownFeatures(featureMap); }

std::map<TWUsage, bool> MouseOpt::freshTwDirInv() {
  std::map<TWUsage, bool> m;
  for (TWUsage u : kAllTWUsages) m[u] = false;
  return m;
}

std::map<TWUsage, double> MouseOpt::freshTwSpeed() {
  std::map<TWUsage, double> m;
  for (TWUsage u : kAllTWUsages) m[u] = 1.0;
  return m;
}

void MouseOpt::checkDecoded() {
  // A default-constructed record supplies the padding values.
  const MouseOpt fresh;
  padTo(haptic, fresh.haptic);
  padTo(pattern, fresh.pattern);
  padTo(patternEn, fresh.patternEn);
  for (TWUsage u : kAllTWUsages) {
    // try_emplace adds a missing usage without touching a stored value. Only a speed that was
    // already stored goes to repairFinite, with 1.0 as its fallback.
    twDirInv.try_emplace(u, false);
    auto [it, added] = twSpeed.try_emplace(u, 1.0);
    if (!added) repairFinite(it->second, 1.0);
  }
  // The upper end of dpiIndex depends on the mouse's DPI list, known only to the device layer.
  if (dpiIndex < 0) dpiIndex = 0;
  // Sent as rpRate + 1 milliseconds in one byte, or as a small rate index.
  rpRate = std::clamp<std::int64_t>(rpRate, 0, 255);
  dropUnknownFeatures(featureMap);
}

std::optional<std::size_t> findMouseOpt(const std::vector<MouseOpt>& mice, const DeviceName& name) {
  return firstNamed(mice, name);
}

std::optional<std::size_t> findLogiKeyOpt(const std::vector<LogiKeyOpt>& keyboards, const DeviceName& name) {
  return firstNamed(keyboards, name);
}

std::optional<std::size_t> findKeySub(const std::vector<KeySub>& keyboards, const DeviceName& name,
                                      std::int64_t reportDescSum) {
  // A keyboard matches only when both name and reportDescSum agree, so equally named keyboards
  // with different sums keep separate records.
  for (std::size_t i = 0; i < keyboards.size(); ++i)
    if (keyboards[i].name == name && keyboards[i].reportDescSum == reportDescSum) return i;
  return std::nullopt;
}

std::size_t savedMouseIndex(MiceOpt& store, const DeviceName& name) {
  if (auto i = findMouseOpt(store.m.get(), name)) return *i;
  // modify passes back the lambda's result, the index of the record just appended, which starts
  // from the name alone.
  return store.m.modify([&](std::vector<MouseOpt>& m) {
    m.emplace_back(name);
    return m.size() - 1;
  });
}

std::size_t savedLogiKeyIndex(LogiKeysOpt& store, const DeviceName& name) {
  if (auto i = findLogiKeyOpt(store.k.get(), name)) return *i;
  return store.k.modify([&](std::vector<LogiKeyOpt>& k) {
    k.emplace_back(name);
    return k.size() - 1;
  });
}

KeySubOpt& sharedKeySubOpt() { return gKeySubOpt.get(); }
// The shared pointer lets a holder keep the current store alive after a later replace.
std::shared_ptr<KeySubOpt> sharedKeySubOptPointer() { return gKeySubOpt.pointer(); }
void setSharedKeySubOpt(std::shared_ptr<KeySubOpt> store) { gKeySubOpt.replace(std::move(store)); }

LogiKeysOpt& sharedLogiKeysOpt() { return gLogiKeysOpt.get(); }
std::shared_ptr<LogiKeysOpt> sharedLogiKeysOptPointer() { return gLogiKeysOpt.pointer(); }
void setSharedLogiKeysOpt(std::shared_ptr<LogiKeysOpt> store) { gLogiKeysOpt.replace(std::move(store)); }

MiceOpt& sharedMiceOpt() { return gMiceOpt.get(); }
std::shared_ptr<MiceOpt> sharedMiceOptPointer() { return gMiceOpt.pointer(); }
void setSharedMiceOpt(std::shared_ptr<MiceOpt> store) { gMiceOpt.replace(std::move(store)); }

}  // namespace nv::settings

std::size_t std::hash<nv::settings::DeviceName>::operator()(const nv::settings::DeviceName& n) const noexcept {
  // Canonically equal names must hash alike.
  std::size_t h = std::hash<std::string>{}(nv::text::normalized(n.product));
  std::size_t v = std::hash<std::string>{}(nv::text::normalized(n.vendor));
  // Combines the product hash h with the vendor hash v through shifts and xor, so swapping vendor
  // and product usually changes the result.
  return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
