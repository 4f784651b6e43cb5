#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

#include "base/own_event_marker.h"
#include "platform/events/geometry.h"
#include "platform/runloop/main_loop.h"
#include "settings/bindings.h"

// What the device layer needs of its neighbours: the engine's scroll and gesture state, the
// action executor, and the user-notification centre. Each is a hook with a harmless default;
// the program connects them at start.
namespace nv::devices {

// The marker in field 87 of the mouse-moved and scroll events the thumb wheel makes: the one the
// engine's taps compare with.
inline constexpr std::int64_t kOwnEventMarker = nv::ownEventMarker;

struct EngineLink {
  // The engine's values, read and written where the engine keeps them (the device layer keeps
  // no copy): the hi-res factor (8 while a mouse runs its hi-res wheel, else 1), the distance
  // past which a quirk move of a held button becomes a direction gesture, the point posted
  // scroll events go to.
  std::function<double()> hiResFactor = [] { return 1.0; };
  std::function<void(double factor)> setHiResFactor = [](double) {};
  std::function<void(double distance)> setQuirkThreshold = [](double) {};
  std::function<void(platform::events::Point)> saveCursorPoint = [](platform::events::Point) {};
  // The modifier flags the key tap keeps.
  std::function<std::uint64_t()> curModFlags = [] { return std::uint64_t{0}; };
  // The settings key of the application under the pointer ("" the global entry).
  std::function<std::string()> sclKey = [] { return std::string(); };
  std::function<void(platform::events::Point)> updateAppUnderCursor = [](platform::events::Point) {};
  // A magnify step of the given value, and the end of a magnify gesture that began (the
  // engine's one ending path: the end event at the cursor, the state reset).
  std::function<void(double value)> postMagnifyGesture = [](double) {};
  std::function<void()> postMagnifyEnd = [] {};
  // A diverted keyboard key's binding runs (the action executor): binding, current flags.
  std::function<void(const settings::BindAction& binding, std::uint64_t flags)> runKeyBinding =
      [](const settings::BindAction&, std::uint64_t) {};
};
EngineLink& engineLink();

// Posts a user notification: (title, body, identifier). Records nothing until the program sets it.
std::function<void(const std::string&, const std::string&, const std::string&)>& userNotificationHook();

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
