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

void setHiResFactor(double factor) {
  auto& link = engineLink();
  link.hiResFactor = factor;
  if (link.hiResFactorChanged) link.hiResFactorChanged(factor);
}
void setQuirkThreshold(double distance) {
  auto& link = engineLink();
  link.quirkThreshold = distance;
  if (link.quirkThresholdChanged) link.quirkThresholdChanged(distance);
}
void endMagnifyState() {
  auto& link = engineLink();
  link.magnifyState = 0;
  if (link.magnifyEnded) link.magnifyEnded();
}
void saveCursorPoint(platform::events::Point p) {
  auto& link = engineLink();
  link.savedCursorPoint = p;
  if (link.cursorPointSaved) link.cursorPointSaved(p);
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
