#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/geometry.h"

namespace nv::app {

// What the program's core needs of its windows. The windows live in a module of their own
// (libnimbrevaxon-gui.so beside the executable), loaded once the taps are live; until then, and
// where a member is not set, the core goes without (no status items, no panel showing).
struct GuiLayer {
  // Builds the widget application with its presenters and filters, and installs the windows'
  // content factories. argc must outlive the application.
  std::function<void(int& argc, char** argv)> buildApplication;
  // Ends the widget application at the program's end.
  std::function<void()> destroyApplication;
  // Fonts, palette, style and the toolkit's translations; false, doing nothing, without the
  // widget application.
  std::function<bool()> installLook;
  std::function<void(const std::string& symbol)> showNotification;
  std::function<void(bool visible)> setMicItemVisible;
  std::function<void()> createStatusItems;
  std::function<bool()> settingsPanelShowing;
  std::function<void()> hideSettingsPanel;
  // Members of the settings window's hook tables nobody set (reported at start).
  std::function<std::vector<std::string>()> missingSettingsWindowHooks;
  // The screens as the window system sees them, and its pointer.
  std::function<std::optional<platform::events::Rect>(platform::events::Point)> screenContainingPoint;
  std::function<platform::events::Point()> mouseLocation;
};

GuiLayer& guiLayer();

// Opens the module beside the executable (only there, never on a search path) and finds its
// entry point, which fills guiLayer() when called on the main thread. Any thread; nullptr, with
// the reason, when it cannot be opened.
using GuiInstall = void (*)();
GuiInstall openGuiModule(std::string& error);

// Calls what openGuiModule found (error holds its reason when it found nothing). False, with
// the reason in error, when the layer is not filled after; true at once when it already is.
// Main thread.
bool installGuiModule(GuiInstall install, std::string& error);

}  // namespace nv::app
