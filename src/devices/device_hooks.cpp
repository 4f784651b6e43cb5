#include "devices/device_hooks.h"

#include "devices/bluetooth_manager.h"
#include "devices/device_tables.h"
#include "devices/discovery.h"
#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/keyboards.h"
#include "devices/receiver.h"

namespace nv::devices {

std::atomic<bool>& deviceLayerStopping() {
  static std::atomic<bool> stopping{false};
  return stopping;
}

EngineLink& engineLink() {
  static EngineLink* link = new EngineLink();
  return *link;
}

std::function<void(const std::string&, const std::string&, const std::string&)>& userNotificationHook() {
  static auto* hook = new std::function<void(const std::string&, const std::string&, const std::string&)>(
      [](const std::string&, const std::string&, const std::string&) {});
  return *hook;
}

void resetDeviceLayer() {
  deviceLayerStopping() = false;
  stopDeviceDiscovery();
  resetKeyboards();
  resetBluetoothManager();
  for (int i = 0; i < 4; ++i) {
    resetDongleSlot(i);
    resetKeyboardSlot(i);
    resetMouseSlot(i);
  }
  forgetInitQueue();
  resetTransport();
  resetReceivers();
  resetDivertedControls();
  engineLink() = EngineLink{};
  userNotificationHook() = [](const std::string&, const std::string&, const std::string&) {};
  restartKeyboardHIDManagerHook() = [] {};
}

}  // namespace nv::devices
