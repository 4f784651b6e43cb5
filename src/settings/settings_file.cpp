#include "settings/settings_file.h"

#include <charconv>
#include <map>

#include "base/plist_tree.h"
#include "base/text.h"
#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/atomic_file.h"
#include "settings/apps.h"
#include "settings/conversions.h"
#include "settings/device_options.h"
#include "settings/legacy_apps.h"
#include "settings/options.h"
#include "settings/store_blobs.h"

namespace nv::settings {

namespace {
// The file's blobs, where they lie in its tree.
struct Blobs {
  plist::Node tree;
  std::map<std::string, std::span<const std::uint8_t>> bytes;
};

// The root dictionary with every value data; nullopt for any other shape.
std::optional<Blobs> readBlobs(std::span<const std::uint8_t> data) {
  auto parsed = plist::parse(data);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return std::nullopt;
  Blobs blobs;
  bool ok = plist::forEachEntry(parsed.root.get(), [&](const std::string& key, plist_t val) {
    if (plist_get_node_type(val) != PLIST_DATA) return false;
    std::uint64_t len = 0;
    const char* p = plist_get_data_ptr(val, &len);
    blobs.bytes.insert_or_assign(key, std::span(reinterpret_cast<const std::uint8_t*>(p), len));
    return true;
  });
  if (!ok) return std::nullopt;
  blobs.tree = std::move(parsed.root);
  return blobs;
}

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string stringFromData(std::span<const std::uint8_t> bytes) {
  return text::fromUtf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

BlobSource sourceOf(const Blobs& blobs) {
  return [&blobs](const char* key) -> std::optional<Blob> {
    auto it = blobs.bytes.find(key);
    if (it == blobs.bytes.end()) return std::nullopt;
    return Blob{it->second, nullptr};
  };
}

bool oldApps(const Blobs& b) {
  auto old = decodeBlob<Apps8001>(sourceOf(b), "appitems");
  if (!old) return false;
  setSharedApps(migrateLegacyApps(*old));
  return true;
}

bool apps(const Blobs& b) {
  auto a = decodeBlob<Apps>(sourceOf(b), "appitems");
  if (!a) return false;
  setSharedApps(std::move(a));
  return true;
}

bool config(const Blobs& b) {
  auto o = decodeBlob<Options>(sourceOf(b), "config");
  if (!o) return false;
  setSharedOptions(std::move(o));
  return true;
}

void configWithReset(const Blobs& b) {
  if (config(b)) sharedOptions().leftDragLimitRange = 0.0;
}

void rest(const Blobs& b) { installDeviceStoresAndSwitches(sourceOf(b)); }

void alert(const char* messageKey) {
  platform::runModalAlert(
      {platform::bundle::name(), platform::bundle::localized(messageKey), {platform::bundle::localized("Button ok")}});
}

template <class Store>
void putBlob(plist_t dict, const char* key, const Store& store) {
  auto bytes = coding::encodeToBinary(store);
  plist_dict_set_item(dict, key, plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
}  // namespace

std::optional<std::int64_t> strictBuildNumber(const std::string& text) {
  std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // from_chars takes a leading '-' but not '+'.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(begin, text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

bool importSettings(std::span<const std::uint8_t> data) {
  auto blobs = readBlobs(data);
  if (!blobs) return false;
  auto ver = blobs->bytes.find("ver");
  if (ver == blobs->bytes.end()) return false;
  auto v = strictBuildNumber(stringFromData(ver->second));
  if (!v || *v < 7796) {
    alert("Message load fail");
    return false;
  }
  const Blobs& b = *blobs;
  if (*v <= 8001) {
    bool installed = oldApps(b);
    configWithReset(b);
    if (!installed) installed = apps(b);
    if (installed) {
      convertModClickBindings();
      requantizeScrollAcceleration();
    }
    rest(b);
  } else if (*v <= 8619) {
    configWithReset(b);
    if (apps(b)) {
      convertModClickBindings();
      requantizeScrollAcceleration();
    }
    rest(b);
  } else if (*v <= 8698) {
    if (apps(b)) requantizeScrollAcceleration();
    config(b);
    rest(b);
  } else {
    config(b);
    apps(b);
    rest(b);
  }
  return true;
}

std::vector<std::uint8_t> buildSettingsFile() {
  plist::Node root(plist_new_dict());
  const auto& ver = platform::bundle::buildNumber();
  plist_dict_set_item(root.get(), "ver", plist_new_data(ver.data(), ver.size()));
  putBlob(root.get(), "config", sharedOptions());
  putBlob(root.get(), "appitems", sharedApps());
  putBlob(root.get(), "keyboards", sharedKeySubOpt());
  putBlob(root.get(), "mice", sharedMiceOpt());
  putBlob(root.get(), "logikeys", sharedLogiKeysOpt());
  putBlob(root.get(), "ee", sharedEEOpt());
  return plist::toBinary(root.get());
}

bool exportSettingsFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = buildSettingsFile();
  } catch (...) {
    alert("Message save fail");
    return false;
  }
  if (!platform::writeFileAtomically(path, bytes)) {
    alert("Message save fail");
    return false;
  }
  return true;
}

std::string proposedExportName() {
  const auto& build = platform::bundle::buildNumber();
  return "qv_cfg_" + (build.empty() ? std::string("0") : build);
}

}  // namespace nv::settings
