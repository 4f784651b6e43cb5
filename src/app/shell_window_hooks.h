#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/geometry.h"

// What the shell's windows (status items, settings panel, notification and hint windows) call
// in other parts of the program, and the bits of shell state they share. Coordinates are screen
// points with the origin at the top left of the main display, y growing downwards.

namespace nv::app {

struct ShellWindowHooks {
  // The settings window's input monitors: started by the panel by the selected tab, stopped
  // when it closes. Stand-ins do nothing.
  std::function<void()> startButtonMonitor;
  std::function<void()> stopButtonMonitor;
  std::function<void()> startKeyMonitor;
  std::function<void()> stopKeyMonitor;
  std::function<void()> startReportRateMeter;
  std::function<void()> stopReportRateMeter;
  // The frame of the screen that contains a point; nullopt when it lies on none. Stand-in: the
  // window system's screens (none before the windows are loaded).
  std::function<std::optional<platform::events::Rect>(platform::events::Point)> screenContainingPoint;
  // Where the pointer is. Stand-in: the window system's pointer, or the event stream's
  // before the windows are loaded.
  std::function<platform::events::Point()> mouseLocation;
  // Mutes or unmutes the microphone (the microphone item's action). Stand-in does nothing.
  std::function<void()> toggleMicMute;
  // The program's quit path, which runs prepareForTermination. Stand-in: quits the main loop.
  std::function<void()> quit;
  // Makes this program the active application / hides it. Stand-ins: the workspace's.
  std::function<void()> activateApplication;
  std::function<void()> hideApplication;
  // Starts a program from an argument vector after a delay, detached from this process; false
  // when it cannot be started. Stand-in: launchDetachedAfter (relaunch.h).
  std::function<bool(const std::vector<std::string>& argv, double delaySeconds)> launchDetached;
};

// The hooks in force; every member is set.
ShellWindowHooks& shellWindowHooks();
// Back to the stand-ins.
void resetShellWindowHooks();

// The size of the screen the notification and hint windows measure against is screenSize()
// (shell_services.h): set at start-up from the menu-bar display, and by the settings panel from
// the screen it is placed on.

// The frame of the screen the settings panel was last placed on; nullopt until it is first
// placed on one. Main thread only.
std::optional<platform::events::Rect>& panelScreen();

}  // namespace nv::app
