#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "base/own_event_marker.h"
#include "platform/events/geometry.h"
#include "platform/runloop/main_loop.h"
#include "settings/bindings.h"

// What the device layer needs of the layers above it (the engine's scroll and gesture state, the
// application under the pointer, the action executor, the settings window): one interface the
// program installs at start. What lies below (the settings, the platform's services) it calls
// directly.
namespace nv::devices {

// The marker in field 87 of the mouse-moved and scroll events the thumb wheel makes: the one the
// engine's taps compare with.
inline constexpr std::int64_t kOwnEventMarker = nv::ownEventMarker;

class Program {
 public:
  virtual ~Program() = default;
  // The engine's values, read and written where the engine keeps them (the device layer keeps
  // no copy): the hi-res factor (8 while a mouse runs its hi-res wheel, else 1), the distance
  // past which a quirk move of a held button becomes a direction gesture, the point posted
  // scroll events go to.
  virtual double hiResFactor() = 0;
  virtual void setHiResFactor(double factor) = 0;
  virtual void setQuirkThreshold(double distance) = 0;
  virtual void saveCursorPoint(platform::events::Point point) = 0;
  // The modifier flags the key tap keeps.
  virtual std::uint64_t curModFlags() = 0;
  // The settings key of the application under the pointer ("" the global entry).
  virtual std::string sclKey() = 0;
  virtual void updateAppUnderCursor(platform::events::Point point) = 0;
  // A magnify step of the given value, and the end of a magnify gesture that began (the
  // engine's one ending path: the end event at the cursor, the state reset).
  virtual void postMagnifyGesture(double value) = 0;
  virtual void postMagnifyEnd() = 0;
  // A diverted keyboard key's binding runs (the action executor): binding, current flags.
  virtual void runKeyBinding(const settings::BindAction& binding, std::uint64_t flags) = 0;
  // The Keys tab of the settings window is shown (the keyboard watchers track held keys then).
  virtual bool keyboardTabShowing() = 0;
};

// The program in force: the one installed, else a stand-in that does nothing (hi-res factor 1,
// no flags, the global entry, no tab shown). Installed once at start, before the device threads.
Program& program();
// Not owned: it stays installed until replaced; nullptr goes back to the stand-in.
void installProgram(Program* program);

// Set as the program ends: the main loop serves no more work, and waits for it give up.
std::atomic<bool>& deviceLayerStopping();

// Runs fn on the main loop and returns its result: at once on the loop's thread, else by posting
// it there and waiting. Once the layer is stopping, a wait gives up with a value-initialised
// result (no device, no entry), so a step on another thread ends instead of waiting forever.
template <class F>
auto onMain(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (platform::mainLoop().isMainThread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  platform::mainLoop().post([task] { (*task)(); });
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (deviceLayerStopping()) return R();
  return result.get();
}

// Back to the state at start: tables, queue, transport, discovery, hooks (tests).
void resetDeviceLayer();

}  // namespace nv::devices
