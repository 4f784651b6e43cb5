#include "platform/defaults/user_defaults.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/bundle/bundle.h"
#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"

namespace nv::platform {

namespace {
std::mutex gSharedMutex;
std::map<std::string, std::unique_ptr<UserDefaults>> gShared;

UserDefaults& sharedFor(const std::string& domain) {
  std::lock_guard lock(gSharedMutex);
  std::string k = (home() / domain).string();
  auto& slot = gShared[k];
  if (!slot) slot = std::make_unique<UserDefaults>(domain);
  return *slot;
}

std::string timestamp() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}
}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
  path_ = home() / "Preferences" / (domain_ + ".plist");
  load();
}

UserDefaults& UserDefaults::standard() { return sharedFor(bundle::identifier()); }
UserDefaults& UserDefaults::global() { return sharedFor(".GlobalPreferences"); }

void UserDefaults::resetShared() {
  std::lock_guard lock(gSharedMutex);
  gShared.clear();
}

void UserDefaults::reload() {
  if (dirty_) return;
  movedAside_.reset();
  keptCopy_.reset();
  load();
}

void UserDefaults::load() {
  dict_.reset(plist_new_dict());
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  std::string bytes;
  bool ok = readWholeFile(path_, bytes);
  if (ok) {
    auto parsed = plist::parse(bytes);
    if (parsed.root && plist_get_node_type(parsed.root.get()) == PLIST_DICT) {
      dict_ = std::move(parsed.root);
      loadedBytes_ = std::move(bytes);
      return;
    }
  }
  // Keep what we could not read for the user; never write over it.
  auto aside = path_;
  aside += ".damaged-" + timestamp();
  std::filesystem::rename(path_, aside, ec);
  if (!ec) movedAside_ = aside;
  std::fprintf(stderr, "nimbrevaxon: preferences %s could not be read; %s\n", path_.c_str(),
               ec ? "left in place" : ("kept as " + aside.string()).c_str());
}

std::optional<std::filesystem::path> UserDefaults::keepLoadedCopy(const std::string& why) {
  if (keptCopy_ || loadedBytes_.empty()) return keptCopy_;
  auto copy = path_;
  copy += ".refused-" + timestamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(copy, ec); ++n) {
    copy = path_;
    copy += ".refused-" + timestamp() + "-" + std::to_string(n);
  }
  std::string error;
  auto data = std::span(reinterpret_cast<const std::uint8_t*>(loadedBytes_.data()), loadedBytes_.size());
  if (!writeFileAtomically(copy, data, &error)) {
    std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; could not keep a copy: %s\n", path_.c_str(), why.c_str(),
                 error.c_str());
    return std::nullopt;
  }
  keptCopy_ = copy;
  loadedBytes_.clear();
  loadedBytes_.shrink_to_fit();
  std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; the stored data is kept as %s\n", path_.c_str(), why.c_str(),
               copy.c_str());
  return keptCopy_;
}

DefaultsValue UserDefaults::value(const std::string& key) const {
  DefaultsValue v;
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n) return v;
  switch (plist_get_node_type(n)) {
    case PLIST_STRING: {
      v.kind = DefaultsValue::Kind::Text;
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(n, &len);
      v.text.assign(p, len);
      break;
    }
    case PLIST_DATA: {
      v.kind = DefaultsValue::Kind::Data;
      std::uint64_t len = 0;
      const char* p = plist_get_data_ptr(n, &len);
      v.data.assign(p, p + len);
      break;
    }
    default: v.kind = DefaultsValue::Kind::Other;
  }
  return v;
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

void UserDefaults::setText(const std::string& key, const std::string& text) {
  plist_dict_set_item(dict_.get(), key.c_str(), plist_new_string(text.c_str()));
  dirty_ = true;
}

void UserDefaults::setData(const std::string& key, std::vector<std::uint8_t> data) {
  plist_dict_set_item(dict_.get(), key.c_str(),
                      plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
  dirty_ = true;
}

void UserDefaults::setInteger(const std::string& key, std::int64_t v) {
  plist_dict_set_item(dict_.get(), key.c_str(), plist_new_uint(static_cast<std::uint64_t>(v)));
  dirty_ = true;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> out;
  bool allTexts = plist::forEachElement(n, [&](plist_t item) {
    if (plist_get_node_type(item) != PLIST_STRING) return false;
    std::uint64_t len = 0;
    const char* p = plist_get_string_ptr(item, &len);
    out.emplace_back(p, len);
    return true;
  });
  if (!allTexts) return std::nullopt;
  return out;
}

void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& texts) {
  plist_t array = plist_new_array();
  for (const auto& t : texts) plist_array_append_item(array, plist_new_string(t.c_str()));
  plist_dict_set_item(dict_.get(), key.c_str(), array);
  dirty_ = true;
}

void UserDefaults::remove(const std::string& key) {
  if (plist_dict_get_item(dict_.get(), key.c_str())) {
    plist_dict_remove_item(dict_.get(), key.c_str());
    dirty_ = true;
  }
}

bool UserDefaults::synchronize() {
  if (!dirty_) return true;
  auto bytes = plist::toBinary(dict_.get());
  std::string error;
  if (!writeFileAtomically(path_, bytes, &error)) {
    std::fprintf(stderr, "nimbrevaxon: cannot save preferences %s: %s\n", path_.c_str(), error.c_str());
    return false;
  }
  dirty_ = false;
  // The file no longer holds what was loaded.
  loadedBytes_.clear();
  loadedBytes_.shrink_to_fit();
  return true;
}

}  // namespace nv::platform
