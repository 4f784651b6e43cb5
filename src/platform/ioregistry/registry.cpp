/*
 * Answers registry queries by scanning the machine description's IORegistry array on every call
 * through entryNode, and counts searches per platform home. Only serviceMatchingRegistryId
 * increments the counter; parents and createHIDDevice look entries up as well but are not counted.
 */
#include "platform/ioregistry/registry.h"

#include <atomic>

#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"

namespace nv::platform::ioregistry {

namespace pr = plist_read;

namespace {
struct Counter {
  std::atomic<int> searches{0};
};
PerHome<Counter>& counter() {
  static PerHome<Counter>* c = new PerHome<Counter>();
  return *c;
}

plist_t entryNode(EntryId id) {
  for (plist_t item : pr::elements(Machine::current().node("IORegistry"))) {
    auto v = pr::integer(item, "id");
    // Entries whose id is missing or at most 1 are skipped; with duplicate ids the first in the
    // array wins.
    if (v && *v > 1 && static_cast<EntryId>(*v) == id) return item;
  }
  return nullptr;
}
}  // namespace

std::optional<EntryId> serviceMatchingRegistryId(EntryId id) {
  counter().get()->searches++;
  if (entryNode(id)) return id;
  return std::nullopt;
}

std::vector<EntryId> parents(EntryId service) {
  std::vector<EntryId> out;
  plist_t node = entryNode(service);
  for (plist_t p : pr::elements(pr::item(node, "parents"))) {
    if (plist_get_node_type(p) != PLIST_UINT) continue;
    std::uint64_t v = 0;
    plist_get_uint_val(p, &v);
    // A parent must be an unsigned integer above 1 that names an existing entry; others are
    // dropped and the rest keep their order.
    if (v > 1 && entryNode(v)) out.push_back(v);
  }
  return out;
}

std::optional<HIDDevice> createHIDDevice(EntryId service) {
  plist_t node = entryNode(service);
  if (!node || !pr::boolean(node, "hid").value_or(false)) return std::nullopt;
  return HIDDevice{pr::text(node, "Product"), pr::text(node, "Manufacturer")};
}

namespace control {
int searchCount() { return counter().get()->searches.load(); }
}  // namespace control

}  // namespace nv::platform::ioregistry
