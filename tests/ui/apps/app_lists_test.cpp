// The application lists: installed bundles from a temporary tree of application folders, running
// applications from the simulated workspace, the launch list, the sort, the search filter, icon
// files, and the rebuilds' hand-over to the main loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>
#include <tuple>

#include "platform/machine_file.h"
#include "actions/open_actions.h"
#include "base/text_case.h"
#include "platform/home/home.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"

namespace nv::actions {
void PrintTo(const Application& a, std::ostream* os) { *os << "{" << a.url << ", " << a.name << ", " << a.id << "}"; }
}  // namespace nv::actions

namespace nv::ui::apps {
namespace {

namespace fs = std::filesystem;
namespace ws = platform::workspace;

void writeInfo(const fs::path& bundle, const std::string& body) {
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" << body << "</dict></plist>";
}
// A bundle: Contents/Info.plist, with an identifier when id is given, and its executable.
void makeBundle(const fs::path& bundle, std::optional<std::string> id) {
  writeInfo(bundle, (id ? "<key>CFBundleIdentifier</key><string>" + *id + "</string>" : std::string()) +
                        "<key>CFBundleExecutable</key><string>run</string>");
  fs::create_directories(bundle / "Contents" / "MacOS");
  std::ofstream(bundle / "Contents" / "MacOS" / "run") << "#!/bin/sh\n";
  fs::permissions(bundle / "Contents" / "MacOS" / "run", fs::perms::owner_all);
}
void makeFile(const fs::path& p, bool executable) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
  fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

std::string url(const fs::path& p) { return "file://" + p.string(); }

bool byUrlAndId(const Application& a, const Application& b) { return std::tie(a.url, a.id) < std::tie(b.url, b.id); }

std::vector<Application> sorted(const ApplicationSnapshot& s) {
  std::vector<Application> v(s->begin(), s->end());
  std::sort(v.begin(), v.end(), byUrlAndId);
  return v;
}

class AppListsTest : public test::HomeTest {
 protected:
  AppListsTest() {
    control::reset();
    // The program runs as an accessory application, so it never lists itself.
    ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  }
  ~AppListsTest() override { control::reset(); }
  fs::path local() const { return home_.path() / "Root/Applications"; }
  fs::path user() const { return home_.path() / "Home/Applications"; }
  fs::path system() const { return home_.path() / "Root/System/Applications"; }
};

TEST_F(AppListsTest, StandardFoldersStandForTheThreeDomainsUnderTheHome) {
  EXPECT_EQ(standardFolder(SearchPathDirectory::applications, DomainMask::local), local());
  EXPECT_EQ(standardFolder(SearchPathDirectory::applications, DomainMask::user), user());
  EXPECT_EQ(standardFolder(SearchPathDirectory::applications, DomainMask::system), system());
  EXPECT_EQ(standardFolder(SearchPathDirectory::applications, static_cast<DomainMask>(3)), std::nullopt);
  EXPECT_EQ(standardFolder(static_cast<SearchPathDirectory>(5), DomainMask::local), std::nullopt);
  // Folders that do not exist contribute nothing.
  EXPECT_TRUE(listInstalledApps(SearchPathDirectory::applications, DomainMask::local, "").empty());
}

TEST_F(AppListsTest, InstalledApplicationsAreTheExecutableBundlesAndLinksFoundOutsideOtherBundles) {
  makeBundle(local() / "Safari.app", "com.apple.Safari");
  makeBundle(local() / "Utilities/Terminal.app", "com.apple.Terminal");
  makeBundle(local() / "Deep/er/Tool.app", "org.example.tool");
  makeBundle(local() / "Host.app", "org.example.host");
  makeBundle(local() / "Host.app/Contents/Helpers/Inner.app", "org.example.inner");
  makeBundle(local() / "Shouty.APP", "org.example.shouty");
  makeBundle(local() / "Shouty.APP/Contents/Inside.app", "org.example.inside");
  makeBundle(local() / "Plugin.bundle", "org.example.plugin");
  makeBundle(local() / "Plugin.bundle/Contents/Resources/Hidden.app", "org.example.inplugin");
  makeBundle(local() / ".Hidden/Secret.app", "org.example.secret");
  makeBundle(local() / "NoId.app", std::nullopt);
  writeInfo(local() / "EmptyId.app", "<key>CFBundleIdentifier</key><string></string>");
  makeBundle(local() / "Broken.app", std::nullopt);
  std::ofstream(local() / "Broken.app/Contents/Info.plist", std::ios::trunc) << "not a property list";
  fs::create_symlink(local() / "Safari.app", local() / "Link.app");
  makeFile(home_.path() / "files/tool", true);
  makeFile(home_.path() / "files/data", false);
  fs::create_symlink(home_.path() / "files/tool", local() / "ExecLink.app");
  fs::create_symlink(home_.path() / "files/data", local() / "PlainLink.app");
  fs::create_symlink(home_.path() / "files/missing", local() / "Dangling.app");
  makeFile(local() / "File.app", true);  // a file named like a bundle is no application
  makeBundle(user() / "Safari.app", "com.apple.Safari");
  makeBundle(system() / "Mail.app", "com.apple.mail");
  const bool root = ::geteuid() == 0;
  if (!root) {  // root may enter any folder, so it has no unsearchable one
    makeBundle(local() / "Locked.app", "org.example.locked");
    fs::permissions(local() / "Locked.app", fs::perms::owner_read | fs::perms::owner_write);
  }

  // The lister names every *.app it meets (exact case), but never looks inside a bundle.
  auto listed = listInstalledApps(SearchPathDirectory::applications, DomainMask::local, "");
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expectedListed = {
      url(local() / ".Hidden/Secret.app"), url(local() / "Broken.app"),        url(local() / "Dangling.app"),
      url(local() / "Deep/er/Tool.app"),   url(local() / "EmptyId.app"),       url(local() / "ExecLink.app"),
      url(local() / "File.app"),           url(local() / "Host.app"),          url(local() / "Link.app"),
      url(local() / "NoId.app"),           url(local() / "PlainLink.app"),     url(local() / "Safari.app"),
      url(local() / "Utilities/Terminal.app")};
  if (!root) expectedListed.push_back(url(local() / "Locked.app"));
  std::sort(expectedListed.begin(), expectedListed.end());
  EXPECT_EQ(listed, expectedListed);
  // The subpath is appended to the folder's path as text.
  auto utilities = listInstalledApps(SearchPathDirectory::applications, DomainMask::local, "/Utilities");
  EXPECT_EQ(utilities, std::vector<std::string>{url(local() / "Utilities/Terminal.app")});

  scanInstalledApplications();  // on the main thread: swapped in at once
  std::vector<Application> expected = {
      {url(local() / ".Hidden/Secret.app"), "Secret", "org.example.secret"},
      {url(local() / "Broken.app"), "Broken", (local() / "Broken.app").string()},
      {url(local() / "Deep/er/Tool.app"), "Tool", "org.example.tool"},
      {url(local() / "EmptyId.app"), "EmptyId", (local() / "EmptyId.app").string()},
      {url(local() / "ExecLink.app"), "ExecLink", (local() / "ExecLink.app").string()},
      {url(local() / "Host.app"), "Host", "org.example.host"},
      {url(local() / "Link.app"), "Link", "com.apple.Safari"},
      {url(local() / "NoId.app"), "NoId", (local() / "NoId.app").string()},
      {url(local() / "Safari.app"), "Safari", "com.apple.Safari"},
      {url(local() / "Utilities/Terminal.app"), "Terminal", "com.apple.Terminal"},
      {url(system() / "Mail.app"), "Mail", "com.apple.mail"},
      {url(user() / "Safari.app"), "Safari", "com.apple.Safari"},
  };
  std::sort(expected.begin(), expected.end(), byUrlAndId);
  EXPECT_EQ(sorted(installedApps()), expected);

  // A rebuild starts from an empty list: a removed bundle goes.
  fs::remove_all(local() / "Safari.app");
  scanInstalledApplications();
  EXPECT_EQ(installedApps()->count({url(local() / "Safari.app"), "Safari", "com.apple.Safari"}), 0u);
  EXPECT_EQ(installedApps()->count({url(user() / "Safari.app"), "Safari", "com.apple.Safari"}), 1u);
}

TEST_F(AppListsTest, RunningApplicationsAreTheRegularOnesKeyedByIdentifierPathOrName) {
  test::writeMachineDescription(R"(<key>RunningApplications</key><array>
<dict><key>pid</key><integer>101</integer><key>bundleIdentifier</key><string>com.apple.mail</string>
  <key>bundlePath</key><string>/Applications/Mail.app</string><key>localizedName</key><string>Mail</string></dict>
<dict><key>pid</key><integer>102</integer><key>bundleIdentifier</key><string>org.example.menu</string>
  <key>bundlePath</key><string>/Applications/Menu.app</string><key>activationPolicy</key><string>accessory</string></dict>
<dict><key>pid</key><integer>103</integer><key>bundlePath</key><string>/Opt/Tool.app</string>
  <key>localizedName</key><string>Tool Name</string></dict>
<dict><key>pid</key><integer>104</integer><key>localizedName</key><string>daemonish</string>
  <key>executablePath</key><string>/usr/bin/daemonish</string></dict>
<dict><key>pid</key><integer>105</integer><key>executablePath</key><string>/usr/bin/nameless</string></dict>
<dict><key>pid</key><integer>106</integer><key>bundleIdentifier</key><string></string><key>localizedName</key><string></string></dict>
<dict><key>pid</key><integer>107</integer><key>bundleIdentifier</key><string>org.example.bare</string></dict>
<dict><key>pid</key><integer>108</integer><key>bundleIdentifier</key><string>org.example.agent</string>
  <key>activationPolicy</key><string>prohibited</string></dict>
<dict><key>pid</key><integer>109</integer><key>bundleIdentifier</key><string>org.example.odd</string>
  <key>bundlePath</key><string>relative/Odd.app</string><key>activationPolicy</key><string>other</string></dict>
</array>)");
  ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  listRunningApps();
  std::vector<Application> expected = {
      {"file:///", "org.example.bare", "org.example.bare"},
      {"file:///Applications/Mail.app", "Mail", "com.apple.mail"},
      {"file:///Opt/Tool.app", "Tool", "/Opt/Tool.app"},
      {"file:///usr/bin/daemonish", "daemonish", "daemonish"},
      // A bundle path that is no file URL counts as none; an unknown policy as regular.
      {"file:///", "org.example.odd", "org.example.odd"},
  };
  std::sort(expected.begin(), expected.end(), byUrlAndId);
  EXPECT_EQ(sorted(runningApps()), expected);

  ws::control::quitApplication(101);
  listRunningApps();
  EXPECT_EQ(runningApps()->size(), 4u);
}

TEST_F(AppListsTest, LaunchListIsTheInstalledPlusRunningApplicationsOfNewNames) {
  makeBundle(local() / "Mail.app", "com.apple.mail");
  makeBundle(user() / "Mail.app", "com.apple.mail");
  makeBundle(local() / "Notes.app", "com.apple.Notes");
  test::writeMachineDescription(R"(<key>RunningApplications</key><array>
<dict><key>pid</key><integer>201</integer><key>bundleIdentifier</key><string>org.other.mail</string>
  <key>bundlePath</key><string>/Elsewhere/Mail.app</string></dict>
<dict><key>pid</key><integer>202</integer><key>bundleIdentifier</key><string>org.example.editor</string>
  <key>bundlePath</key><string>/Elsewhere/Editor.app</string></dict>
<dict><key>pid</key><integer>203</integer><key>localizedName</key><string>notes</string></dict>
</array>)");
  ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  scanInstalledApplications();
  updateAppList();
  std::vector<Application> expected = {
      {"file:///", "notes", "notes"},  // names compare exactly: "notes" is not "Notes"
      {"file:///Elsewhere/Editor.app", "Editor", "org.example.editor"},
      {url(local() / "Mail.app"), "Mail", "com.apple.mail"},
      {url(local() / "Notes.app"), "Notes", "com.apple.Notes"},
      {url(user() / "Mail.app"), "Mail", "com.apple.mail"},
  };
  std::sort(expected.begin(), expected.end(), byUrlAndId);
  EXPECT_EQ(sorted(appList()), expected);
  // It also rebuilt the running list, and the App Launch action reads the same list.
  EXPECT_EQ(runningApps()->size(), 3u);
  auto launchable = actions::appList();
  EXPECT_EQ(launchable->size(), expected.size());
  // In the menus' order, the running ones slotted in among the installed ones, whose records it
  // shares rather than copies.
  std::vector<Application> inOrder;
  launchable->forEach([&](const Application& a) { inOrder.push_back(a); });
  std::vector<Application> bySort = expected;
  sortApplicationsByName(bySort);
  std::vector<std::string> names, sortedNames;
  // (Equal lower-cased names, "notes" and "Notes", may come in either order.)
  for (const auto& a : inOrder) names.push_back(text::lowercased(a.name));
  for (const auto& a : bySort) sortedNames.push_back(text::lowercased(a.name));
  EXPECT_EQ(names, sortedNames);
  EXPECT_EQ(launchable->base(), installedAppsSorted());
  EXPECT_EQ(installedAppsSorted(), installedApps()->sorted());
  ASSERT_TRUE(launchable->findNamed("Editor"));
  EXPECT_EQ(launchable->findNamed("Editor")->id, "org.example.editor");
  EXPECT_FALSE(launchable->findNamed("Missing"));
}

// The "App Launch" menus show the launch list in this order too.
TEST_F(AppListsTest, LaunchMenusOrderByLowerCasedNameStablyAndBeyondAscii) {
  const auto order = [](std::vector<Application> list) {
    sortApplicationsByName(list);
    std::vector<std::string> ids;
    for (const auto& a : list) ids.push_back(a.id);
    return ids;
  };
  EXPECT_EQ(order({{"", "Beta", "b"}, {"", "alpha", "a1"}, {"", "Alpha", "a2"}}),
            (std::vector<std::string>{"a1", "a2", "b"}));
  // Letters beyond ASCII by their Unicode lower case, as the application pickers order them.
  EXPECT_EQ(order({{"", "Ésprit", "e1"}, {"", "Zebra", "z"}, {"", "éclair", "e2"},
                   {"", "Ångström", "a"}, {"", "apple", "p"}}),
            (std::vector<std::string>{"p", "z", "a", "e2", "e1"}));
}

TEST_F(AppListsTest, SortIsByUnicodeLowerCaseAndStable) {
  std::vector<Application> list = {
      {"file:///b", "beta", "b"},         {"file:///A", "Alpha", "A"},       {"file:///a", "alpha", "a"},
      {"file:///e1", "\xC3\x89mile", "e1"},  // É precomposed
      {"file:///e2", "E\xCC\x81mile", "e2"},  // E + combining acute
      {"file:///e3", "ecole", "e3"},      {"file:///z", "Zeta", "z"},        {"file:///u", "\xC3\x84rger", "u"},
      {"file:///i", "\xC4\xB0stanbul", "i"},  // İ lower-cases to i + combining dot
      {"file:///h", "Ischia", "h"},
  };
  sortApplicationsByName(list);
  std::vector<std::string> ids;
  for (const auto& a : list) ids.push_back(a.id);
  // alpha (Alpha, alpha in their order), beta, ecole, e + U+0301 (after every e + letter),
  // ischia, i + U+0307, zeta, then the precomposed letters past z: ä (U+E4), é (U+E9).
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "a", "b", "e3", "e2", "h", "i", "z", "u", "e1"}));

  std::vector<Application> reversed = {{"file:///a", "alpha", "a"}, {"file:///A", "Alpha", "A"}};
  sortApplicationsByName(reversed);
  EXPECT_EQ(reversed[0].id, "a") << "equal lower-cased names keep their order";
  auto shown = sortedApplications(ApplicationSet(list.begin(), list.end()));
  EXPECT_EQ(shown.size(), list.size());
  EXPECT_EQ(shown.back().id, "e1");
}

TEST_F(AppListsTest, ExceptionsSortByTheNameTheyShowTheRootURLByItsKey) {
  settings::AppMap m;
  auto at = [](const char* url) {
    settings::AnApp a;
    a.url = coding::Url{url, std::nullopt};
    return a;
  };
  m[""] = at("file:///Applications/Aaa.app/");  // the global entry is never listed
  m["com.z"] = at("file:///Applications/zebra.app/");
  m["com.b"] = at("file:///Applications/Banana.app/");
  m["com.b2"] = at("file:///Other/banana.app/");
  m["com.e"] = at("file:///Applications/\xC3\x89" "clair.app/");
  m["mmm"] = at("file:///");  // shows "mmm", sorts there
  m["Alpha"] = at("file:///");
  EXPECT_EQ(sortedExceptionKeys(m), (std::vector<std::string>{"Alpha", "com.b", "com.b2", "mmm", "com.z", "com.e"}));
  EXPECT_TRUE(sortedExceptionKeys({{"", at("file:///")}}).empty());
}

TEST_F(AppListsTest, SearchFilterIgnoresCaseKeepsAccentsAndMatchesCanonicalEquivalents) {
  struct Case {
    const char* name;
    const char* input;
    bool shown;
  };
  const Case cases[] = {
      {"Safari", "", true},
      {"Safari", "saf", true},
      {"Safari", "SAF", true},
      {"Safari", "fAr", true},
      {"Safari", "safarix", false},
      {"Safari", "com.apple", false},  // the identifier is not searched
      {"TextEdit", "text edit", false},  // white space counts
      {"Text Edit", "t e", true},
      {"Caf\xC3\xA9", "CAF\xC3\x89", true},  // é and É
      {"Cafe\xCC\x81", "caf\xC3\xA9", true},  // decomposed name, precomposed search
      {"Caf\xC3\xA9", "cafe\xCC\x81", true},  // and the other way round
      {"Caf\xC3\xA9", "cafe", false},         // no diacritic folding
      {"Cafe", "caf\xC3\xA9", false},
      {"Cafe\xCC\x81 Noir", "e noir", false},  // a match never splits a letter from its accent
      {"\xC3\x84rger", "\xC3\xA4r", true},
      {"\xE2\x84\xAB", "\xC3\xA5", true},  // the Angstrom sign is canonically Å
      {"bad \xFF name", "bad", true},       // invalid bytes are read as U+FFFD
  };
  for (const auto& c : cases)
    EXPECT_EQ(applicationMatchesSearch({"file:///x", c.name, "com.apple.x"}, c.input), c.shown)
        << c.name << " / " << c.input;
}

TEST_F(AppListsTest, IconFileIsTheOneTheBundleNamesInsideItsResources) {
  auto bundle = local() / "Painter.app";
  writeInfo(bundle, "<key>CFBundleIconFile</key><string>AppIcon</string>");
  makeFile(bundle / "Contents/Resources/AppIcon.png", false);
  EXPECT_EQ(applicationIconFile(url(bundle)), bundle / "Contents/Resources/AppIcon.png");
  makeFile(bundle / "Contents/Resources/AppIcon.icns", false);
  EXPECT_EQ(applicationIconFile(url(bundle)), bundle / "Contents/Resources/AppIcon.icns");
  makeFile(bundle / "Contents/Resources/AppIcon", false);
  EXPECT_EQ(applicationIconFile(url(bundle)), bundle / "Contents/Resources/AppIcon");

  struct Case {
    const char* what;
    std::string body;
  };
  makeFile(local() / "secret.png", false);
  const Case none[] = {
      {"no icon named", ""},
      {"icon file missing", "<key>CFBundleIconFile</key><string>Gone</string>"},
      {"name leaving the bundle", "<key>CFBundleIconFile</key><string>../../../secret.png</string>"},
      {"parent folder", "<key>CFBundleIconFile</key><string>..</string>"},
      {"not text", "<key>CFBundleIconFile</key><integer>3</integer>"},
  };
  for (const auto& c : none) {
    writeInfo(local() / "Other.app", c.body);
    EXPECT_EQ(applicationIconFile(url(local() / "Other.app")), std::nullopt) << c.what;
  }
  EXPECT_EQ(applicationIconFile("file:///"), std::nullopt);
  EXPECT_EQ(applicationIconFile("https://example.com/App.app"), std::nullopt);
  // Percent-encoded paths are decoded.
  writeInfo(local() / "Two Words.app", "<key>CFBundleIconFile</key><string>i</string>");
  makeFile(local() / "Two Words.app/Contents/Resources/i.png", false);
  EXPECT_EQ(applicationIconFile(url(local()) + "/Two%20Words.app"), local() / "Two Words.app/Contents/Resources/i.png");
}

// A rebuild on another thread is swapped in only when the main loop runs, and a set built
// earlier never replaces one built later.
TEST_F(AppListsTest, RebuildsOffTheMainLoopAreSwappedInOnItInTheOrderBuilt) {
  makeBundle(local() / "First.app", "org.example.first");
  std::thread([] { scanInstalledApplications(); }).join();
  EXPECT_TRUE(installedApps()->empty()) << "not before the main loop swaps it in";
  loop().runUntilIdle();
  EXPECT_EQ(installedApps()->size(), 1u);

  makeBundle(local() / "Second.app", "org.example.second");
  std::thread([] { scanInstalledApplications(); }).join();  // posted, holding two
  makeBundle(local() / "Third.app", "org.example.third");
  scanInstalledApplications();  // main thread: three, at once
  EXPECT_EQ(installedApps()->size(), 3u);
  loop().runUntilIdle();
  EXPECT_EQ(installedApps()->size(), 3u) << "the older set posted before is dropped";

  // The launch list built off the main loop reads the newest installed set even before it is
  // swapped in.
  makeBundle(local() / "Fourth.app", "org.example.fourth");
  std::thread([] {
    scanInstalledApplications();
    updateAppList();
  }).join();
  EXPECT_EQ(appList()->size(), 0u);
  loop().runUntilIdle();
  EXPECT_EQ(installedApps()->size(), 4u);
  EXPECT_EQ(appList()->size(), 4u);
}

// A rescan that finds what the last one found goes on with the records already held (shared by
// the views, the pickers and the launch list) instead of a copy of its own; one that finds a
// change brings its own, and so does a changed icon file alone, for the icon table.
TEST_F(AppListsTest, ARescanFindingTheSameApplicationsKeepsTheRecordsHeld) {
  makeBundle(local() / "First.app", "org.example.first");
  makeBundle(local() / "Second.app", "org.example.second");
  scanInstalledApplications();
  const SortedApplications held = installedAppsSorted();
  int shown = 0;
  auto watch = watchInstalledList([&] { ++shown; });
  std::thread([] { scanInstalledApplications(); }).join();
  loop().runUntilIdle();
  EXPECT_EQ(installedAppsSorted(), held) << "the same records, not a copy";
  EXPECT_EQ(shown, 1) << "the watchers still hear that the scan is in";

  writeInfo(local() / "First.app", "<key>CFBundleIdentifier</key><string>org.example.first</string>"
                                   "<key>CFBundleIconFile</key><string>Icon</string>");
  makeFile(local() / "First.app/Contents/Resources/Icon.png", false);
  std::thread([] { scanInstalledApplications(); }).join();
  loop().runUntilIdle();
  EXPECT_EQ(installedAppsSorted(), held) << "the same applications";
  EXPECT_EQ(scannedIconFile(url(local() / "First.app")),
            std::optional<fs::path>(local() / "First.app/Contents/Resources/Icon.png"))
      << "the icon file the new scan found";

  makeBundle(local() / "Third.app", "org.example.third");
  std::thread([] { scanInstalledApplications(); }).join();
  loop().runUntilIdle();
  EXPECT_NE(installedAppsSorted(), held);
  EXPECT_EQ(installedApps()->size(), 3u);
  EXPECT_EQ(held->size(), 2u) << "a list handed out is never changed";
}

// Many rebuilds of every list at once, with readers holding snapshots: every snapshot is a
// whole set, and the last one swapped in is the newest.
TEST_F(AppListsTest, ConcurrentRebuildsAndReadersSeeWholeSets) {
  for (int i = 0; i < 20; ++i) makeBundle(local() / ("App" + std::to_string(i) + ".app"), "org.example." + std::to_string(i));
  test::writeMachineDescription(R"(<key>RunningApplications</key><array>
<dict><key>pid</key><integer>301</integer><key>bundleIdentifier</key><string>org.example.run</string></dict>
</array>)");
  ws::setActivationPolicy(ws::ActivationPolicy::Accessory);
  std::atomic<bool> torn{false};
  // The launch list's last rebuilds come after every scan: on a busy machine the rebuilding threads
  // may otherwise be done before a scan has swapped anything in.
  std::atomic<int> scansDone{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &torn, &scansDone] {
      for (int i = 0; i < 5; ++i) {
        if (t % 2 == 0) {
          scanInstalledApplications();
          if (i == 4) ++scansDone;
        } else {
          if (i == 4)
            while (scansDone.load() < 2) std::this_thread::yield();
          updateAppList();
        }
        listRunningApps();
        auto snapshot = installedApps();
        if (!snapshot->empty() && snapshot->size() != 20) torn = true;
        auto launch = appList();
        // Before any installed set: the running one alone; after: both.
        if (!launch->empty() && launch->size() != 1 && launch->size() != 21) torn = true;
      }
    });
  std::thread reader([&torn] {
    for (int i = 0; i < 200; ++i) {
      auto s = runningApps();
      if (s->size() > 1) torn = true;
    }
  });
  // The main loop swaps sets in while the builders run.
  for (int i = 0; i < 50; ++i) loop().runUntilIdle();
  for (auto& th : threads) th.join();
  reader.join();
  loop().runUntilIdle();
  EXPECT_FALSE(torn);
  EXPECT_EQ(installedApps()->size(), 20u);
  EXPECT_EQ(runningApps()->size(), 1u);
  EXPECT_EQ(appList()->size(), 21u);
}

// Folders come and go while the scans run (another program installing and removing things): a
// folder that vanishes between being listed and being opened, or while it is read, is left out
// alone, and every application that stays is listed by every scan. Broken links named like
// bundles are skipped.
TEST_F(AppListsTest, FoldersVanishingDuringTheScanLoseOnlyThemselves) {
  std::vector<Application> stay;
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 10; ++i) {
      const auto bundle = local() / ("Group" + std::to_string(f)) / ("Stay" + std::to_string(f * 10 + i) + ".app");
      makeBundle(bundle, "org.example.stay" + std::to_string(f * 10 + i));
      stay.push_back({url(bundle), "Stay" + std::to_string(f * 10 + i), "org.example.stay" + std::to_string(f * 10 + i)});
    }
  fs::create_directories(user());
  fs::create_symlink(home_.path() / "nowhere", user() / "Dangling.app");
  makeBundle(user() / "Mine.app", "org.example.mine");
  stay.push_back({url(user() / "Mine.app"), "Mine", "org.example.mine"});
  // Churning folders, named to sort among the groups, each a few levels deep.
  const auto churn = [&](int i) { return local() / ("Group" + std::to_string(i % 6) + "x" + std::to_string(i)); };
  std::atomic<bool> stop{false};
  std::thread churner([&] {
    for (int round = 0; !stop; ++round)
      for (int i = 0; i < 30 && !stop; ++i) {
        std::error_code ec;
        if ((round + i) % 2 == 0) fs::create_directories(churn(i) / "a" / "b" / "c", ec);
        else fs::remove_all(churn(i), ec);
      }
  });
  for (int scan = 0; scan < 30; ++scan) {
    scanInstalledApplications();  // on the main thread: swapped in at once
    const auto listed = installedApps();
    for (const auto& app : stay) ASSERT_EQ(listed->count(app), 1u) << "scan " << scan << ": " << app.name;
    EXPECT_EQ(listed->size(), stay.size()) << "the dangling link is no application";
  }
  stop = true;
  churner.join();
}

// The scan reads each bundle's Info.plist once, for its key and its icon file alike: the icon
// file is known afterwards without reading the bundle again (a bundle changed since keeps the
// scan's answer until the next scan).
TEST_F(AppListsTest, ScanKeepsTheIconFileEachBundleNames) {
  auto painter = local() / "Painter.app";
  makeBundle(painter, "org.example.painter");
  writeInfo(painter, "<key>CFBundleIdentifier</key><string>org.example.painter</string>"
                     "<key>CFBundleIconFile</key><string>AppIcon</string>");
  makeFile(painter / "Contents/Resources/AppIcon.png", false);
  makeBundle(local() / "Plain.app", "org.example.plain");
  EXPECT_EQ(scannedIconFile(url(painter)), std::nullopt) << "before any scan";
  scanInstalledApplications();
  EXPECT_EQ(scannedIconFile(url(painter)), std::optional<fs::path>(painter / "Contents/Resources/AppIcon.png"));
  const std::optional<std::optional<fs::path>> listedWithout{std::optional<fs::path>()};
  EXPECT_EQ(scannedIconFile(url(local() / "Plain.app")), listedWithout) << "listed, no icon";
  EXPECT_EQ(scannedIconFile(url(local() / "Other.app")), std::nullopt) << "not listed";
  // The list comes sorted for showing from the scan, as the set sorted on the spot.
  EXPECT_EQ(*installedAppsSorted(), sortedApplications(ApplicationSet(installedApps()->begin(), installedApps()->end())));
  EXPECT_EQ(installedAppsSorted()->front().name, "Painter");
  fs::remove(painter / "Contents/Info.plist");
  EXPECT_EQ(scannedIconFile(url(painter)), std::optional<fs::path>(painter / "Contents/Resources/AppIcon.png"));
  scanInstalledApplications();
  EXPECT_EQ(scannedIconFile(url(painter)), listedWithout);
}

}  // namespace
}  // namespace nv::ui::apps
