#include "engine/engine_state.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace nv::engine {

namespace {
struct State {
  std::mutex mutex;  // the proxy's
  // The saved point, written at every wheel notch and read on other threads too, without a lock:
  // its one writer (the main thread) makes the count odd, writes both halves and makes it even
  // again; a reader takes the halves if the count was even before them and the same after.
  std::atomic<std::uint64_t> savedCount{0};
  std::atomic<double> savedX{0}, savedY{0};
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
  auto& s = state();
  for (;;) {
    const auto count = s.savedCount.load(std::memory_order_acquire);
    if (count & 1) {
      std::this_thread::yield();  // the writer is between the halves
      continue;
    }
    // Acquired: a half of a later write brings that write's odd count with it to the check.
    const platform::events::Point p{s.savedX.load(std::memory_order_acquire), s.savedY.load(std::memory_order_acquire)};
    if (s.savedCount.load(std::memory_order_relaxed) == count) return p;
  }
}
void setSavedCursorPoint(platform::events::Point p) {
  auto& s = state();
  const auto count = s.savedCount.load(std::memory_order_relaxed);
  s.savedCount.store(count + 1, std::memory_order_relaxed);
  // Released: they carry the odd count to a reader that takes either.
  s.savedX.store(p.x, std::memory_order_release);
  s.savedY.store(p.y, std::memory_order_release);
  s.savedCount.store(count + 2, std::memory_order_release);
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
  setSavedCursorPoint({});
  std::lock_guard lock(state().mutex);
  state().proxy = {};
  state().curMod = 0;
  state().heldMod = 0;
}

}  // namespace nv::engine
