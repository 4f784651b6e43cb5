#include "settings/persistence.h"

#include <climits>
#include <filesystem>
#include <span>

#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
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

// The stored blob under key, when it is data.
std::optional<std::vector<std::uint8_t>> storedData(const char* key) {
  auto v = UserDefaults::standard().value(key);
  if (v.kind == DefaultsValue::Kind::Absent) return std::nullopt;
  if (v.kind != DefaultsValue::Kind::Data) {
    keepRefused(key);
    return std::nullopt;
  }
  return std::move(v.data);
}

template <class Store>
std::shared_ptr<Store> decodeStored(const char* key) {
  return decodeBlob<Store>(storedData, key, keepRefused);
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

void rest() { installDeviceStoresAndSwitches(storedData, keepRefused); }

std::string storedVersionText() {
  auto v = UserDefaults::standard().value("version");
  return v.kind == DefaultsValue::Kind::Text ? v.text : "0";
}

template <class Store>
void storeBlob(const char* key, const Store& store) {
  try {
    UserDefaults::standard().setData(key, coding::encodeToBinary(store));
  } catch (...) {
    UserDefaults::standard().remove(key);
  }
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
// Puts the build number and the six stores into the user defaults, without writing.
UserDefaults& stageSettings() {
  auto& d = UserDefaults::standard();
  const auto& build = platform::bundle::buildNumber();
  if (build.empty()) d.remove("version");
  else d.setText("version", build);
  storeBlob("config", sharedOptions());
  storeBlob("appitems", sharedApps());
  storeBlob("keyboards", sharedKeySubOpt());
  storeBlob("mice", sharedMiceOpt());
  storeBlob("logikeys", sharedLogiKeysOpt());
  storeBlob("ee", sharedEEOpt());
  return d;
}
}  // namespace

bool saveSettingsToDefaults() { return stageSettings().synchronize(); }

void saveSettingsToDefaultsInBackground() { stageSettings().synchronizeInBackground(); }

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
