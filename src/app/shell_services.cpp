/*
 * Keeps the process-wide ShellServices table, the Bluetooth state and the screen size as
 * function-local statics. The table starts as the set standIns builds, where every member is set:
 * most do nothing, menuBarDisplaySize reports 1440 by 900, bluetoothDirectDeviceConnected reports
 * false, and requestNotificationAuthorization makes the real request. resetShellServices restores
 * that set and a fresh BluetoothState together.
 */
#include "app/shell_services.h"

#include "app/user_notifications_client.h"

namespace nv::app {

namespace {
ShellServices standIns() {
  ShellServices s;
  auto nothing = [] {};
  s.startAccelerationOverride = nothing;
  s.restoreAcceleration = nothing;
  s.applyAccelerationOverrideAfterWake = nothing;
  s.menuBarDisplaySize = [] { return std::pair<double, double>{1440, 900}; };
  s.registerDisplayReconfiguration = nothing;
  s.refreshDisplayTiming = nothing;
  s.stopDisplayLink = nothing;
  s.buildBluetoothManager = nothing;
  s.startDeviceDiscovery = nothing;
  s.stopDeviceDiscovery = nothing;
  s.startKeyboardHIDManager = nothing;
  s.stopKeyboardHIDManager = nothing;
  s.startKeyboardServiceClient = nothing;
  s.clearKeyMappings = nothing;
  s.bluetoothDirectDeviceConnected = [] { return false; };
  s.resetDeviceTables = nothing;
  s.runInitQueue = nothing;
  s.buildHIDPostManager = nothing;
  s.loadShortcutNames = nothing;
  s.startDockObserver = nothing;
  s.releaseHeldInput = nothing;
  s.scanInstalledApplications = nothing;
  s.updateAppList = nothing;
  s.applyStatusItemSpacing = [](bool) {};
  s.relaunchApp = nothing;
  s.startChargeLimitObservation = nothing;
  s.requestNotificationAuthorization = [] { requestNotificationAuthorization(); };
  s.terminate = nothing;
  return s;
}

ShellServices& storage() {
  // Allocated once and never deleted, so the reference stays valid even for code that runs during
  // static destruction at exit.
  static ShellServices* s = new ShellServices(standIns());
  return *s;
}
BluetoothState& bt() {
  static BluetoothState* b = new BluetoothState();
  return *b;
}
}  // namespace

ShellServices& shellServices() { return storage(); }
void resetShellServices() {
  // Replaces every member at once, dropping any entry point installed since start-up.
  storage() = standIns();
  bt() = BluetoothState{};
}
BluetoothState& bluetoothState() { return bt(); }

}  // namespace nv::app

namespace nv::app {
std::pair<double, double>& screenSize() {
  // Starts at 1440 by 900, the same size standIns reports for the menu-bar display, until start-up
  // or the settings panel writes it.
  static std::pair<double, double> size{1440, 900};
  return size;
}
}  // namespace nv::app
