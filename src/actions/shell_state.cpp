#include "actions/shell_state.h"

namespace nv::actions {

namespace {
struct State {
  RunningApps running;
  CurApp cur;
  std::vector<platform::inputsources::InputSource> sources;
  std::int64_t currentSource = -1;
};
State& state() {
  static State* s = new State();
  return *s;
}
}  // namespace

std::uint64_t RunningApps::nextVersion() {
  static std::uint64_t last = 0;
  return ++last;
}

const platform::workspace::RunningApplication* RunningApps::entryOf(std::int32_t pid) const {
  auto& f = found_[static_cast<std::uint32_t>(pid) % found_.size()];
  if (f.version == version_ && f.pid == pid) return f.entry;
  auto it = map_.find(pid);
  f = {version_, pid, it == map_.end() ? nullptr : &it->second};
  return f.entry;
}

RunningApps& runningAppsByPid() { return state().running; }
CurApp& curApp() { return state().cur; }
std::vector<platform::inputsources::InputSource>& inputSources() { return state().sources; }
std::int64_t& currentInputSourceIndex() { return state().currentSource; }
void resetShellState() { state() = State{}; }

}  // namespace nv::actions
