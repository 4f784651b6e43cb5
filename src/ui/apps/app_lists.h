#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "actions/open_actions.h"
#include "settings/apps.h"

// The program's three lists of applications: those installed in the application folders
// (installedApps), the ordinary ones running now (runningApps), and their union offered by the
// "App Launch" menus and action (appList).
//
// Each list is an immutable set. A builder makes a new set privately on its own thread and hands
// it to the main loop, which swaps it in; readers on any thread take a snapshot (a shared
// pointer) and keep it as long as they like. Two rebuilds of one list never run at once, and
// their sets are swapped in the order they were built. A builder called on the main thread swaps
// its set in at once.
//
// Installed applications are the bundles under the platform home's application folders (see
// applicationsFolder); running applications are the simulated workspace's with the regular
// activation policy.

namespace nv::ui::apps {

// url (a file URL: the bundle folder; for a running application without a bundle its executable;
// with neither "file:///"), name (the bundle's file name without extension, or the id), id (the
// key of the application's exception in Apps.a). Equal when all three fields are.
using Application = actions::Application;

struct ApplicationHash {
  std::size_t operator()(const Application& a) const noexcept;
};
using ApplicationSet = std::unordered_set<Application, ApplicationHash>;
using SortedApplications = std::shared_ptr<const std::vector<Application>>;

// One list as a set (no two equal records), held sorted as sortApplicationsByName sorts (the
// order the views show it in), so that its sorted form and the launch list share its records
// rather than copying them.
class ApplicationList {
 public:
  ApplicationList() : sorted_(std::make_shared<const std::vector<Application>>()) {}
  explicit ApplicationList(SortedApplications sorted) : sorted_(std::move(sorted)) {}
  std::size_t size() const { return sorted_->size(); }
  bool empty() const { return sorted_->empty(); }
  std::vector<Application>::const_iterator begin() const { return sorted_->begin(); }
  std::vector<Application>::const_iterator end() const { return sorted_->end(); }
  // 1 when the list holds app, else 0.
  std::size_t count(const Application& app) const;
  const SortedApplications& sorted() const { return sorted_; }

 private:
  SortedApplications sorted_;
};
using ApplicationSnapshot = std::shared_ptr<const ApplicationList>;

// The standard folders' search-path codes and domain masks, as the callers pass them.
enum class SearchPathDirectory : unsigned { applications = 1 };
enum class DomainMask : unsigned { user = 1, local = 2, system = 8 };

// The applications folder of a domain under the platform home: local "Root/Applications",
// user "Home/Applications", system "Root/System/Applications". Nullopt for another directory or
// a mask that is not exactly one of these domains. The folder need not exist.
std::optional<std::filesystem::path> standardFolder(SearchPathDirectory directory, DomainMask domain);

// The file URLs of the entries named "*.app" (extension exactly "app") found under the standard
// folder with subpath appended, all levels deep, hidden entries included, never inside a bundle
// (a folder whose name has an extension is not entered), in enumeration order. Empty when the
// folder cannot be resolved or read. A folder that cannot be opened or read on (removed while the
// walk runs, unreadable) is left out alone: the walk goes on with the rest.
std::vector<std::string> listInstalledApps(SearchPathDirectory directory, DomainMask domain, const std::string& subpath);

// Rebuilds installedApps from the local, user and system application folders.
void scanInstalledApplications();
// Rebuilds runningApps from the workspace.
void listRunningApps();
// Rebuilds appList (installedApps plus each running application whose name is not there yet);
// rebuilds runningApps first.
void updateAppList();

// Snapshots of the lists as last swapped in (empty sets before the first build). The launch
// list's own form is actions::appList(); appList() gives a copy of it as a list (tests).
ApplicationSnapshot installedApps();
ApplicationSnapshot runningApps();
ApplicationSnapshot appList();
// Whether an installed scan's list has come in since start (main loop only): before that the
// installed list is empty because it is still being gathered.
bool installedListIn();
// Runs shown on the main loop each time a newer installed list comes in, for as long as the
// returned token is held.
std::shared_ptr<void> watchInstalledList(std::function<void()> shown);
// installedApps in its sorted form, sorted on the scan's thread (so that showing it costs nothing
// on the main loop); the very records of installedApps.
SortedApplications installedAppsSorted();

// Sorts by name in the Unicode default lower case, compared by scalar values; stable.
using actions::sortApplicationsByName;
// A set turned into an array sorted by sortApplicationsByName, for showing.
std::vector<Application> sortedApplications(const ApplicationSet& set);

// The keys of the exceptions (every key of apps but the global entry's) in the order the Apps
// tab lists them: by the name each shows (appCellHint: the file name of its url without the
// extension, or its key when its url is the file URL of "/") in the Unicode default lower case,
// compared as sortApplicationsByName does; stable over the map's order.
std::vector<std::string> sortedExceptionKeys(const settings::AppMap& apps);

// The pickers' search filter: true when input is empty or name contains it, ignoring case,
// canonically equivalent sequences counting as equal, without diacritic folding or locale.
bool applicationMatchesSearch(const Application& app, const std::string& input);

// The path of the file URL (percent-decoded); nullopt for a URL that is not a file URL.
std::optional<std::filesystem::path> pathOfFileURL(const std::string& url);

// The icon file the bundle at url names (CFBundleIconFile in Contents/Info.plist, looked up in
// Contents/Resources as named, then with ".icns" and ".png" appended); nullopt when the url is
// not a bundle or names no icon file that exists. The drawn default stands in for nullopt.
std::optional<std::filesystem::path> applicationIconFile(const std::string& url);

// The icon file the last installed scan found for the bundle at url, read with the rest of its
// Info.plist then: nullopt when that scan did not list url; an empty inner value when the bundle
// names no icon file that exists (known by the url's hash: 8 bytes a bundle).
std::optional<std::optional<std::filesystem::path>> scannedIconFile(const std::string& url);

namespace control {
// Empties the three lists (tests).
void reset();
}  // namespace control

}  // namespace nv::ui::apps
