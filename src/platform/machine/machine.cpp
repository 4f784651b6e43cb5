/*
 * Keeps one process-wide machine description, a plist dictionary loaded from machine.plist under
 * the platform home, and hands out Machine handles that share ownership of one version of it.
 * gMutex guards gDict, the home and home generation it was checked against, and the last refusal.
 * gVersion is bumped on each publication, so readers can poll it without the lock. currentLocked
 * loads lazily and reloads when the home changes, reload rereads unconditionally and lets the
 * workspace follow the change, and set publishes an edited copy. The typed getters read only from
 * their handle's own version.
 */
#include "platform/machine/machine.h"
#include "platform/workspace/workspace_state.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"

namespace nv::platform {

namespace {
std::mutex gMutex;
// Starts at 1 and grows on every publication and on every home-generation change seen by
// currentLocked.
std::atomic<std::uint64_t> gVersion{1};
// Null until the first currentLocked or reload call; after that it is always a dictionary.
std::shared_ptr<const plist::Node> gDict;
std::string gMachineHome;
// The home string and the homeGeneration value that gDict was last checked against.
std::uint64_t gMachineHomeGeneration = 0;
// What the last refusal was about (path, modification time, size and content), so that the
// watchers that all reload after one rewrite report it once.
std::string gLastRefusal;

std::shared_ptr<const plist::Node> emptyDescription() {
  // A missing or refused file yields an empty dictionary, so every key reads as absent and callers
  // fall back to their defaults.
  return std::make_shared<const plist::Node>(plist_new_dict());
}

void reportRefusal(const std::filesystem::path& path, const std::string& bytes, const std::string& why) {
  std::error_code ec;
  auto mtime = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
  // The key joins the path, modification time, size and content hash. An unchanged bad file read
  // again produces the same key and prints nothing, while any rewrite that changes one of these
  // prints again.
  std::string key = path.string() + '\n' + std::to_string(mtime) + '\n' + std::to_string(bytes.size()) + '\n' +
                    std::to_string(std::hash<std::string>{}(bytes));
  if (key == gLastRefusal) return;
  gLastRefusal = std::move(key);
  std::fprintf(stderr, "nimbrevaxon: %s refused (%s); using the defaults\n", path.c_str(), why.c_str());
}

// Called with gMutex held.
std::shared_ptr<const plist::Node> loadDescription() {
  auto path = home() / "machine.plist";
  std::error_code ec;
  // A missing file is not a refusal. Clearing the mark means a later bad file is reported even if
  // it is identical to one refused earlier.
  if (!std::filesystem::exists(path, ec)) {
    gLastRefusal.clear();
    return emptyDescription();
  }
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    // When the read failed with errno left at 0, the reason shown is EIO's message.
    reportRefusal(path, bytes, std::string("cannot be read: ") + std::strerror(errno ? errno : EIO));
    return emptyDescription();
  }
  auto parsed = plist::parse(bytes);
  if (!parsed.root) {
    reportRefusal(path, bytes, parsed.error.empty() ? "not a property list" : parsed.error);
    return emptyDescription();
  }
  if (plist_get_node_type(parsed.root.get()) != PLIST_DICT) {
    reportRefusal(path, bytes, "its root is not a dictionary");
    return emptyDescription();
  }
  // A good load clears the mark too, so a file refused, then fixed, then broken the same way again
  // is reported again.
  gLastRefusal.clear();
  return std::make_shared<const plist::Node>(std::move(parsed.root));
}

// Called with gMutex held.
const std::shared_ptr<const plist::Node>& currentLocked() {
  // The path is built only when it may have changed: this runs several times per event.
  const auto generation = homeGeneration();
  // Fast path: there is a description and the home generation is unchanged, so no path is built.
  if (gDict && generation == gMachineHomeGeneration) return gDict;
  auto h = home().string();
  // If the generation moved but the home string is the same, the loaded dictionary is kept.
  // gVersion still grows below in that case.
  if (!gDict || gMachineHome != h) {
    gMachineHome = h;
    gDict = loadDescription();
    workspace::detail::noteWindowServerChange();
  }
  gMachineHomeGeneration = generation;
  gVersion.fetch_add(1, std::memory_order_acq_rel);
  return gDict;
}
}  // namespace

std::optional<OsVersion> OsVersion::parse(const std::string& t) {
  OsVersion v{0, 0, 0};
  int* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0, pos = 0;
  while (pos <= t.size() && i < 3) {
    std::size_t end = t.find('.', pos);
    if (end == std::string::npos) end = t.size();
    // Each part has at most 4 digits, so n stays at or below 9999 and cannot overflow.
    if (end == pos || end - pos > 4) return std::nullopt;
    int n = 0;
    for (std::size_t k = pos; k < end; ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      n = n * 10 + (t[k] - '0');
    }
    *parts[i++] = n;
    pos = end + 1;
    if (end == t.size()) break;
  }
  if (i < 2 || pos < t.size()) return std::nullopt;
  return v;
}

Machine Machine::current() {
  std::lock_guard lock(gMutex);
  return Machine(currentLocked());
}

void Machine::reload() {
  std::shared_ptr<const plist::Node> old, now;  // freed after the lock is released
  bool sameHome = false;
  {
    std::lock_guard lock(gMutex);
    const auto h = home().string();
    // sameHome needs an earlier description, so old is non-null when it is dereferenced below. The
    // first load, or a load at a new home, does not call followMachineDescription.
    sameHome = gDict && gMachineHome == h;
    gMachineHome = h;
    now = loadDescription();
    old = std::exchange(gDict, now);
    gVersion.fetch_add(1, std::memory_order_acq_rel);
    // What lies under the pointer, and whether accessibility may act there, may differ now.
    workspace::detail::noteWindowServerChange();
  }
  // The windows and applications of the simulated machine follow the file while it runs.
  if (sameHome) workspace::detail::followMachineDescription(old->get(), now->get());
}

std::uint64_t Machine::version() { return gVersion.load(std::memory_order_acquire); }

OsVersion Machine::osVersion() const {
  // A missing, non-string or malformed OSVersion gives OsVersion{}, which is 15.0.0.
  if (auto t = text("OSVersion"))
    if (auto v = OsVersion::parse(*t)) return *v;
  return OsVersion{};
}

void Machine::setOsVersion(const std::string& t) { set("OSVersion", plist_new_string(t.c_str())); }

// dict_ always holds a dictionary, because loadDescription and set only ever publish dictionaries.
plist_t Machine::node(const char* key) const { return plist_dict_get_item(dict_->get(), key); }

std::optional<std::string> Machine::text(const char* key) const {
  plist_t n = node(key);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(n, &len);
  return std::string(p, len);
}

std::optional<std::int64_t> Machine::integer(const char* key) const {
  plist_t n = node(key);
  // Only unsigned plist integers are accepted; signed or real nodes give nullopt.
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

std::optional<double> Machine::real(const char* key) const {
  plist_t n = node(key);
  if (!n) return std::nullopt;
  if (plist_get_node_type(n) == PLIST_REAL) {
    double d = 0;
    plist_get_real_val(n, &d);
    return d;
  }
  // A real key also accepts an integer node, so an unsigned 3 reads as 3.0.
  if (auto i = integer(key)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> Machine::boolean(const char* key) const {
  plist_t n = node(key);
  if (!n || plist_get_node_type(n) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t b = 0;
  plist_get_bool_val(n, &b);
  return b != 0;
}

void Machine::set(const char* key, plist_t value) {
  // The lock is destroyed before old, so the replaced version is freed after gMutex is released.
  std::shared_ptr<const plist::Node> old;
  std::lock_guard lock(gMutex);
  // The copy is made from the current description, not this handle's, so changes published through
  // other handles since are kept. Removing an absent key still publishes a new version.
  plist::Node copy(plist_copy(currentLocked()->get()));
  if (value)
    plist_dict_set_item(copy.get(), key, value);
  else if (plist_dict_get_item(copy.get(), key))
    plist_dict_remove_item(copy.get(), key);
  old = std::exchange(gDict, std::make_shared<const plist::Node>(std::move(copy)));
  dict_ = gDict;
  gVersion.fetch_add(1, std::memory_order_acq_rel);
  workspace::detail::noteWindowServerChange();
}

void Machine::remove(const char* key) { set(key, nullptr); }

}  // namespace nv::platform
