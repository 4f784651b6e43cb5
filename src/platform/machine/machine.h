#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/plist_tree.h"

namespace nv::platform {

struct OsVersion {
  int major = 15, minor = 0, patch = 0;
  auto operator<=>(const OsVersion&) const = default;
  // "14.7" or "14.7.1"; nullopt when not of that form.
  static std::optional<OsVersion> parse(const std::string& text);
};

// The simulated machine: $NIMBREVAXON_HOME/machine.plist, a dictionary whose absent keys take
// built-in defaults. Tests change values in memory through the set* calls.
//   "OSVersion"  text, default "15.0"
// Other components read their own keys with the generic getters.
class Machine {
 public:
  // The description at the current platform home, loaded on first use.
  static Machine& current();
  // Reads the file again (or starts from the defaults when it is absent or unreadable).
  static void reload();

  OsVersion osVersion() const;
  void setOsVersion(const std::string& text);

  std::optional<std::string> text(const char* key) const;
  std::optional<std::int64_t> integer(const char* key) const;
  std::optional<double> real(const char* key) const;
  std::optional<bool> boolean(const char* key) const;
  // The node under key, owned by this description (null when absent).
  plist_t node(const char* key) const;
  // Takes ownership of value.
  void set(const char* key, plist_t value);
  void remove(const char* key);

 private:
  Machine();
  plist::Node dict_;
};

}  // namespace nv::platform
