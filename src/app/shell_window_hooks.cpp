/*
 * Holds the process-wide ShellWindowHooks table, first filled by standIns: the monitor and
 * microphone hooks do nothing, while screen lookup, pointer, quit, activation, hiding and detached
 * launch forward to the GUI layer, the main loop, the workspace and launchDetachedAfter.
 * resetShellWindowHooks puts that set back.
 */
#include "app/shell_window_hooks.h"

#include "app/gui_layer.h"
#include "app/relaunch.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::app {

namespace {

ShellWindowHooks standIns() {
  ShellWindowHooks h;
  auto nothing = [] {};
  h.startButtonMonitor = nothing;
  h.stopButtonMonitor = nothing;
  h.startKeyMonitor = nothing;
  h.stopKeyMonitor = nothing;
  h.startReportRateMeter = nothing;
  h.stopReportRateMeter = nothing;
  // The window system's screens and pointer once the windows are loaded; before, no screen and
  // the event stream's pointer.
  h.screenContainingPoint = [](platform::events::Point p) { return guiLayer().screenContainingPoint(p); };
  h.mouseLocation = [] {
    // Uses the GUI layer's pointer when it reports one, and falls back to the event stream's
    // cursor location.
    if (auto p = guiLayer().mouseLocation()) return *p;
    return platform::events::cursorLocation();
  };
  h.toggleMicMute = nothing;
  h.quit = [] { platform::mainLoop().quit(); };
  h.activateApplication = [] {
    // Activates by the process identifier of the current application.
    platform::workspace::activate(platform::workspace::currentApplication().processIdentifier);
  };
  h.hideApplication = [] { platform::workspace::hideCurrentApplication(); };
  h.launchDetached = [](const std::vector<std::string>& argv, double delay) {
    return launchDetachedAfter(argv, delay);
  };
  return h;
}

}  // namespace

ShellWindowHooks& shellWindowHooks() {
  // Allocated once and never deleted, so references to it stay valid through exit.
  static ShellWindowHooks* hooks = new ShellWindowHooks(standIns());
  return *hooks;
}

void resetShellWindowHooks() { shellWindowHooks() = standIns(); }

std::optional<platform::events::Rect>& panelScreen() {
  static std::optional<platform::events::Rect> screen;
  return screen;
}

}  // namespace nv::app
