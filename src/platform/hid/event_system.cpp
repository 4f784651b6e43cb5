#include "platform/hid/event_system.h"

#include <memory>

#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"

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
  for (auto& [token, m] : matchingHandlers_) {
    if (!matches(id, m.matching)) continue;
    // The handler is looked up again when the block runs: it may have been removed meanwhile.
    platform::mainLoop().post([token = token, id] {
      if (!gShared) return;
      auto it = gShared->matchingHandlers_.find(token);
      if (it != gShared->matchingHandlers_.end() && gShared->services_.count(id)) it->second.handler(id);
    });
  }
  return id;
}

void EventSystem::removeService(ServiceId s) {
  if (!services_.erase(s)) return;
  for (auto it = removalHandlers_.begin(); it != removalHandlers_.end();) {
    if (it->second.first != s) {
      ++it;
      continue;
    }
    platform::mainLoop().post([handler = std::move(it->second.second), s] { handler(s); });
    it = removalHandlers_.erase(it);
  }
}

std::uint64_t EventSystem::addMatchingHandler(std::map<std::string, std::int64_t> matching, ServiceHandler handler) {
  auto token = nextToken_++;
  matchingHandlers_[token] = {std::move(matching), std::move(handler)};
  return token;
}
void EventSystem::removeMatchingHandler(std::uint64_t token) { matchingHandlers_.erase(token); }

std::uint64_t EventSystem::addRemovalHandler(ServiceId service, ServiceHandler handler) {
  if (!services_.count(service)) return 0;
  auto token = nextToken_++;
  removalHandlers_[token] = {service, std::move(handler)};
  return token;
}
void EventSystem::removeRemovalHandler(std::uint64_t token) { removalHandlers_.erase(token); }

bool EventSystem::matches(ServiceId service, const std::map<std::string, std::int64_t>& matching) const {
  static const std::map<std::string, std::int64_t> kMouse{{"DeviceUsagePage", 1}, {"DeviceUsage", 2}};
  if (!services_.count(service)) return false;
  for (auto& [key, want] : matching) {
    auto v = property(service, key);
    std::optional<std::int64_t> have;
    if (v) {
      if (auto* i = std::get_if<std::int64_t>(&*v)) have = *i;
    } else if (auto d = kMouse.find(key); d != kMouse.end()) {
      have = d->second;
    }
    if (have != want) return false;
  }
  return true;
}

std::optional<double> asNumber(const std::optional<PropertyValue>& v) {
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

}  // namespace nv::platform::hid
