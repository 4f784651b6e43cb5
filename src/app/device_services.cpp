/*
 * Connects the Bluetooth manager's state notices to the shell's handler, and at shutdown raises
 * the device layer's stopping flag and ends its transport waits.
 */
#include "app/device_services.h"

#include "app/lifecycle.h"
#include "devices/bluetooth_manager.h"
#include "devices/device_hooks.h"
#include "devices/discovery.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/key_mapping.h"
#include "devices/keyboards.h"

namespace nv::app {

void buildBluetoothManager() {
  auto& manager = devices::sharedBluetoothManager();
  manager.forward = [](int state) { onBluetoothStateChanged(state); };
}

void shutDownDeviceServices() {
  devices::deviceLayerStopping() = true;
  devices::endTransportWaits();
}

}  // namespace nv::app
