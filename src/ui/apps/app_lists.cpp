#include "ui/apps/app_lists.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/plist_tree.h"
#include "base/text_case.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"
#include "platform/launchservices/launch_services.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"
#include "ui/control_models.h"

namespace nv::ui::apps {

namespace fs = std::filesystem;
namespace ws = platform::workspace;

std::size_t ApplicationHash::operator()(const Application& a) const noexcept {
  std::hash<std::string> h;
  std::size_t v = h(a.url);
  v = v * 31 + h(a.name);
  return v * 31 + h(a.id);
}

namespace {

// An Info.plist is a few kilobytes; anything far bigger is not a bundle's.
constexpr std::uintmax_t kMaxInfoBytes = 1u << 20;

// One list: its rebuilds run one at a time (rebuild), and each set is numbered as it is built, so
// that the main loop swaps in only a set newer than the one it shows.
struct ListState {
  std::mutex rebuild;
  ApplicationSnapshot latest = std::make_shared<const ApplicationList>();  // under rebuild
  std::uint64_t built = 0;                                                 // under rebuild
  std::mutex shown;
  ApplicationSnapshot current = std::make_shared<const ApplicationList>();  // under shown
  std::uint64_t currentNumber = 0;                                          // under shown
};

ListState& installedState() {
  static auto* s = new ListState();
  return *s;
}
ListState& runningState() {
  static auto* s = new ListState();
  return *s;
}
ListState& launchState() {
  static auto* s = new ListState();
  return *s;
}

// Twenty thousand records take milliseconds to free: a long list replaced on the main loop is
// freed beside it, and the pages it took (on the scan's thread, among its leftovers) go back to
// the system rather than staying resident until the next scan. Both the free and the trim hold
// the lock of the heap the records came from, often the main thread's: they run at the main
// thread's priority, since below it, on a busy machine, the worker would be preempted holding
// that lock and the main thread's next allocation would wait until it got the processor back.
constexpr std::size_t kFreedBesideTheLoopFrom = 1000;
template <typename T>
void releaseBesideTheLoop(std::shared_ptr<const T> old, std::size_t records) {
  if (old && records >= kFreedBesideTheLoopFrom && platform::mainLoop().isMainThread())
    platform::memoryReturnQueue().async([old = std::move(old)]() mutable {
      old.reset();
      ::malloc_trim(0);
    });
}

// Swaps in a list built as number.
bool show(ListState& s, ApplicationSnapshot set, std::uint64_t number) {
  ApplicationSnapshot old;
  {
    std::lock_guard lock(s.shown);
    if (number <= s.currentNumber) return false;
    old = std::exchange(s.current, std::move(set));
    s.currentNumber = number;
    if (old == s.current) old.reset();  // the same list again: nothing is freed
  }
  if (old) releaseBesideTheLoop(old, old->size());
  return true;
}

// Who waits for the installed list (main loop only), and whether one has come in yet.
struct InstalledWatch {
  bool in = false;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::function<void()>> watchers;
};
InstalledWatch& installedWatch() {
  static auto* w = new InstalledWatch();
  return *w;
}
void installedListShown() {
  auto& w = installedWatch();
  w.in = true;
  auto watchers = w.watchers;  // a watcher may stop watching while it runs
  for (auto& [id, f] : watchers)
    if (w.watchers.count(id)) f();
}

// Records, no two equal, made into a list: sorted for showing.
ApplicationSnapshot listOf(std::vector<Application>&& records) {
  sortApplicationsByName(records);
  records.shrink_to_fit();
  return std::make_shared<const ApplicationList>(std::make_shared<const std::vector<Application>>(std::move(records)));
}

// A set made into its list: the records moved out of the set (not copied).
ApplicationSnapshot listOf(ApplicationSet&& set) {
  std::vector<Application> records;
  records.reserve(set.size());
  while (!set.empty()) records.push_back(std::move(set.extract(set.begin()).value()));
  return listOf(std::move(records));
}

// Has the main loop run showIt(number): at once on the main thread, else through its queue.
// Swapping in is a pointer's exchange, whatever the list's size.
template <typename Show>
void onMainLoop(std::uint64_t number, Show showIt) {
  auto& loop = platform::mainLoop();
  if (loop.isMainThread()) showIt(number);
  else loop.post([number, showIt] { showIt(number); });
}

// Records a freshly built list as the list's newest (the caller holds s.rebuild) and has the main
// loop swap it in.
template <typename Show>
void publish(ListState& s, ApplicationSnapshot list, Show showIt) {
  s.latest = list;
  onMainLoop(++s.built, [list, showIt](std::uint64_t number) { showIt(list, number); });
}

std::string fileURLOf(const fs::path& p) {
  return platform::launchservices::fileURL(p.string()).value_or("file:///");
}

// The last path component without its extension.
std::string nameOf(const fs::path& p) {
  fs::path clean = p;
  if (!clean.has_filename()) clean = clean.parent_path();
  return clean.stem().string();
}

bool extensionIsApp(const fs::path& p, bool anyCase) {
  std::string ext = p.extension().string();
  if (!anyCase) return ext == ".app";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".app";
}

// A package is never entered: a folder named *.app in any case, or one holding a bundle's
// Contents/Info.plist.
bool isPackage(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_directory(ec) || e.is_symlink(ec)) return false;
  if (extensionIsApp(e.path(), true)) return true;
  return fs::is_regular_file(e.path() / "Contents" / "Info.plist", ec);
}

// The two texts of a bundle's Info.plist the lists use; each absent when the file cannot be read
// or lacks it.
struct BundleInfo {
  std::optional<std::string> id;    // CFBundleIdentifier
  std::optional<std::string> icon;  // CFBundleIconFile
};

BundleInfo readBundleInfo(const fs::path& bundle) {
  BundleInfo out;
  const fs::path info = bundle / "Contents" / "Info.plist";
  std::error_code ec;
  auto size = fs::file_size(info, ec);
  if (ec || size > kMaxInfoBytes) return out;
  std::string bytes;
  if (!platform::readWholeFile(info, bytes)) return out;
  auto parsed = plist::parse(bytes);
  plist_t root = parsed.root.get();
  if (!root || plist_get_node_type(root) != PLIST_DICT) return out;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    plist_t node = plist_dict_get_item(root, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t len = 0;
    const char* p = plist_get_string_ptr(node, &len);
    return std::string(p, len);
  };
  out.id = text("CFBundleIdentifier");
  out.icon = text("CFBundleIconFile");
  return out;
}

// The file the bundle's icon name stands for in Contents/Resources: as named, then with ".icns"
// and ".png" appended. A name that climbs out of the bundle is not followed.
std::optional<fs::path> iconFileNamed(const fs::path& bundle, const std::optional<std::string>& icon) {
  if (!icon || icon->empty() || icon->find('/') != std::string::npos || *icon == "." || *icon == "..")
    return std::nullopt;
  const fs::path resources = bundle / "Contents" / "Resources";
  for (const std::string& candidate : {*icon, *icon + ".icns", *icon + ".png"}) {
    std::error_code ec;
    if (fs::is_regular_file(resources / candidate, ec)) return resources / candidate;
  }
  return std::nullopt;
}

// What the last installed scan found of the bundles' icons, so that showing an icon does not read
// the bundle's Info.plist again: the icon file of each bundle that names one, by url, and the
// hashes of the urls of the others (sorted; most bundles name none, and a hash is 8 bytes).
struct IconFiles {
  std::unordered_map<std::string, std::string> files;
  std::vector<std::size_t> without;
  bool operator==(const IconFiles&) const = default;
};
struct IconFileTable {
  std::mutex mutex;
  std::shared_ptr<const IconFiles> files = std::make_shared<const IconFiles>();
  std::uint64_t number = 0;
};
IconFileTable& iconFileTable() {
  static auto* t = new IconFileTable();
  return *t;
}

// The records are gathered in a plain array, not a set: with twenty thousand bundles a set's
// nodes beside the array they end in would be megabytes more at the scan's peak. No two are
// equal: the walks visit each path once, in three folders apart from one another.
struct InstalledScan {
  std::vector<Application> records;
  std::shared_ptr<IconFiles> icons = std::make_shared<IconFiles>();
};

InstalledScan buildInstalled() {
  std::vector<std::string> urls;
  for (DomainMask d : {DomainMask::local, DomainMask::user, DomainMask::system}) {
    auto found = listInstalledApps(SearchPathDirectory::applications, d, "");
    urls.insert(urls.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  InstalledScan scan;
  scan.records.reserve(urls.size());
  for (auto& url : urls) {
    auto path = pathOfFileURL(url);
    if (!path) continue;
    std::error_code ec;
    // Whatever cannot be read (gone since the walk, a broken link) is skipped.
    auto own = fs::symlink_status(*path, ec);
    if (ec || !fs::exists(own)) continue;
    const bool isLink = fs::is_symlink(own);
    const bool isApplication = fs::is_directory(own) && extensionIsApp(*path, false);
    // Executable as the file system says for the entry or what its link leads to (a folder:
    // searchable).
    const bool isExecutable = ::access(path->c_str(), X_OK) == 0;
    if (!(isApplication || isLink) || !isExecutable) continue;
    // One read of the bundle's Info.plist a scan: the key, and the icon file for later.
    const BundleInfo info = readBundleInfo(*path);
    auto icon = iconFileNamed(*path, info.icon);
    if (icon) scan.icons->files[url] = icon->string();
    else scan.icons->without.push_back(std::hash<std::string>{}(url));
    scan.records.push_back(Application{std::move(url), nameOf(*path), info.id && !info.id->empty() ? *info.id : path->string()});
  }
  return scan;
}

ApplicationSet buildRunning() {
  ApplicationSet set;
  for (const auto& app : ws::runningApplications()) {
    if (app.activationPolicy != ws::ActivationPolicy::Regular) continue;
    std::optional<std::string> bundleURL;
    if (app.bundlePath) bundleURL = platform::launchservices::fileURL(app.bundlePath->string());
    std::string id;
    if (app.bundleIdentifier && !app.bundleIdentifier->empty()) id = *app.bundleIdentifier;
    else if (bundleURL) id = app.bundlePath->string();
    else if (app.localizedName) id = *app.localizedName;
    else continue;
    if (id.empty()) continue;
    std::string name = bundleURL ? nameOf(*app.bundlePath) : id;
    std::string url;
    if (bundleURL) url = *bundleURL;
    else if (app.executablePath && platform::launchservices::fileURL(app.executablePath->string()))
      url = *platform::launchservices::fileURL(app.executablePath->string());
    else url = "file:///";
    set.insert(Application{std::move(url), std::move(name), std::move(id)});
  }
  return set;
}

// Builds and publishes runningApps; returns the list built.
ApplicationSnapshot rebuildRunning() {
  auto& s = runningState();
  std::lock_guard lock(s.rebuild);
  publish(s, listOf(buildRunning()), [](const ApplicationSnapshot& set, std::uint64_t n) { show(runningState(), set, n); });
  return s.latest;
}

}  // namespace

std::optional<fs::path> standardFolder(SearchPathDirectory directory, DomainMask domain) {
  if (directory != SearchPathDirectory::applications) return std::nullopt;
  switch (domain) {
    case DomainMask::local:
      return platform::home() / "Root" / "Applications";
    case DomainMask::user:
      return platform::home() / "Home" / "Applications";
    case DomainMask::system:
      return platform::home() / "Root" / "System" / "Applications";
  }
  return std::nullopt;
}

std::vector<std::string> listInstalledApps(SearchPathDirectory directory, DomainMask domain, const std::string& subpath) {
  std::vector<std::string> out;
  auto folder = standardFolder(directory, domain);
  if (!folder) return out;
  const fs::path root = fs::path(folder->string() + subpath);
  // A walk of our own, depth first in enumeration order: the standard recursive iterator gives up
  // the whole walk at the first folder it cannot open or read on (one removed meanwhile, one not
  // readable), where only that folder is lost here and the walk goes on with the rest.
  std::vector<fs::directory_iterator> open;
  {
    std::error_code ec;
    fs::directory_iterator first(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    open.push_back(std::move(first));
  }
  while (!open.empty()) {
    auto& it = open.back();
    if (it == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::directory_entry entry = *it;
    std::error_code ec;
    it.increment(ec);
    if (ec) it = fs::directory_iterator();  // the rest of this folder is gone; its siblings stay
    if (extensionIsApp(entry.path(), false)) out.push_back(fileURLOf(entry.path()));
    std::error_code kind;
    if (!entry.is_directory(kind) || entry.is_symlink(kind) || isPackage(entry)) continue;
    fs::directory_iterator inner(entry.path(), fs::directory_options::skip_permission_denied, ec);
    if (!ec) open.push_back(std::move(inner));
  }
  return out;
}

void scanInstalledApplications() {
  auto& s = installedState();
  std::lock_guard lock(s.rebuild);
  InstalledScan scan = buildInstalled();
  std::sort(scan.icons->without.begin(), scan.icons->without.end());
  std::shared_ptr<const IconFiles> icons = std::move(scan.icons);
  ApplicationSnapshot list = listOf(std::move(scan.records));
  // A scan that finds what the last one found (the usual case: each showing of the Apps tab
  // rescans) goes on with the records and icon files already held, and its own copies go at once:
  // otherwise the lists the views, the pickers and the launch list hold would each keep records
  // of their own scan, and the heap they were made in, long after the windows closed.
  const bool sameList = *list->sorted() == *s.latest->sorted();
  if (sameList) list = s.latest;
  {
    auto& t = iconFileTable();
    std::lock_guard lockIcons(t.mutex);
    if (*icons == *t.files) icons = t.files;
  }
  // What the scan built and did not keep is freed by now: its pages go back, trimmed at the main
  // thread's priority (the scan runs below it, where a trim holding the heap's lock would be
  // preempted and the main thread's next allocation would wait for it).
  if (sameList && list->size() >= kFreedBesideTheLoopFrom)
    platform::memoryReturnQueue().async([] { ::malloc_trim(0); });
  publish(s, std::move(list), [icons](const ApplicationSnapshot& set, std::uint64_t n) {
    const bool shown = show(installedState(), set, n);
    std::shared_ptr<const IconFiles> old;
    {
      auto& t = iconFileTable();
      std::lock_guard lock(t.mutex);
      if (n > t.number) {
        old = std::exchange(t.files, icons);
        t.number = n;
        if (old == t.files) old.reset();
      }
    }
    if (old) releaseBesideTheLoop(old, old->files.size() + old->without.size());
    if (shown) installedListShown();
  });
}

bool installedListIn() { return installedWatch().in; }

std::shared_ptr<void> watchInstalledList(std::function<void()> shown) {
  auto& w = installedWatch();
  const auto id = ++w.next;
  w.watchers.emplace(id, std::move(shown));
  return std::shared_ptr<void>(new char(0), [id](void* token) {
    installedWatch().watchers.erase(id);
    delete static_cast<char*>(token);
  });
}

std::optional<std::optional<fs::path>> scannedIconFile(const std::string& url) {
  std::shared_ptr<const IconFiles> files;
  {
    auto& t = iconFileTable();
    std::lock_guard lock(t.mutex);
    files = t.files;
  }
  auto it = files->files.find(url);
  if (it != files->files.end()) return std::optional<fs::path>(fs::path(it->second));
  // Listed without an icon (a url of another bundle with the same hash would show the default).
  if (std::binary_search(files->without.begin(), files->without.end(), std::hash<std::string>{}(url)))
    return std::optional<fs::path>();
  return std::nullopt;
}

void listRunningApps() { rebuildRunning(); }

void updateAppList() {
  auto& s = launchState();
  std::lock_guard lock(s.rebuild);
  ApplicationSnapshot installed;
  {
    auto& i = installedState();
    std::lock_guard wait(i.rebuild);
    installed = i.latest;
  }
  // The installed records are shared, not copied: only the running applications of new names
  // are added.
  const ApplicationSnapshot running = rebuildRunning();
  std::vector<Application> others;
  const auto named = [](const auto& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const Application& a) { return a.name == name; });
  };
  for (const auto& app : *running)
    if (!named(*installed, app.name) && !named(others, app.name)) others.push_back(app);
  auto list = std::make_shared<const actions::LaunchList>(installed->sorted(), std::move(others));
  // Only the number is kept here: the launch list's one holder is the actions' (the App Launch
  // action and menus read it there).
  onMainLoop(++s.built, [list](std::uint64_t n) {
    auto& l = launchState();
    {
      std::lock_guard lock(l.shown);
      if (n <= l.currentNumber) return;
      l.currentNumber = n;
    }
    actions::setLaunchList(list);
  });
}

ApplicationSnapshot installedApps() {
  auto& s = installedState();
  std::lock_guard lock(s.shown);
  return s.current;
}

SortedApplications installedAppsSorted() { return installedApps()->sorted(); }

ApplicationSnapshot runningApps() {
  auto& s = runningState();
  std::lock_guard lock(s.shown);
  return s.current;
}

ApplicationSnapshot appList() {
  std::vector<Application> copy;
  actions::appList()->forEach([&](const Application& a) { copy.push_back(a); });
  return std::make_shared<const ApplicationList>(std::make_shared<const std::vector<Application>>(std::move(copy)));
}

std::size_t ApplicationList::count(const Application& app) const {
  return std::find(sorted_->begin(), sorted_->end(), app) != sorted_->end() ? 1 : 0;
}

std::vector<Application> sortedApplications(const ApplicationSet& set) {
  std::vector<Application> list(set.begin(), set.end());
  sortApplicationsByName(list);
  return list;
}

std::vector<std::string> sortedExceptionKeys(const settings::AppMap& apps) {
  std::vector<std::string> keys = sortedAppKeys(apps);
  std::erase(keys, std::string());
  return keys;
}

bool applicationMatchesSearch(const Application& app, const std::string& input) {
  return input.empty() || text::containsIgnoringCase(app.name, input);
}

std::optional<fs::path> pathOfFileURL(const std::string& url) {
  auto path = platform::launchservices::filePath(url);
  if (!path) return std::nullopt;
  return fs::path(*path);
}

std::optional<fs::path> applicationIconFile(const std::string& url) {
  auto path = pathOfFileURL(url);
  if (!path) return std::nullopt;
  return iconFileNamed(*path, readBundleInfo(*path).icon);
}

namespace control {
void reset() {
  for (ListState* s : {&installedState(), &runningState(), &launchState()}) {
    std::scoped_lock lock(s->rebuild, s->shown);
    s->latest = std::make_shared<const ApplicationList>();
    s->current = s->latest;
    s->currentNumber = s->built;
  }
  {
    auto& t = iconFileTable();
    std::lock_guard lock(t.mutex);
    t.files = std::make_shared<const IconFiles>();
  }
  actions::setAppList({});
  installedWatch().in = false;
}
}  // namespace control

}  // namespace nv::ui::apps
