#include "app/device_services.h"

#include "app/lifecycle.h"
#include "app/shell_services.h"
#include "devices/bluetooth_manager.h"
#include "devices/device_hooks.h"
#include "devices/discovery.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/key_mapping.h"
#include "devices/keyboards.h"

namespace nv::app {

void installDeviceServices() {
  auto& s = shellServices();
  s.startDeviceDiscovery = [] { devices::startDeviceDiscovery(); };
  s.stopDeviceDiscovery = [] { devices::stopDeviceDiscovery(); };
  s.buildBluetoothManager = [] {
    auto& manager = devices::sharedBluetoothManager();
    manager.forward = [](int state) { onBluetoothStateChanged(state); };
  };
  s.bluetoothDirectDeviceConnected = [] { return devices::directDeviceConnected(); };
  s.resetDeviceTables = [] { devices::resetDeviceTables(); };
  s.runInitQueue = [] { devices::runInitQueue(); };
  s.startKeyboardHIDManager = [] { devices::startKeyboardHIDManager(); };
  s.stopKeyboardHIDManager = [] { devices::stopKeyboardHIDManager(); };
  s.startKeyboardServiceClient = [] { devices::startKeyboardServiceClient(); };
  s.clearKeyMappings = [] { devices::clearKeyMappings(); };
}

void shutDownDeviceServices() {
  devices::deviceLayerStopping() = true;
  devices::endTransportWaits();
}

}  // namespace nv::app
