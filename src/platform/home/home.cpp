/*
 * Resolves the per-user data root from an in-process override or from the environment, and gives a
 * cheap number that tells callers when that root may have changed. home() and setHomeOverride
 * share one mutex-guarded override. homeGeneration reads the override's generation through two
 * atomics without the lock; otherwise it compares the environment against the snapshot in gSeen
 * and bumps the shared counter on any difference.
 */
#include "platform/home/home.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace nv::platform {
namespace {
std::mutex gMutex;
std::optional<std::filesystem::path> gOverride;

// Shared by the override and the environment snapshot; it starts at 1 and only grows, so every
// change of either source yields a value not returned before.
std::uint64_t gGeneration = 1;
// Beside the lock, for the override's fast path: whether one is set, and the generation then.
std::atomic<bool> gOverridden{false};
std::atomic<std::uint64_t> gOverrideGeneration{0};
// The environment's variables as homeGeneration last saw them (null: unset).
struct Seen {
  bool set = false;
  std::string value;
};
Seen gSeen[3];
constexpr const char* kVariables[3] = {"NIMBREVAXON_HOME", "XDG_DATA_HOME", "HOME"};

std::filesystem::path fromEnvironment() {
  if (const char* h = std::getenv("NIMBREVAXON_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "nimbrevaxon";
  const char* u = std::getenv("HOME");
  return std::filesystem::path(u && *u ? u : "/tmp") / ".local/share/nimbrevaxon";
}
}  // namespace

std::filesystem::path home() {
  std::lock_guard lock(gMutex);
  return gOverride ? *gOverride : fromEnvironment();
}

std::uint64_t homeGeneration() {
  if (gOverridden.load(std::memory_order_acquire)) return gOverrideGeneration.load(std::memory_order_acquire);
  std::lock_guard lock(gMutex);
  if (gOverride) return gGeneration;
  // Only the variables home() reads: a set NIMBREVAXON_HOME decides alone.
  for (std::size_t i = 0; i < 3; ++i) {
    const char* v = std::getenv(kVariables[i]);
    auto& seen = gSeen[i];
    // A variable counts as changed when it appears, disappears or takes another value; e.g. HOME
    // going from /a to /b bumps the generation once.
    if ((v != nullptr) != seen.set || (v && seen.value != v)) {
      seen.set = v != nullptr;
      seen.value = v ? v : "";
      ++gGeneration;
    }
    // Empty values fall through like unset ones, as in fromEnvironment, so the next variable is
    // still checked.
    if (v && *v) break;
  }
  return gGeneration;
}

void setHomeOverride(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(path);
  ++gGeneration;
  // The generation is stored before the flag, so a fast-path reader that sees the flag set also
  // sees this generation.
  gOverrideGeneration.store(gGeneration, std::memory_order_release);
  gOverridden.store(gOverride.has_value(), std::memory_order_release);
}

std::filesystem::path homeSubdir(const std::filesystem::path& sub) {
  auto dir = home() / sub;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return dir;
}

bool machineFileChanged(int inotifyFd) {
  alignas(inotify_event) char buf[4096];
  bool changed = false;
  for (;;) {
    ssize_t n = ::read(inotifyFd, buf, sizeof buf);
    if (n <= 0) break;
    // Each record is the fixed header plus len name bytes; the walk stops once a whole header no
    // longer fits in what was read.
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + off);
      if (e->len && std::strcmp(e->name, "machine.plist") == 0) changed = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return changed;
}

}  // namespace nv::platform
