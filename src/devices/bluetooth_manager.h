#pragma once
#include <functional>
#include <memory>

#include "platform/bluetooth/bluetooth.h"

// Watches the Bluetooth power state. After a wake that found a directly connected device while
// Bluetooth was off, the first power-on notice resets the device tables and rediscovers the
// devices, once per wake. Main thread.
namespace nv::devices {

class BluetoothManager {
 public:
  BluetoothManager();
  std::shared_ptr<platform::bluetooth::CentralManager> centralManager;
  int state = platform::bluetooth::kStateUnknown;
  bool waked = true;
  bool deviceInited = true;

  void centralManagerDidUpdateState(int centralState);
  // When set, the notices go here instead (the program's shell keeps the sleep and wake flags).
  std::function<void(int state)> forward;
};

// Built on first use; building it starts the observation.
BluetoothManager& sharedBluetoothManager();
bool bluetoothManagerBuilt();

// A mouse or keyboard slot holds a directly connected device (device index 0xFF).
bool directDeviceConnected();

// Every table slot back to its initial value, the queue emptied, discovery and the keyboard HID
// manager restarted, deviceInited set.
void clearDeviceTables();
// Only the first part of it: every table slot back to its initial value and the queue emptied.
void resetDeviceTables();

void resetBluetoothManager();

}  // namespace nv::devices
