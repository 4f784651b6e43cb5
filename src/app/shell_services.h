#pragma once
#include <functional>
#include <string>
#include <utility>

namespace nv::app {

// The entry points of subsystems that the shell starts, stops and wakes. Those not built yet
// are stand-ins that do nothing (or report a neutral answer); each subsystem installs its real
// entry points as it arrives, and tests install recorders.
struct ShellServices {
  // Input engine.
  std::function<void()> startAccelerationOverride;
  std::function<void()> restoreAcceleration;
  std::function<void()> applyAccelerationOverrideAfterWake;  // useAppRes off, then apply
  std::function<std::pair<double, double>()> menuBarDisplaySize;
  std::function<void()> registerDisplayReconfiguration;
  std::function<void()> refreshDisplayTiming;
  std::function<void()> stopDisplayLink;
  // Device layer.
  std::function<void()> buildBluetoothManager;
  std::function<void()> startDeviceDiscovery;
  std::function<void()> stopDeviceDiscovery;
  std::function<void()> startKeyboardHIDManager;
  std::function<void()> stopKeyboardHIDManager;
  std::function<void()> startKeyboardServiceClient;
  std::function<void()> clearKeyMappings;  // "UserKeyMapping" := [] on every keyboard service
  std::function<bool()> bluetoothDirectDeviceConnected;
  std::function<void()> resetDeviceTables;  // tables to initial slots, init queue idle
  std::function<void()> runInitQueue;
  // Actions.
  std::function<void()> buildHIDPostManager;
  std::function<void()> loadShortcutNames;
  std::function<void()> startDockObserver;
  // Ends a press the program holds and clears the modifiers it set system-wide (sleep, quit).
  std::function<void()> releaseHeldInput;
  // Application lists.
  std::function<void()> scanInstalledApplications;
  std::function<void()> updateAppList;
  // Shell windows.
  // Takes the "tightenIcon" switch read on the main thread: it also runs on the background queue.
  std::function<void(bool tightenIcon)> applyStatusItemSpacing;
  std::function<void()> relaunchApp;
  // Charge limit.
  std::function<void()> startChargeLimitObservation;
  // Notifications (by default the real request, user_notifications_client.h).
  std::function<void()> requestNotificationAuthorization;
  // Ends the program (after prepareForTermination has run).
  std::function<void()> terminate;
};

// The services in force; every member is set (to a stand-in when nothing else was installed).
ShellServices& shellServices();
// Back to the stand-ins.
void resetShellServices();

// The Bluetooth manager's state as the shell reads and writes it; 5 is powered on.
struct BluetoothState {
  int state = 0;
  bool waked = true;
  bool deviceInited = true;
};
BluetoothState& bluetoothState();

}  // namespace nv::app

namespace nv::app {
// The size of the display with the menu bar, read by the notification and hint windows.
std::pair<double, double>& screenSize();
}  // namespace nv::app
