/*
 * Reads and writes settings files, which are property-list dictionaries of data blobs under the
 * same keys as the user defaults. Import parses the tree, keeps spans into it rather than copies,
 * and reads "ver" strictly. It then decodes the stores in the order the file's build range needs,
 * running conversions only when the per-application store was installed. Stores that cannot be
 * taken are noted as import goes and reported on standard error at the end. Export encodes each
 * shared store into a new dictionary and writes it atomically, showing an alert on failure.
 */
#include "settings/settings_file.h"

#include <charconv>
#include <cstdio>
#include <functional>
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
  // The spans in bytes point into the nodes this tree owns, so a Blobs must outlive every span or
  // source taken from it.
  plist::Node tree;
  std::map<std::string, std::span<const std::uint8_t>> bytes;
};

// The root dictionary with every value data; nullopt for any other shape.
std::optional<Blobs> readBlobs(std::span<const std::uint8_t> data) {
  auto parsed = plist::parse(data);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return std::nullopt;
  Blobs blobs;
  // A single value that is not data makes ok false, so a file with, say, one string entry gives
  // nullopt and nothing is imported.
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

// The returned function holds blobs by reference and must not outlive it; the owner is null
// because the tree keeps the bytes alive.
BlobSource sourceOf(const Blobs& blobs) {
  return [&blobs](const char* key) -> std::optional<Blob> {
    auto it = blobs.bytes.find(key);
    if (it == blobs.bytes.end()) return std::nullopt;
    return Blob{it->second, nullptr};
  };
}

// The stores of the file that were there but could not be taken, by key, with the reason. Each
// store is taken or left on its own, so a person whose settings stayed as they were can only
// learn why from here.
class Refusals {
 public:
  // The callback holds this, so the Refusals must outlive every decode given it; a later reason
  // for the same key replaces the earlier one.
  RefusedBlob note() {
    return [this](const char* key, const std::string& reason) { reasons_.insert_or_assign(key, reason); };
  }
  // Pre-1.8002 files try "appitems" in the legacy format and then in the current one. If the
  // second attempt succeeds, this erases the first refusal, so the report lists only stores
  // finally left.
  void taken(const char* key) { reasons_.erase(std::string(key)); }
  // One line per store not taken, in the file's order of stores, on standard error.
  void report() const {
    for (const auto& [key, what] : kStores) {
      auto it = reasons_.find(key);
      if (it == reasons_.end()) continue;
      std::fprintf(stderr, "nimbrevaxon: settings file: store \"%s\" (%s) not taken: %s; the current %s stay\n",
                   key, what, oneLine(it->second).c_str(), what);
    }
  }

 private:
  static constexpr std::pair<const char*, const char*> kStores[] = {
      {"config", "general settings"},     {"appitems", "per-application settings and exceptions"},
      {"keyboards", "keyboard settings"}, {"mice", "mouse settings"},
      {"logikeys", "Logitech key settings"}, {"ee", "extra switches"}};
  // The reason may quote the file's own keys: nothing in it may break the line.
  static std::string oneLine(std::string s) {
    // Control characters and DEL become spaces, e.g. "a\nb" is printed as "a b".
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
  }
  std::map<std::string, std::string, std::less<>> reasons_;
};

bool oldApps(const Blobs& b, Refusals& r) {
  auto old = decodeBlob<Apps8001>(sourceOf(b), "appitems", r.note());
  if (!old) return false;
  r.taken("appitems");
  setSharedApps(migrateLegacyApps(*old));
  return true;
}

bool apps(const Blobs& b, Refusals& r) {
  auto a = decodeBlob<Apps>(sourceOf(b), "appitems", r.note());
  if (!a) return false;
  r.taken("appitems");
  setSharedApps(std::move(a));
  return true;
}

bool config(const Blobs& b, Refusals& r) {
  auto o = decodeBlob<Options>(sourceOf(b), "config", r.note());
  if (!o) return false;
  setSharedOptions(std::move(o));
  return true;
}

// The reset runs only when the file's "config" was taken; otherwise the current options stay
// untouched.
void configWithReset(const Blobs& b, Refusals& r) {
  if (config(b, r)) sharedOptions().leftDragLimitRange = 0.0;
}

void rest(const Blobs& b, Refusals& r) { installDeviceStoresAndSwitches(sourceOf(b), r.note()); }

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
  // digits is the index of the first digit: an empty text or a lone sign leaves nothing to read
  // and gives nullopt.
  std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // from_chars takes a leading '-' but not '+'.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  std::int64_t v = 0;
  // A value beyond 64 bits makes from_chars report out of range, which gives nullopt, as "12a"
  // does through the loop above.
  auto [p, ec] = std::from_chars(begin, text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

bool importSettings(std::span<const std::uint8_t> data) {
  auto blobs = readBlobs(data);
  if (!blobs) return false;
  auto ver = blobs->bytes.find("ver");
  // No "ver" means the bytes are not taken as a settings file: false without an alert.
  if (ver == blobs->bytes.end()) return false;
  auto v = strictBuildNumber(stringFromData(ver->second));
  if (!v || *v < 7796) {
    alert("Message load fail");
    return false;
  }
  const Blobs& b = *blobs;
  Refusals r;
  // Each branch decodes stores in the order the stored settings loader uses for the same build
  // range, but it converts only when the per-application store was installed from this file.
  if (*v <= 8001) {
    bool installed = oldApps(b, r);
    configWithReset(b, r);
    if (!installed) installed = apps(b, r);
    if (installed) {
      convertModClickBindings();
      requantizeScrollAcceleration();
    }
    rest(b, r);
  } else if (*v <= 8619) {
    configWithReset(b, r);
    if (apps(b, r)) {
      convertModClickBindings();
      requantizeScrollAcceleration();
    }
    rest(b, r);
  } else if (*v <= 8698) {
    if (apps(b, r)) requantizeScrollAcceleration();
    config(b, r);
    rest(b, r);
  } else {
    config(b, r);
    // From build 8699 on, the stores are taken as they are, with no conversion.
    apps(b, r);
    rest(b, r);
  }
  r.report();
  return true;
}

std::vector<std::uint8_t> buildSettingsFile() {
  plist::Node root(plist_new_dict());
  const auto& ver = platform::bundle::buildNumber();
  // The build number is stored as data, not text, because import reads every value as data and
  // rejects any other type.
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
  // On a write failure the same alert is shown as on an encoding failure, so the user sees one
  // message for both.
  if (!platform::writeFileAtomically(path, bytes)) {
    alert("Message save fail");
    return false;
  }
  return true;
}

std::string proposedExportName() {
  const auto& build = platform::bundle::buildNumber();
  // With no build number the name ends in "0", e.g. "qv_cfg_0".
  return "qv_cfg_" + (build.empty() ? std::string("0") : build);
}

}  // namespace nv::settings
