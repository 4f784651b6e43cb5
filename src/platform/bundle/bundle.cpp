/*
 * Gives the program's fixed identity (name, identifier and the build-defined version strings), its
 * executable path read from /proc/self/exe, and the bundle folder beside it. infoString answers
 * first from an in-memory override map filled by setInfoStringForTesting, and only then reads and
 * parses Info.plist from disk on every call.
 */
#include "platform/bundle/bundle.h"

#include <map>
#include <system_error>

#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"

#ifndef NV_BUILD_NUMBER
#error "NV_BUILD_NUMBER must be defined by the build"
#endif
#ifndef NV_SHORT_VERSION
#error "NV_SHORT_VERSION must be defined by the build"
#endif

namespace nv::platform::bundle {

const std::string& identifier() {
  // A function-local static is initialised once, on first call and thread-safely, so the returned
  // reference stays valid for the rest of the run.
  static const std::string id = "com.quelbrastino.Nimbrevaxon";
  return id;
}
const std::string& shortVersion() {
  static const std::string v = NV_SHORT_VERSION;
  return v;
}
const std::string& buildNumber() {
  static const std::string v = NV_BUILD_NUMBER;
  return v;
}
const std::string& name() {
  static const std::string n = "Nimbrevaxon";
  return n;
}
std::filesystem::path executablePath() {
  std::error_code ec;
  // On any error the path is empty, and bundlePath, as the parent of an empty path, is then empty
  // too.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}
std::filesystem::path bundlePath() { return executablePath().parent_path(); }

namespace {
std::map<std::string, std::optional<std::string>>& infoOverrides() {
  static std::map<std::string, std::optional<std::string>> m;
  return m;
}
}  // namespace

std::optional<std::string> infoString(const std::string& key) {
  // Overrides win even over a present Info.plist; the map only ever holds engaged values, because
  // a nullopt erases its key.
  if (auto it = infoOverrides().find(key); it != infoOverrides().end()) return it->second;
  std::string bytes;
  // There is no cache, so each call reads and parses the file again.
  if (!readWholeFile(bundlePath() / "Info.plist", bytes)) return std::nullopt;
  auto parsed = plist::parse(bytes);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return std::nullopt;
  plist_t v = plist_dict_get_item(parsed.root.get(), key.c_str());
  if (!v || plist_get_node_type(v) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  // The length comes from the plist node, so the string is built with that length rather than
  // stopping at the first NUL.
  const char* p = plist_get_string_ptr(v, &len);
  return std::string(p, len);
}

void setInfoStringForTesting(const std::string& key, std::optional<std::string> value) {
  if (value) infoOverrides()[key] = value;
  else infoOverrides().erase(key);
}

}  // namespace nv::platform::bundle
