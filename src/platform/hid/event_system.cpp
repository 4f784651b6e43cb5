/*
 * Keeps the HID event system's services as property maps under ids that only grow, built from the
 * machine description: pointer services first (from "PointerServices", or one built-in mouse),
 * then a keyboard service for each "HIDDevices" entry. One instance lives in gShared; shared()
 * builds it and reset() drops it. Adding a matching handler starts watching the home directory. A
 * change of the machine file reloads the description and brings the pointer services in line with
 * it through syncPointerServices. addService and removeService post matching and removal handlers
 * to the main loop. setProperty logs every write in writes_ and, once recording has started, also
 * appends it to a JSON-lines file.
 */
#include "platform/hid/event_system.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "base/plist_tree.h"
#include "base/text.h"
#include "platform/events/plist_read.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::hid {

namespace {
std::unique_ptr<EventSystem> gShared;

// Booleans become the integers 0 and 1, so integer matching sees them. Unsigned integers are read
// back as signed 64-bit. Arrays keep only their dictionaries' integer entries. Any other node type
// gives nullopt, and its key is left out.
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
    case PLIST_DATA: {
      std::uint64_t len = 0;
      const char* p = plist_get_data_ptr(n, &len);
      return PropertyData(reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + len);
    }
    case PLIST_ARRAY:
      // Lists of dictionaries of integers ("DeviceUsagePairs").
      return plist_read::integerDictionaries(n);
    default: return std::nullopt;
  }
}

// Pointer entries pass false here; only "HIDDevices" entries drop the "HIDPP" and "Receiver" keys.
std::map<std::string, PropertyValue> propertiesOf(plist_t dict, bool skipFirmware) {
  std::map<std::string, PropertyValue> props;
  plist::forEachEntry(dict, [&](const std::string& key, plist_t val) {
    if (skipFirmware && (key == "HIDPP" || key == "Receiver")) return true;
    if (auto v = fromNode(val)) props[key] = *v;
    return true;
  });
  return props;
}

// The whole dictionary must be equal, so {DeviceUsagePage:1, DeviceUsage:6} counts but a pair that
// also carries a third integer entry does not.
bool holdsKeyboardPair(const std::map<std::string, PropertyValue>& props) {
  auto it = props.find("DeviceUsagePairs");
  if (it == props.end()) return false;
  const auto* pairs = std::get_if<PropertyDictionaries>(&it->second);
  if (!pairs) return false;
  const std::map<std::string, std::int64_t> keyboard{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}};
  for (const auto& p : *pairs)
    if (p == keyboard) return true;
  return false;
}

// Serves both the signed and the unsigned dictionary lists; keys come out in map order and
// std::to_string keeps each value's sign.
template <class Map>
std::string dictionariesJson(const std::vector<Map>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    out += "{";
    bool first = true;
    for (const auto& [k, v] : list[i]) {
      if (!first) out += ",";
      first = false;
      out += text::jsonString(k) + ":" + std::to_string(v);
    }
    out += "}";
  }
  return out + "]";
}
}  // namespace

// Data is written as decimal byte values, so bytes 0x05 0x01 give "[5,1]". The last line takes the
// one alternative still left, the key-mapping lists.
std::string propertyJson(const PropertyValue& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return text::jsonNumber(*d);
  if (auto* t = std::get_if<std::string>(&v)) return text::jsonString(*t);
  if (auto* data = std::get_if<PropertyData>(&v)) {
    std::string out = "[";
    for (std::size_t i = 0; i < data->size(); ++i) {
      if (i) out += ',';
      out += std::to_string((*data)[i]);
    }
    return out + "]";
  }
  if (auto* pairs = std::get_if<PropertyDictionaries>(&v)) return dictionariesJson(*pairs);
  return dictionariesJson(std::get<KeyMappingDictionaries>(v));
}

// Pointer services are added first, so with no "PointerServices" the built-in mouse gets id 1 and
// keyboards follow.
EventSystem::EventSystem() {
  syncPointerServices();
  // A keyboard among the machine's HID devices is also a keyboard service of the event system.
  for (plist_t d : plist_read::elements(Machine::current().node("HIDDevices"))) {
    if (plist_get_node_type(d) != PLIST_DICT) continue;
    auto props = propertiesOf(d, true);
    if (holdsKeyboardPair(props)) addService(std::move(props));
  }
}

// The pointer-service entries of the description, each as its XML text (its identity across
// changes of the file); absent, the built-in mouse.
std::vector<std::pair<std::string, std::map<std::string, PropertyValue>>> describedPointerServices() {
  std::vector<std::pair<std::string, std::map<std::string, PropertyValue>>> out;
  plist_t list = Machine::current().node("PointerServices");
  // A node that is present but not an array counts as absent. The default entry's identity is the
  // empty string, which no XML text equals, so a later file that adds "PointerServices" removes
  // the built-in mouse and adds the listed entries.
  if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
    out.push_back({"", {{"Product", std::string("Built-in Mouse")},
                        {"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")},
                        {"HIDMouseAcceleration", std::int64_t{45056}},
                        {"HIDPointerResolution", std::int64_t{26214400}}}});
    return out;
  }
  for (plist_t d : plist_read::elements(list))
    if (plist_get_node_type(d) == PLIST_DICT) out.push_back({plist::toXml(d), propertiesOf(d, false)});
  return out;
}

// Each existing service claims the first unclaimed described entry with equal text, so duplicates
// are counted: with two identical entries and one removed from the file, one service stays and one
// goes. Removals run before additions. Kept services keep their ids and written properties, while
// new entries go through addService and get fresh ids after every existing one.
void EventSystem::syncPointerServices() {
  auto wanted = describedPointerServices();
  // Entries still described keep their services (and what was written on them).
  std::vector<std::pair<ServiceId, std::string>> kept;
  std::vector<bool> taken(wanted.size(), false);
  for (auto& [id, entry] : pointerEntries_) {
    bool found = false;
    for (std::size_t k = 0; k < wanted.size() && !found; ++k)
      if (!taken[k] && wanted[k].first == entry) taken[k] = found = true;
    if (found)
      kept.emplace_back(id, entry);
    else
      removeService(id);
  }
  pointerEntries_ = std::move(kept);
  for (std::size_t k = 0; k < wanted.size(); ++k)
    if (!taken[k]) pointerEntries_.emplace_back(addService(std::move(wanted[k].second)), wanted[k].first);
}

// Calling this again changes nothing once a watch exists; a failed set-up leaves watchFd_ at -1,
// so the next call tries again. The directory is watched rather than the file, and IN_MOVED_TO
// also catches a file replaced by rename.
void EventSystem::followMachineFile() {
  if (watchFd_ >= 0) return;
  watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd_ < 0) return;
  if (::inotify_add_watch(watchFd_, home().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    ::close(watchFd_);
    watchFd_ = -1;
    return;
  }
  // The loop is remembered so the destructor removes the source only from the loop that got it.
  watchLoop_ = &mainLoop();
  fdSource_ = mainLoop().addFdSource(watchFd_, [this] { onMachineFileEvent(); });
}

void EventSystem::onMachineFileEvent() {
  // Events that machineFileChanged does not accept leave the services untouched.
  if (!machineFileChanged(watchFd_)) return;
  Machine::reload();
  syncPointerServices();
}

EventSystem::~EventSystem() {
  // If the main loop has changed since the watch started, the source is not removed from the new
  // one; the descriptor is closed either way.
  if (fdSource_ && watchLoop_ == &mainLoop()) mainLoop().removeFdSource(fdSource_);
  if (watchFd_ >= 0) ::close(watchFd_);
}

EventSystem& EventSystem::shared() {
  // Built lazily with no lock taken; the header limits callers to the main thread.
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

// Writes to an unknown service are dropped and do not appear in writes_.
void EventSystem::setProperty(ServiceId s, const std::string& key, PropertyValue value) {
  auto it = services_.find(s);
  if (it == services_.end()) return;
  it->second[key] = value;
  if (recording_) {
    auto product = it->second.find("Product");
    const auto* name = product != it->second.end() ? std::get_if<std::string>(&product->second) : nullptr;
    std::ofstream out(homeSubdir("run") / "service-properties.jsonl", std::ios::app);
    // Time is rounded to microseconds, so 1.2345678 s after the start is written as 1.234568. The
    // service is its "Product" text, or null when that is missing or not a string. The file is
    // reopened in append mode for each write.
    out << "{\"time\":" << text::jsonNumber(std::round((mainLoop().now() - recordStart_) * 1e6) / 1e6)
        << ",\"service\":" << (name ? text::jsonString(*name) : std::string("null")) << ",\"key\":" << text::jsonString(key)
        << ",\"value\":" << propertyJson(value) << "}\n";
  }
  writes_.push_back({s, key, std::move(value)});
}

void EventSystem::startPropertyRecord() {
  recording_ = true;
  recordStart_ = mainLoop().now();
  // Constructing the stream truncates the file; recording goes on from then until the instance is
  // destroyed.
  std::ofstream(homeSubdir("run") / "service-properties.jsonl", std::ios::trunc);
}

ServiceId EventSystem::addService(std::map<std::string, PropertyValue> properties) {
  // Ids start at 1 and are never reused, even after removal.
  auto id = next_++;
  services_[id] = std::move(properties);
  // Only handlers registered before this call are told. The posted block goes through gShared, so
  // it finds nothing after reset and skips a service removed before it runs.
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
  // An unknown id runs no handlers.
  if (!services_.erase(s)) return;
  for (auto it = removalHandlers_.begin(); it != removalHandlers_.end();) {
    if (it->second.first != s) {
      ++it;
      continue;
    }
    // Each removal handler for this service is moved into its block and erased, so it runs at most
    // once; handlers for other services stay.
    platform::mainLoop().post([handler = std::move(it->second.second), s] { handler(s); });
    it = removalHandlers_.erase(it);
  }
}

std::uint64_t EventSystem::addMatchingHandler(std::map<std::string, std::int64_t> matching, ServiceHandler handler) {
  // The first matching handler starts following the machine file. Services that already exist are
  // not reported, only later ones.
  followMachineFile();
  auto token = nextToken_++;
  matchingHandlers_[token] = {std::move(matching), std::move(handler)};
  return token;
}
void EventSystem::removeMatchingHandler(std::uint64_t token) { matchingHandlers_.erase(token); }

std::uint64_t EventSystem::addRemovalHandler(ServiceId service, ServiceHandler handler) {
  // Tokens start at 1, so 0 never names a handler; matching and removal handlers share one
  // counter.
  if (!services_.count(service)) return 0;
  auto token = nextToken_++;
  removalHandlers_[token] = {service, std::move(handler)};
  return token;
}
void EventSystem::removeRemovalHandler(std::uint64_t token) { removalHandlers_.erase(token); }

// Usage keys are checked against the usage pairs when the service has them; every other key must
// equal an integer property. Without pairs, a missing usage key falls back to the mouse defaults:
// a pointer service with no usage properties matches {DeviceUsagePage:1, DeviceUsage:2} but not
// {DeviceUsage:6}, since 2 differs from 6. A string or real property never equals an integer.
bool EventSystem::matches(ServiceId service, const std::map<std::string, std::int64_t>& matching) const {
  static const std::map<std::string, std::int64_t> kMouse{{"DeviceUsagePage", 1}, {"DeviceUsage", 2}};
  if (!services_.count(service)) return false;
  auto pairsValue = property(service, "DeviceUsagePairs");
  const auto* pairs = pairsValue ? std::get_if<PropertyDictionaries>(&*pairsValue) : nullptr;
  if (pairs) {
    std::map<std::string, std::int64_t> usage;
    for (const char* key : {"DeviceUsagePage", "DeviceUsage"})
      if (auto it = matching.find(key); it != matching.end()) usage.insert(*it);
    // A matching with no usage keys does not consult the pairs at all.
    if (!usage.empty()) {
      bool found = false;
      for (const auto& p : *pairs) {
        bool all = true;
        for (const auto& [key, want] : usage) {
          auto it = p.find(key);
          all = all && it != p.end() && it->second == want;
        }
        found = found || all;
      }
      if (!found) return false;
    }
  }
  for (auto& [key, want] : matching) {
    // Usage keys were settled by the pairs above, so a service's own usage properties are not
    // compared as well.
    if (pairs && (key == "DeviceUsagePage" || key == "DeviceUsage")) continue;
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

// Texts, data and dictionary lists give nullopt.
std::optional<double> asNumber(const std::optional<PropertyValue>& v) {
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

}  // namespace nv::platform::hid
