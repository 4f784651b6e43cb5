#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/plist_tree.h"
#include "platform/events/geometry.h"
#include "platform/runloop/main_loop.h"

// The displays of the simulated machine, their modes, the window server's Spaces, display
// reconfiguration notices, and the display link.
//
// Machine description:
//   "Displays"              array of dictionaries, the active displays, the main one first unless
//                           one says "main": "id" integer (required, > 0), "uuid" string,
//                           "x", "y", "width", "height" reals (the frame in points, top-left
//                           origin), "refreshRate" real (Hz of the current mode; 0: the mode
//                           reports none), "modeWidth", "modeHeight" reals (default the frame's
//                           size), "hasMode" boolean (default true), "main" boolean.
//                           Default: one 60 Hz display, id 1, 1440 × 900 at (0, 0).
//   "DisplayListError"      boolean: asking for the active displays fails; default false.
//   "MenuBarDisplay"        string, identifier (UUID) of the display with the menu bar, or "Main";
//                           default the main display's UUID.
//   "ManagedDisplaySpaces"  array, the window server's list of managed display spaces as it
//                           reports it ("Display Identifier", "Spaces", "Current Space",
//                           "ManagedSpaceID"); default empty.
//   "DisplayLinkRate"       real, the nominal rate (Hz) of a new display link; default the highest
//                           refresh rate of the active displays.
// Each platform home has its own set (tests get a fresh one per case).

namespace nv::platform::display {

using DisplayId = std::uint32_t;

struct DisplayMode {
  double width = 0;
  double height = 0;
  double refreshRate = 0;
};

struct DisplayInfo {
  DisplayId id = 0;
  std::string uuid;
  events::Rect frame;
  std::optional<DisplayMode> mode;
  bool main = false;
};

// The active displays (at most max), or nullopt when the window server fails to tell.
std::optional<std::vector<DisplayId>> activeDisplayList(std::uint32_t max);
std::optional<DisplayInfo> display(DisplayId id);
std::optional<DisplayMode> displayMode(DisplayId id);
// 0 for an unknown identifier.
DisplayId displayIdFromUUID(const std::string& uuid);
// "Main" or a display UUID; nullopt when the window server tells none.
std::optional<std::string> activeMenuBarDisplayIdentifier();
// UUID of the display whose frame contains the point (nearest display when none does); none
// without displays.
std::optional<std::string> managedDisplayForPoint(events::Point p);
// A copy of the managed display spaces (an array node; never null).
plist::Node managedDisplaySpaces();
// The screens in the system's order (the main one first).
std::vector<DisplayInfo> screens();

// Change flags of a reconfiguration notice.
namespace change {
inline constexpr std::uint32_t kBeginConfiguration = 0x1;
inline constexpr std::uint32_t kMoved = 0x2;
inline constexpr std::uint32_t kSetMain = 0x4;
inline constexpr std::uint32_t kSetMode = 0x8;
inline constexpr std::uint32_t kAdd = 0x10;
inline constexpr std::uint32_t kRemove = 0x20;
inline constexpr std::uint32_t kEnabled = 0x100;
inline constexpr std::uint32_t kDisabled = 0x200;
inline constexpr std::uint32_t kMirror = 0x400;
inline constexpr std::uint32_t kUnMirror = 0x800;
inline constexpr std::uint32_t kDesktopShapeChanged = 0x1000;
}  // namespace change

using ReconfigurationCallback = std::function<void(DisplayId display, std::uint32_t flags)>;
// Callbacks run on the main loop. A change of the display keys in machine.plist sends them a
// notice (mode set, added, removed). Returns an id for removal.
int registerReconfigurationCallback(ReconfigurationCallback cb);
void removeReconfigurationCallback(int id);

// Host time: nanoseconds of the main loop's clock; its time base is 1 / 1.
std::uint64_t hostTime();
struct TimeBase {
  std::uint32_t numer = 1;
  std::uint32_t denom = 1;
};
TimeBase hostTimeBase();

// A display link for the active displays: once started it calls its output callback once per
// frame with the host time (seconds) of the frame. In the program the callback runs on a thread
// of the link's own; under a manual main loop it runs on the main loop at each frame of the
// virtual clock, so tests advance time and see frames.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  using Callback = std::function<void(DisplayLink& link, double hostSeconds)>;
  // Null when there is no active display or the list fails.
  static std::shared_ptr<DisplayLink> createWithActiveDisplays();
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  void setOutputCallback(Callback cb);
  // Any thread, also from inside the callback.
  void start();
  void stop();
  bool isRunning() const;
  // The nominal refresh period as time value / time scale seconds.
  std::pair<std::int64_t, std::int32_t> nominalOutputVideoRefreshPeriod() const;
  double nominalRate() const { return rate_; }

 private:
  explicit DisplayLink(double rate, bool onMainLoop);
  void threadMain();
  void fire(double hostSeconds);

  double rate_;
  bool onMainLoop_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Callback callback_;
  bool running_ = false;
  bool quit_ = false;
  std::thread thread_;
  TimerRef timer_;
};
using DisplayLinkRef = std::shared_ptr<DisplayLink>;

namespace control {
// Sends every callback the notice (on the main loop), as after a change of the displays made
// in memory through Machine::current().
void reconfigure(DisplayId display, std::uint32_t flags);
// Makes the link tick on the main loop even when it is not a manual loop (or back).
void setTicksOnMainLoop(std::optional<bool> onMainLoop);
void reset();
}  // namespace control

}  // namespace nv::platform::display
