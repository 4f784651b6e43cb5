#include "actions/shortcut_list.h"

#include <algorithm>

#include "actions/command_text.h"
#include "platform/process/child_process.h"

namespace nv::actions {

namespace {
constexpr const char* kShortcutsTool = "/usr/bin/shortcuts";
}

std::vector<std::string> loadShortcutNames() {
  if (!platform::process::isExecutableFile(kShortcutsTool)) return {};
  auto output = platform::process::runReadingOutput(kShortcutsTool, {"list"});
  if (!output || !decodeUtf8(*output)) return {};
  std::vector<std::string> names;
  for (const auto& line : splitAtNewlines(*output)) {
    auto name = trimBlanks(line, false);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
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
