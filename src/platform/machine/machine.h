#pragma once
#include <cstdint>
#include <memory>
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
//
// A Machine is a handle on one version of the description. The description is never changed in
// place: reload() and the set calls publish a new version, and a handle keeps the version it was
// made with alive, so a thread reading through a handle (the charge-limit step on a global queue)
// never sees it freed by a reload on the main thread. Keep the handle for as long as a node taken
// from it is used.
class Machine {
 public:
  // The current description at the current platform home, loaded on first use.
  static Machine current();
  // Reads the file again (or starts from the defaults when it is absent or unreadable). A file
  // that is refused is reported on standard error once per change of the file, with the reason.
  static void reload();
  // A number that changes whenever the current description may have changed (reloaded, set, or
  // read at another home). Any thread; one atomic read, so that readers can keep what they
  // derived from it until it changes.
  static std::uint64_t version();

  OsVersion osVersion() const;
  void setOsVersion(const std::string& text);

  std::optional<std::string> text(const char* key) const;
  std::optional<std::int64_t> integer(const char* key) const;
  std::optional<double> real(const char* key) const;
  std::optional<bool> boolean(const char* key) const;
  // The node under key, owned by this handle's version (null when absent). Read only.
  plist_t node(const char* key) const;
  // Takes ownership of value. Publishes a new version made from the current one with the
  // change; this handle moves to it.
  void set(const char* key, plist_t value);
  void remove(const char* key);

 private:
  explicit Machine(std::shared_ptr<const plist::Node> dict) : dict_(std::move(dict)) {}
  std::shared_ptr<const plist::Node> dict_;
};

}  // namespace nv::platform
