#pragma once
#include <vector>

#include "platform/workspace/notification_center.h"

namespace nv::app {

// Registers the workspace, session and input-source observers.
void registerLifecycleObservers();
void unregisterLifecycleObservers();

void onAppLaunched(const platform::workspace::Notification& note);
void onAppTerminated(const platform::workspace::Notification& note);
void onAppActivated(const platform::workspace::Notification& note);
// Sleep, or the user session made inactive.
void onSystemSleep();
// Wake, or the user session made active again.
void onSystemWake();
void reapplyAfterWake();
// The Bluetooth manager's state as the shell reads and writes it; 5 is powered on.
struct BluetoothState {
  int state = 0;
  bool waked = true;
  bool deviceInited = true;
};
BluetoothState& bluetoothState();
// The Bluetooth manager's state handler: on power-on after a wake, brings the devices up.
void onBluetoothStateChanged(int state);
void onWillResignActive();
void onWillBecomeActive();
// The reverse of start-up, run once as the program quits.
void prepareForTermination();
// Whether the settings save of the quit path failed (the program then exits with status 1; the
// stored settings stay as they were).
bool quitSaveFailed();
void refreshInputSources();
void refreshCurrentInputSource();

// The first activation while the icon is hidden leaves it hidden.
bool& becomeActiveSkip();

// The taps switched off at quit, in order: all fifteen.
std::vector<int> tapsDisabledAtQuit();

// Observers off, flags and the Bluetooth state back to their first values.
void resetLifecycle();

}  // namespace nv::app
