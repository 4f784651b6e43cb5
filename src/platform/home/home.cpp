#include "platform/home/home.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace nv::platform {
namespace {
std::mutex gMutex;
std::optional<std::filesystem::path> gOverride;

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

void setHomeOverride(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(path);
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
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + off);
      if (e->len && std::strcmp(e->name, "machine.plist") == 0) changed = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return changed;
}

}  // namespace nv::platform
