#include "actions/shell_state.h"

namespace nv::actions {

namespace {
struct State {
  std::unordered_map<std::int32_t, platform::workspace::RunningApplication> running;
  CurApp cur;
  std::vector<platform::inputsources::InputSource> sources;
  std::int64_t currentSource = -1;
};
State& state() {
  static State* s = new State();
  return *s;
}
}  // namespace

std::unordered_map<std::int32_t, platform::workspace::RunningApplication>& runningAppsByPid() { return state().running; }
CurApp& curApp() { return state().cur; }
std::vector<platform::inputsources::InputSource>& inputSources() { return state().sources; }
std::int64_t& currentInputSourceIndex() { return state().currentSource; }
void resetShellState() { state() = State{}; }

}  // namespace nv::actions
