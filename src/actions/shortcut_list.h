#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The names of the user's shortcuts, read from the system's command-line tool.

namespace nv::actions {

// The names of "/usr/bin/shortcuts list", one a line, trimmed of blanks, blank lines dropped, in
// output order; empty when the tool is missing, cannot start or prints no valid UTF-8. Blocks
// until the tool has exited.
std::vector<std::string> loadShortcutNames();

// The shared list. Replaced whole by each load (from the start-up queue or the main thread) and
// read on the main thread; a reader gets a consistent copy.
class ShortcutList {
 public:
  static ShortcutList& shared();
  std::vector<std::string> names() const;
  void setNames(std::vector<std::string> names);
  bool contains(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// loadShortcutNames into the shared list.
void reloadShortcutNames();

}  // namespace nv::actions
