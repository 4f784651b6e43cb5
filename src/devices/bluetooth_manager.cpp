/*
 * Holds the single BluetoothManager and the table reset that a power-on after wake triggers. A
 * power notice goes to forward, with state recorded first, or to centralManagerDidUpdateState.
 * That path calls clearDeviceTables, which sets deviceInited, so the reset runs once until
 * deviceInited is cleared again.
 */
#include "devices/bluetooth_manager.h"

#include "devices/discovery.h"
#include "devices/init_queue.h"
#include "devices/keyboards.h"

namespace nv::devices {

namespace {
std::unique_ptr<BluetoothManager>& instance() {
  // The holder is heap-allocated and never freed, so static destruction never runs it;
  // resetBluetoothManager empties it instead.
  static std::unique_ptr<BluetoothManager>* m = new std::unique_ptr<BluetoothManager>();
  return *m;
}
}  // namespace

BluetoothManager::BluetoothManager() {
  centralManager = platform::bluetooth::CentralManager::create([this](int s) {
    if (forward) {
      state = s;
      forward(s);
      return;
    }
    centralManagerDidUpdateState(s);
  });
}

void BluetoothManager::centralManagerDidUpdateState(int centralState) {
  if (centralState == platform::bluetooth::kStatePoweredOn && directDeviceConnected() && waked && !deviceInited)
    clearDeviceTables();
  state = centralState;
}

BluetoothManager& sharedBluetoothManager() {
  auto& m = instance();
  if (!m) m = std::make_unique<BluetoothManager>();
  return *m;
}
bool bluetoothManagerBuilt() { return instance() != nullptr; }

bool directDeviceConnected() {
  for (const auto& k : sharedLogiKeybsNoUI().k.get())
    if (k.valid && k.usbIndex == 0xFF) return true;
  for (const auto& m : sharedMiceNoUI().m.get())
    if (m.valid && m.usbIndex == 0xFF) return true;
  return false;
}

void resetDeviceTables() {
  for (int i = 0; i < 4; ++i) resetDongleSlot(i);
  for (int i = 0; i < 4; ++i) resetKeyboardSlot(i);
  for (int i = 0; i < 4; ++i) resetMouseSlot(i);
  resetInitQueue();
}

void clearDeviceTables() {
  resetDeviceTables();
  startDeviceDiscovery();
  startKeyboardHIDManager();
  // Only an existing manager is marked, because sharedBluetoothManager would build one here and
  // start observing.
  if (bluetoothManagerBuilt()) sharedBluetoothManager().deviceInited = true;
}

void resetBluetoothManager() { instance().reset(); }

}  // namespace nv::devices
