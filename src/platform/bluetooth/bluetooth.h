#pragma once
#include <functional>
#include <memory>

// The Bluetooth controller's power state, as a central manager observes it. The state notices
// arrive on the main loop: one soon after the manager is made, then one per change.
// Machine description: "BluetoothPowered" boolean, the controller is on at start (default true).
namespace nv::platform::bluetooth {

inline constexpr int kStateUnknown = 0;
inline constexpr int kStatePoweredOff = 4;
inline constexpr int kStatePoweredOn = 5;

class CentralManager {
 public:
  // The delegate hears every state notice; it lives as long as the manager.
  static std::shared_ptr<CentralManager> create(std::function<void(int state)> didUpdateState);
  int state() const { return state_; }
  void deliver(int state);

 private:
  std::function<void(int)> delegate_;
  int state_ = kStateUnknown;
};

namespace control {
// Switches the controller on or off; live managers hear of it on the main loop.
void setPoweredOn(bool on);
bool poweredOn();
void reset();
}  // namespace control

}  // namespace nv::platform::bluetooth
