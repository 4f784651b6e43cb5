/*
 * Builds the shared state on first use, numbers list versions from one counter, and caches pid
 * look-ups in the running-application list.
 */
#include "actions/shell_state.h"

namespace nv::actions {

namespace {
using State = detail::ShellState;
State& state() { return detail::shellState(); }
}  // namespace

detail::ShellState* detail::newShellState() { return new ShellState(); }

std::uint64_t RunningApps::nextVersion() {
  static std::uint64_t last = 0;
  return ++last;
}

const platform::workspace::RunningApplication* RunningApps::entryOf(std::int32_t pid) const {
  // Slot is pid modulo 8; a hit needs the current version and same pid, and misses are cached as
  // null too.
  auto& f = found_[static_cast<std::uint32_t>(pid) % found_.size()];
  if (f.version == version_ && f.pid == pid) return f.entry;
  auto it = map_.find(pid);
  f = {version_, pid, it == map_.end() ? nullptr : &it->second};
  return f.entry;
}

std::vector<platform::inputsources::InputSource>& inputSources() { return state().sources; }
std::int64_t& currentInputSourceIndex() { return state().currentSource; }
void resetShellState() { state() = State{}; }

}  // namespace nv::actions
