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

// What the device layer needs of its neighbours: the engine's shared scroll and gesture state,
// the action executor, and the user-notification centre. Each is a plain value or a hook with a
// harmless default; the program connects the hooks at start.
namespace nv::devices {

// The marker in field 87 of the mouse-moved and scroll events the thumb wheel makes: the one the
// engine's taps compare with.
inline constexpr std::int64_t kOwnEventMarker = nv::ownEventMarker;

struct EngineLink {
  // The scroll engine's hi-res factor (8 while a mouse runs its hi-res wheel, else 1).
  double hiResFactor = 1.0;
  // Distance past which a quirk move of a held button becomes a direction gesture.
  double quirkThreshold = 40.0;
  // The magnify gesture state of the engine (0: none).
  int magnifyState = 0;
  platform::events::Point savedCursorPoint{};
  // The modifier flags the key tap keeps.
  std::function<std::uint64_t()> curModFlags = [] { return std::uint64_t{0}; };
  // The settings key of the application under the pointer ("" the global entry).
  std::function<std::string()> sclKey = [] { return std::string(); };
  std::function<void(platform::events::Point)> updateAppUnderCursor = [](platform::events::Point) {};
  // A magnify step of the given value (end false).
  std::function<void(double value)> postMagnifyGesture = [](double) {};
  // A diverted keyboard key's binding runs (the action executor): binding, current flags.
  std::function<void(const settings::BindAction& binding, std::uint64_t flags)> runKeyBinding =
      [](const settings::BindAction&, std::uint64_t) {};
  // The engine keeps its own copies of the values above; the program makes them follow every
  // write here. Unset, only the values above change.
  std::function<void(double)> hiResFactorChanged;
  std::function<void(double)> quirkThresholdChanged;
  std::function<void()> magnifyEnded;
  std::function<void(platform::events::Point)> cursorPointSaved;
};
EngineLink& engineLink();
// Write a value of the link and tell the engine.
void setHiResFactor(double factor);
void setQuirkThreshold(double distance);
void endMagnifyState();
void saveCursorPoint(platform::events::Point p);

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
