/*
 * Reads and writes boolean entries of a dictionary property-list file in the home's SMC directory,
 * each access under an exclusive lock on a separate lock file. Both public functions go through
 * withSettings, and only a privileged process may write.
 */
#include "platform/smc/power_setting.h"

#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"

namespace nv::platform::smc {
namespace {

// Runs fn on the settings dictionary under the file's lock; fn returns true when it changed it.
// A damaged file is never overwritten: the call fails instead.
template <class F>
bool withSettings(F&& fn) {
  auto dir = homeSubdir("SMC");
  ExclusiveFileLock lock(dir / ".power-lock");
  if (!lock.locked()) return false;

  auto path = dir / "PowerSettings.plist";
  plist::Node dict;
  std::error_code ec;
  // A missing file starts as an empty dictionary. An error from exists also counts as missing.
  if (!std::filesystem::exists(path, ec)) {
    dict.reset(plist_new_dict());
  } else {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return false;
    auto parsed = plist::parse(bytes);
    if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return false;
    dict = std::move(parsed.root);
  }
  // Returning false from fn means nothing changed. The call succeeds without writing, so reads
  // never create the file.
  if (!fn(dict.get())) return true;
  return writeFileAtomically(path, plist::toBinary(dict.get()));
}

}  // namespace

kern_return_t setSystemPowerSetting(const std::string& key, bool value) {
  // The privilege check comes before the lock, so a refused call never touches the file.
  if (!processPrivileged()) return kIOReturnNotPrivileged;
  bool ok = withSettings([&](plist_t dict) {
    plist_dict_set_item(dict, key.c_str(), plist_new_bool(value));
    return true;
  });
  return ok ? kIOReturnSuccess : kIOReturnError;
}

std::optional<bool> systemPowerSetting(const std::string& key) {
  std::optional<bool> result;
  // Gives nullopt when the key is absent, not a boolean, or the file cannot be locked, read or
  // parsed.
  withSettings([&](plist_t dict) {
    plist_t n = plist_dict_get_item(dict, key.c_str());
    if (n && plist_get_node_type(n) == PLIST_BOOLEAN) {
      std::uint8_t b = 0;
      plist_get_bool_val(n, &b);
      result = b != 0;
    }
    return false;
  });
  return result;
}

}  // namespace nv::platform::smc
