#include "actions/shortcut_list.h"

#include <algorithm>

#include "actions/command_text.h"
#include "platform/process/child_process.h"

namespace nv::actions {

namespace {
constexpr const char* kShortcutsTool = "/usr/bin/shortcuts";
// The tabs wait for the tool on the main thread, and quit must not wait for it at all: a tool
// that has not listed its shortcuts by then is taken to have none.
constexpr double kToolTimeout = 5.0;
}

std::vector<std::string> loadShortcutNames() {
  if (!platform::process::isExecutableFile(kShortcutsTool)) return {};
  auto output = platform::process::runReadingOutput(kShortcutsTool, {"list"}, kToolTimeout);
  if (!output) return {};
  return trimmedLines(*output);
}

ShortcutList& ShortcutList::shared() {
  static auto* list = new ShortcutList();
  return *list;
}

std::vector<std::string> ShortcutList::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void ShortcutList::setNames(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
}

bool ShortcutList::contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void reloadShortcutNames() { ShortcutList::shared().setNames(loadShortcutNames()); }

}  // namespace nv::actions
