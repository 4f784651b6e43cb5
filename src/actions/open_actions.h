#pragma once
#include <string>
#include <vector>

// The "App Launch" and "Url" actions: launching an application by name, and opening, running or
// launching what a typed text names.

namespace nv::actions {

// An installed or running application the "App Launch" menus offer.
struct Application {
  std::string url;  // file URL of its bundle
  std::string name;
  std::string id;
  bool operator==(const Application&) const = default;
};
// The applications offered, replaced whole by the application scan (any thread).
std::vector<Application> appList();
void setAppList(std::vector<Application> apps);

// Opens the application of appList() whose name equals name; nothing when none does.
void launchApplicationNamed(const std::string& name);

// Carries out a "Url" text by its target kind: opens a URL or file, runs a program or script
// (arguments go to the shell; the program's path is handed to it as a parameter, never pasted
// into the command line), runs an AppleScript file or a shortcut.
void performOpenTarget(const std::string& text);

}  // namespace nv::actions
