#include "platform/hid/event_system.h"

#include <memory>

#include "platform/machine/machine.h"

namespace nv::platform::hid {

namespace {
std::unique_ptr<EventSystem> gShared;

std::optional<PropertyValue> fromNode(plist_t n) {
  switch (plist_get_node_type(n)) {
    case PLIST_STRING: {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(n, &len);
      return std::string(p, len);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(n, &u);
      return static_cast<std::int64_t>(u);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(n, &d);
      return d;
    }
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(n, &b);
      return static_cast<std::int64_t>(b);
    }
    default: return std::nullopt;
  }
}
}  // namespace

EventSystem::EventSystem() {
  plist_t list = Machine::current().node("PointerServices");
  if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
    addService({{"Product", std::string("Built-in Mouse")},
                {"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")},
                {"HIDMouseAcceleration", std::int64_t{45056}},
                {"HIDPointerResolution", std::int64_t{26214400}}});
    return;
  }
  for (std::uint32_t i = 0; i < plist_array_get_size(list); ++i) {
    plist_t d = plist_array_get_item(list, i);
    if (plist_get_node_type(d) != PLIST_DICT) continue;
    std::map<std::string, PropertyValue> props;
    plist::forEachEntry(d, [&](const std::string& key, plist_t val) {
      if (auto v = fromNode(val)) props[key] = *v;
      return true;
    });
    addService(std::move(props));
  }
}

EventSystem& EventSystem::shared() {
  if (!gShared) gShared.reset(new EventSystem());
  return *gShared;
}

void EventSystem::reset() { gShared.reset(); }

std::vector<ServiceId> EventSystem::services() const {
  std::vector<ServiceId> out;
  for (auto& [id, p] : services_) out.push_back(id);
  return out;
}

std::optional<PropertyValue> EventSystem::property(ServiceId s, const std::string& key) const {
  auto it = services_.find(s);
  if (it == services_.end()) return std::nullopt;
  auto p = it->second.find(key);
  if (p == it->second.end()) return std::nullopt;
  return p->second;
}

void EventSystem::setProperty(ServiceId s, const std::string& key, PropertyValue value) {
  auto it = services_.find(s);
  if (it == services_.end()) return;
  it->second[key] = value;
  writes_.push_back({s, key, std::move(value)});
}

ServiceId EventSystem::addService(std::map<std::string, PropertyValue> properties) {
  auto id = next_++;
  services_[id] = std::move(properties);
  return id;
}

void EventSystem::removeService(ServiceId s) { services_.erase(s); }

std::optional<double> asNumber(const std::optional<PropertyValue>& v) {
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

}  // namespace nv::platform::hid
