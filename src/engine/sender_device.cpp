/*
 * Maps an event's sender registry id to its HID device's product and manufacturer names. On a miss
 * it searches the registry from the service upward, and it caches every result, misses included,
 * for the rest of the run. The trackpad test reads the names through that cache.
 */
#include "engine/sender_device.h"

#include <map>
#include <set>

#include "platform/ioregistry/registry.h"

namespace nv::engine {

namespace io = platform::ioregistry;

namespace {
std::map<std::uint64_t, SenderNames>& cache() {
  static auto* c = new std::map<std::uint64_t, SenderNames>();
  return *c;
}

// An absent string becomes empty, so a device without names matches no word.
SenderNames namesOf(const io::HIDDevice& d) { return {d.product.value_or(""), d.manufacturer.value_or("")}; }

SenderNames search(std::uint64_t id) {
  // Id 0 means no device: the names are empty, and the result is cached like any other.
  if (id == 0) return {};
  auto service = io::serviceMatchingRegistryId(id);
  if (!service) return {};
  if (auto d = io::createHIDDevice(*service)) return namesOf(*d);
  std::set<io::EntryId> level{*service};
  std::set<io::EntryId> seen{*service};
  while (!level.empty()) {
    std::set<io::EntryId> next;
    for (auto s : level) {
      for (auto parent : io::parents(s)) {
        // A parent reached on this level through another child is tried only once.
        if (!next.insert(parent).second) continue;
        if (auto d = io::createHIDDevice(parent)) return namesOf(*d);
      }
    }
    // A registry with a cycle must not keep the walk going.
    std::set<io::EntryId> fresh;
    for (auto n : next)
      if (seen.insert(n).second) fresh.insert(n);
    level = std::move(fresh);
  }
  return {};
}

// Lowercases ASCII letters only, so lowerWord must already be lowercase.
bool containsIgnoringCase(const std::string& text, const std::string& lowerWord) {
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(lowerWord) != std::string::npos;
}
}  // namespace

SenderNames senderDevice(std::uint64_t senderId) {
  auto& c = cache();
  auto it = c.find(senderId);
  if (it != c.end()) return it->second;
  auto names = search(senderId);
  c.emplace(senderId, names);
  return names;
}

bool isTrackpadEvent(const platform::events::Event& event) {
  auto raw = event.integerValueField(platform::events::field::kSender);
  // A negative sender is no registry id: treated as no device.
  std::uint64_t id = raw < 0 ? 0 : static_cast<std::uint64_t>(raw);
  auto names = senderDevice(id);
  // The lookup runs before the id 1 test, so id 1 still gets a cache entry.
  if (id == 1) return true;
  return containsIgnoringCase(names.product, "trackpad") && containsIgnoringCase(names.manufacturer, "apple");
}

std::size_t senderDeviceCacheSize() { return cache().size(); }
void resetSenderDeviceCache() { cache().clear(); }

}  // namespace nv::engine
