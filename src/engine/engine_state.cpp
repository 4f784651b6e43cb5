#include "engine/engine_state.h"

#include <atomic>
#include <mutex>

namespace nv::engine {

namespace {
struct State {
  std::mutex mutex;
  platform::events::Point saved;
  platform::events::TapProxy proxy;
  std::atomic<std::uint64_t> curMod{0};
  std::atomic<std::uint64_t> heldMod{0};
};
State& state() {
  static State* s = new State();
  return *s;
}
}  // namespace

platform::events::Point savedCursorPoint() {
  std::lock_guard lock(state().mutex);
  return state().saved;
}
void setSavedCursorPoint(platform::events::Point p) {
  std::lock_guard lock(state().mutex);
  state().saved = p;
}
platform::events::TapProxy btnTapProxy() {
  std::lock_guard lock(state().mutex);
  return state().proxy;
}
void setBtnTapProxy(platform::events::TapProxy proxy) {
  std::lock_guard lock(state().mutex);
  state().proxy = std::move(proxy);
}
std::uint64_t curModFlags() { return state().curMod.load(); }
void setCurModFlags(std::uint64_t flags) { state().curMod.store(flags); }
std::uint64_t heldModFlags() { return state().heldMod.load(); }
void setHeldModFlags(std::uint64_t flags) { state().heldMod.store(flags); }

void resetEngineState() {
  std::lock_guard lock(state().mutex);
  state().saved = {};
  state().proxy = {};
  state().curMod = 0;
  state().heldMod = 0;
}

}  // namespace nv::engine
