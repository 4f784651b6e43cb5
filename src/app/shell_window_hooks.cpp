#include "app/shell_window_hooks.h"

#include <QCursor>
#include <QGuiApplication>

#include "app/relaunch.h"
#include "platform/events/event_tap.h"
#include "platform/qt/floating_window.h"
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
  h.screenContainingPoint = [](platform::events::Point p) { return platform::qt::screenFrameContaining(p); };
  h.mouseLocation = [] {
    if (QGuiApplication::instance()) return platform::qt::fromQPoint(QCursor::pos());
    return platform::events::cursorLocation();
  };
  h.toggleMicMute = nothing;
  h.quit = [] { platform::mainLoop().quit(); };
  h.activateApplication = [] {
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
  static ShellWindowHooks* hooks = new ShellWindowHooks(standIns());
  return *hooks;
}

void resetShellWindowHooks() { shellWindowHooks() = standIns(); }

std::optional<platform::events::Rect>& panelScreen() {
  static std::optional<platform::events::Rect> screen;
  return screen;
}

}  // namespace nv::app
