#include "settings/persistence.h"

#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <filesystem>
#include <span>

#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"
#include "settings/conversions.h"
#include "settings/device_options.h"
#include "settings/legacy_apps.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings/store_blobs.h"
#include "settings/system_acceleration.h"

namespace nv::settings {

namespace {
using platform::DefaultsValue;
using platform::UserDefaults;

// Stored data that loading cannot use is replaced by the next save: keep a copy first.
void keepRefused(const char* key) {
  UserDefaults::standard().keepLoadedCopy(std::string("stored \"") + key + "\" could not be read");
}

// The stored blob under key, when it is data, where it lies in the preferences.
std::optional<Blob> storedData(const char* key) {
  auto& d = UserDefaults::standard();
  if (auto data = d.data(key)) return Blob{data->bytes, std::move(data->owner)};
  if (d.value(key).kind != DefaultsValue::Kind::Absent) keepRefused(key);
  return std::nullopt;
}

template <class Store>
std::shared_ptr<Store> decodeStored(const char* key) {
  return decodeBlob<Store>(storedData, key, [](const char* k, const std::string&) { keepRefused(k); });
}

void freshGlobalEntry() {
  sharedApps().a.modify([](AppMap& m) { m[""] = AnApp{}; });
}

void systemAcceleration() {
  readSystemAcceleration();
  sharedOptions().optCsr.modify([](OptCsr& c) { c.acc[1] = c.acc[0]; });
  sharedOptions().optCsr.modify([](OptCsr& c) { c.res[1] = c.res[0]; });
}

void wipe(std::int32_t storedBuild) {
  auto& d = UserDefaults::standard();
  for (const char* key : kStoredKeys) {
    if (std::string_view(key) == "version" || d.value(key).kind == DefaultsValue::Kind::Absent) continue;
    d.keepLoadedCopy(storedBuild == 0 ? "stored settings without a readable \"version\" are not read"
                                      : "stored settings of build " + std::to_string(storedBuild) + " are not read");
    break;
  }
  for (const char* key : kStoredKeys) d.remove(key);
}

void config() {
  if (auto o = decodeStored<Options>("config")) setSharedOptions(std::move(o));
  else systemAcceleration();
}

void resetNotices() { sharedOptions().leftDragLimitRange = 0.0; }

void oldApps() {
  if (auto old = decodeStored<Apps8001>("appitems")) setSharedApps(migrateLegacyApps(*old));
  else freshGlobalEntry();
}

void apps() {
  if (auto a = decodeStored<Apps>("appitems")) setSharedApps(std::move(a));
  else freshGlobalEntry();
}

void rest() {
  installDeviceStoresAndSwitches(storedData, [](const char* k, const std::string&) { keepRefused(k); });
}

std::string storedVersionText() {
  auto v = UserDefaults::standard().value("version");
  return v.kind == DefaultsValue::Kind::Text ? v.text : "0";
}

// A store as a save leaves it: its new bytes, the stored ones kept (the new ones would be refused
// at the next load), or the key removed (it would not encode).
struct Encoded {
  enum class Outcome { Store, Keep, Remove };
  Outcome outcome = Outcome::Remove;
  std::vector<std::uint8_t> bytes;
};

// Encodes a store for saving, with the limits of reading: what is saved loads again. A store the
// next load would refuse is not written over the last one that loads; that is said on stderr, at
// each save while it lasts.
template <class Store>
Encoded encodeForSaving(const char* key, const Store& store) {
  Encoded e;
  try {
    e.bytes = coding::encodeToBinary(store);
  } catch (...) {
    return e;
  }
  if (auto why = plist::whyRefused(e.bytes)) {
    std::fprintf(stderr,
                 "nimbrevaxon: stored \"%s\" not saved: the next start could not read it back (%s); the last "
                 "saved one is kept\n",
                 key, why->c_str());
    e.outcome = Encoded::Outcome::Keep;
    e.bytes.clear();
    return e;
  }
  e.outcome = Encoded::Outcome::Store;
  return e;
}

void apply(const char* key, Encoded e) {
  auto& d = UserDefaults::standard();
  switch (e.outcome) {
    case Encoded::Outcome::Store: d.setData(key, std::move(e.bytes)); break;
    case Encoded::Outcome::Keep: break;
    case Encoded::Outcome::Remove: d.remove(key); break;
  }
}

template <class Store>
void storeBlob(const char* key, const Store& store) {
  apply(key, encodeForSaving(key, store));
}
}  // namespace

std::int32_t lenientBuildNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<std::int64_t>(INT_MAX) + 1) v = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

std::optional<std::string> firstExistingPath(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    if (!p.empty() && std::filesystem::exists(p, ec)) return p;
  }
  return std::nullopt;
}

void loadStoredSettings() {
  std::int32_t v = lenientBuildNumber(storedVersionText());
  if (v <= 7795) {
    wipe(v);
    freshGlobalEntry();
    systemAcceleration();
    if (v == 0) return;
    resetNotices();
    convertModClickBindings();
    requantizeScrollAcceleration();
  } else if (v <= 8001) {
    oldApps();
    config();
    resetNotices();
    convertModClickBindings();
    requantizeScrollAcceleration();
    rest();
  } else if (v <= 8619) {
    config();
    resetNotices();
    apps();
    convertModClickBindings();
    requantizeScrollAcceleration();
    rest();
  } else if (v <= 8698) {
    apps();
    requantizeScrollAcceleration();
    config();
    rest();
  } else {
    config();
    apps();
    rest();
  }
}

namespace {
bool& loadedFlag() {
  static bool loaded = false;
  return loaded;
}
}  // namespace

bool settingsLoaded() { return loadedFlag(); }

void loadSettingsAtLaunch(const std::vector<std::string>& args) {
  // The stored settings load first, so that stores a command-line file lacks (or cannot
  // provide) keep the user's values rather than fresh ones that the next save would store.
  loadStoredSettings();
  loadedFlag() = true;
  auto path = firstExistingPath(args);
  if (!path) return;
  std::string bytes;
  if (!platform::readWholeFile(*path, bytes)) return;
  importSettings(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {
// Every staging of the stores, counted (main thread): an encoding done beside the main loop lands
// only when no staging came after it, which holds newer settings.
std::uint64_t& stagings() {
  static std::uint64_t count = 0;
  return count;
}

// Puts the build number and the stores into the user defaults, without writing; the
// per-application store only when asked.
UserDefaults& stageSettings(bool withApps) {
  ++stagings();
  auto& d = UserDefaults::standard();
  const auto& build = platform::bundle::buildNumber();
  if (build.empty()) d.remove("version");
  else d.setText("version", build);
  storeBlob("config", sharedOptions());
  if (withApps) storeBlob("appitems", sharedApps());
  storeBlob("keyboards", sharedKeySubOpt());
  storeBlob("mice", sharedMiceOpt());
  storeBlob("logikeys", sharedLogiKeysOpt());
  storeBlob("ee", sharedEEOpt());
  return d;
}

// The per-application store of a background save, encoded beside the main loop from a copy taken
// when the save was asked for. Whichever thread takes the copy encodes it.
struct PendingApps {
  std::uint64_t staged = 0;
  std::mutex mutex;
  std::condition_variable encoded;
  std::optional<AppMap> copy;  // until taken
  bool done = false;
  Encoded blob;  // once done
};

// Main thread only.
std::shared_ptr<PendingApps>& pendingApps() {
  static auto* pending = new std::shared_ptr<PendingApps>;
  return *pending;
}

Encoded encodeApps(AppMap map) {
  Apps apps;
  apps.a.set(std::move(map));
  return encodeForSaving("appitems", apps);
}

// Main thread: the encoded store goes in beside the rest staged with it, and all of it to the
// writer; nothing when a later save superseded it.
void landPendingApps(const std::shared_ptr<PendingApps>& pending) {
  if (pendingApps() != pending) return;
  pendingApps().reset();
  if (pending->staged != stagings()) return;
  Encoded blob;
  {
    std::lock_guard lock(pending->mutex);
    blob = std::move(pending->blob);
  }
  // As a save on the main loop does.
  apply("appitems", std::move(blob));
  UserDefaults::standard().synchronizeInBackground();
}
}  // namespace

bool saveSettingsToDefaults() {
  pendingApps().reset();
  return stageSettings(true).synchronize();
}

void saveSettingsToDefaultsInBackground() {
  // The per-application store grows with the user's exceptions and their bindings; encoding it
  // held the main loop for more than a frame.
  stageSettings(false);
  auto pending = std::make_shared<PendingApps>();
  pending->staged = stagings();
  pending->copy = sharedApps().a.get();
  pendingApps() = pending;
  platform::backgroundQueue().async([pending] {
    AppMap map;
    {
      std::lock_guard lock(pending->mutex);
      if (!pending->copy) return;
      map = std::move(*pending->copy);
      pending->copy.reset();
    }
    auto blob = encodeApps(std::move(map));
    {
      std::lock_guard lock(pending->mutex);
      pending->blob = std::move(blob);
      pending->done = true;
    }
    pending->encoded.notify_all();
    platform::mainLoop().post([pending] { landPendingApps(pending); });
  });
}

void finishBackgroundSaves() {
  if (auto pending = pendingApps()) {
    std::unique_lock lock(pending->mutex);
    if (pending->copy) {
      // Not begun (its queue is busy or gone): encoded here.
      AppMap map = std::move(*pending->copy);
      pending->copy.reset();
      lock.unlock();
      auto blob = encodeApps(std::move(map));
      lock.lock();
      pending->blob = std::move(blob);
      pending->done = true;
    } else {
      pending->encoded.wait(lock, [&] { return pending->done; });
    }
    lock.unlock();
    landPendingApps(pending);
  }
  UserDefaults::finishAllBackgroundWrites();
}

void clearStoredSettings() {
  for (const char* key : kStoredKeys) UserDefaults::standard().remove(key);
  UserDefaults::standard().synchronize();
}

}  // namespace nv::settings

namespace nv::settings {
void resetSharedStores() {
  loadedFlag() = false;
  setSharedApps(std::make_shared<Apps>());
  setSharedOptions(std::make_shared<Options>());
  setSharedKeySubOpt(std::make_shared<KeySubOpt>());
  setSharedMiceOpt(std::make_shared<MiceOpt>());
  setSharedLogiKeysOpt(std::make_shared<LogiKeysOpt>());
  sharedEEOpt().optDict.set(EEOpt::freshEntries());
}
}  // namespace nv::settings
