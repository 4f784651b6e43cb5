#pragma once
// Power sources: the machine's internal battery as the power-source list describes it, and the
// run-loop source that tells the program when that changes.
//
// Machine-description key (machine.plist):
//   "InternalBattery"  dictionary; absent means a notebook battery with the defaults below.
//       "Is Present"          boolean, default true: false means the machine has no battery
//       "Current Capacity"    integer, default 100 (per cent)
//       "Is Charging"         boolean, default false
//       "Power Source State"  text, default "AC Power" ("Battery Power" when unplugged)
//     Values are handed on as stored, so a damaged entry reaches the program as it is.
// A rewrite of machine.plist that changes the power-source list (the file is watched while a
// source is in the main loop), or a change of the battery through setInternalBattery, fires every
// installed callback on the main loop; a rewrite that leaves the list as it was fires none.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/plist_tree.h"

namespace nv::platform::power {

// An array with one description dictionary per power source ("Type" "InternalBattery", "Name",
// "Is Present", "Current Capacity", "Max Capacity", "Is Charging", "Power Source State").
plist::Node copyPowerSourcesInfo();

// The run-loop source of power-source notifications. Main thread only.
class NotificationSource {
 public:
  virtual ~NotificationSource() = default;
  // Adds the source to the main loop in force; a second add does nothing.
  virtual void addToMainLoop() = 0;
  virtual bool inMainLoop() const = 0;
  virtual void removeFromMainLoop() = 0;
};
std::shared_ptr<NotificationSource> createNotificationRunLoopSource(std::function<void()> callback);

// Control surface: the battery as the simulated machine holds it.
struct BatteryState {
  bool present = true;
  std::int64_t currentCapacity = 100;
  bool isCharging = false;
  std::string powerSourceState = "AC Power";
};
// Changes the machine description in memory and notifies every source in the main loop.
void setInternalBattery(const BatteryState& state);
// Posts the callbacks of every source in the main loop, as a power-source change does.
void notifyPowerSourcesChanged();

}  // namespace nv::platform::power
