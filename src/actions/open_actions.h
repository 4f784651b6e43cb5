#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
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
// Sorts by name in the Unicode default lower case, compared by scalar values; stable.
void sortApplicationsByName(std::vector<Application>& list);

// The applications the "App Launch" menus and action offer, in the order the menus show them
// (sortApplicationsByName's). Immutable. Its bulk is a sorted list shared with whoever built it
// (the installed applications' own list, not a copy of it); the few others are slotted in.
class LaunchList {
 public:
  using Sorted = std::shared_ptr<const std::vector<Application>>;
  LaunchList() = default;
  // base is sorted; the others may come in any order.
  LaunchList(Sorted base, std::vector<Application> others);
  std::size_t size() const { return (base_ ? base_->size() : 0) + others_.size(); }
  bool empty() const { return size() == 0; }
  // Calls f with each application, in order.
  template <typename F>
  void forEach(F&& f) const {
    std::size_t next = 0;
    const std::size_t n = base_ ? base_->size() : 0;
    for (const auto& [before, app] : others_) {
      for (; next < before; ++next) f((*base_)[next]);
      f(app);
    }
    for (; next < n; ++next) f((*base_)[next]);
  }
  // The sorted list shared with whoever built it (null when there is none).
  const Sorted& base() const { return base_; }
  // The first application named name, or null.
  const Application* findNamed(const std::string& name) const;

 private:
  Sorted base_;
  // Each with the index of the base entry it comes before (base size: after them all), in order.
  std::vector<std::pair<std::size_t, Application>> others_;
};
using LaunchListSnapshot = std::shared_ptr<const LaunchList>;

// The applications offered, replaced whole by the application scan (any thread); never null.
LaunchListSnapshot appList();
void setLaunchList(LaunchListSnapshot list);
// A list of the applications given, sorted here.
void setAppList(std::vector<Application> apps);

// Opens the application of appList() whose name equals name; nothing when none does.
void launchApplicationNamed(const std::string& name);

// Carries out a "Url" text by its target kind: opens a URL or file, runs a program or script
// (arguments go to the shell; the program's path is handed to it as a parameter, never pasted
// into the command line), runs an AppleScript file or a shortcut.
void performOpenTarget(const std::string& text);

}  // namespace nv::actions
