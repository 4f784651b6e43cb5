#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "settings/device_options.h"

// The opening that the set-up steps of mice and Logitech keyboards share: what the slot holds
// when the step starts and the route to it, and whether the slot still holds that device in the
// same generation at each later turn (a step's writes go nowhere else).
namespace nv::devices {

struct StepStart {
  DeviceHandle dev;
  std::uint8_t usbIndex = 0xFF;
  int opt = -1;  // the saved entry's index
  std::uint64_t generation = 0;
  AckSet route = AckSet::usbAck;
};

// The tables of one kind of slot: found (no UI), shown (with the saved entry's index), saved.
struct MouseSlots {
  static const auto& found() { return sharedMiceNoUI().m.get(); }
  static const auto& shown() { return sharedMiceUI().m.get(); }
  static std::size_t savedCount() { return settings::sharedMiceOpt().m.get().size(); }
};
struct KeyboardSlots {
  static const auto& found() { return sharedLogiKeybsNoUI().k.get(); }
  static const auto& shown() { return sharedLogiKeybsUI().k.get(); }
  static std::size_t savedCount() { return settings::sharedLogiKeysOpt().k.get().size(); }
};

// True while slot i still holds the device the step started with, in the same generation. Main loop.
template <class Slots>
bool stillHolds(int i, const StepStart& s) {
  const auto& e = Slots::found()[i];
  return tablesGeneration() == s.generation && e.valid && e.dev == s.dev && Slots::shown()[i].optIndex == s.opt &&
         static_cast<std::size_t>(s.opt) < Slots::savedCount();
}

// Begins a step on slot i, on the step's thread: 0 with `start` filled; else the step's result,
// -1 no device or no saved entry, 20 a transport that is neither Bluetooth nor USB.
template <class Slots>
int beginStep(int i, StepStart& start) {
  if (i < 0 || i > 3) return -1;
  auto s = onMain([i]() -> std::optional<StepStart> {
    const auto& e = Slots::found()[i];
    if (!e.dev) return std::nullopt;
    return StepStart{e.dev, e.usbIndex, Slots::shown()[i].optIndex, tablesGeneration()};
  });
  if (!s) return -1;
  const auto route = routeFor(s->dev);
  if (!route) return 20;
  if (s->opt < 0) return -1;
  start = *s;
  start.route = *route;
  return 0;
}

}  // namespace nv::devices
