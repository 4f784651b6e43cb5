#include "settings/apps.h"

#include <atomic>
#include <cmath>
#include <filesystem>

#include "settings/shared_instance.h"

namespace nv::settings {

// Constant-initialised (an empty pointer): usable from any other global's construction.
SharedSlot<Apps> detail::gApps;

namespace {
std::atomic<std::int64_t> gCursorModifiedRes{kInitialCursorModifiedRes};
}  // namespace

coding::Url AnApp::freshUrl() {
  // Asked of the system once: every decoded entry starts as a fresh record, and a system call for
  // each made start-up grow with the stored applications. The program never changes its folder.
  static const std::string base = [] {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    std::string b = "file://";
    b.append(ec || cwd.empty() ? std::string("/") : cwd.string());
    if (b.back() != '/') b.push_back('/');
    return b;
  }();
  return coding::Url{"./", base};
}

std::int64_t AnApp::currentCursorModifiedRes() { return gCursorModifiedRes.load(); }
void AnApp::setCurrentCursorModifiedRes(std::int64_t res) { gCursorModifiedRes = res; }

void AnApp::checkDecoded() { repairFinite(cursorGain, 1.0); }

std::shared_ptr<Apps> sharedAppsPointer() { return detail::gApps.pointer(); }
void setSharedApps(std::shared_ptr<Apps> apps) { detail::gApps.replace(std::move(apps)); }

EntryKeys entryKeysFor(const AppMap& apps, const std::string& appKey) {
  auto it = apps.find(appKey);
  if (it == apps.end() || !it->second.enabled) return {"", ""};
  return {appKey, it->second.sclEn ? appKey : std::string()};
}

const AnApp& entryOrFresh(const AppMap& apps, const std::string& key) {
  auto it = apps.find(key);
  if (it != apps.end()) return it->second;
  static const AnApp fresh;
  return fresh;
}

}  // namespace nv::settings
