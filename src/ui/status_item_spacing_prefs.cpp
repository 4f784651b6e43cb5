/*
 * Reads and writes the two status-item spacing keys in the global user-defaults domain. Each call
 * holds one mutex, so a background writer and main-thread readers or clearers never interleave
 * between the two keys.
 */
#include "ui/status_item_spacing_prefs.h"

#include <mutex>

#include "platform/defaults/user_defaults.h"

namespace nv::ui {

namespace {
// Start-up writes from a background queue while the main thread may read or clear.
std::mutex gMutex;
}  // namespace

bool setStatusItemSpacing(std::int64_t spacing, std::int64_t padding) {
  std::lock_guard lock(gMutex);
  auto& d = platform::UserDefaults::global();
  d.setInteger(kStatusItemSpacingKey, spacing);
  d.setInteger(kStatusItemSelectionPaddingKey, padding);
  // The result is that of synchronize, so true means the domain was saved with both changes.
  return d.synchronize();
}

bool clearStatusItemSpacing() {
  std::lock_guard lock(gMutex);
  auto& d = platform::UserDefaults::global();
  d.remove(kStatusItemSpacingKey);
  d.remove(kStatusItemSelectionPaddingKey);
  return d.synchronize();
}

StatusItemSpacing statusItemSpacing() {
  std::lock_guard lock(gMutex);
  auto& d = platform::UserDefaults::global();
  return {d.integer(kStatusItemSpacingKey), d.integer(kStatusItemSelectionPaddingKey)};
}

}  // namespace nv::ui
