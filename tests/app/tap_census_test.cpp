// The census of other programs' event taps over a simulated machine.
#include "app/tap_census.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/events/event_tap.h"
#include "support/temp_home.h"
#include "ui/ui_state.h"
#include "../platform/machine_file.h"

namespace nv::app {
namespace {

namespace ev = platform::events;
using Names = std::map<std::int32_t, std::string>;

// Applications, then taps: of system programs, of third-party programs, passive and aimed ones,
// and ones outside the types we tap.
constexpr const char* kMachine = R"(
  <key>RunningApplications</key><array>
    <dict><key>pid</key><integer>600</integer><key>bundleIdentifier</key><string>com.apple.Terminal</string>
          <key>localizedName</key><string>Terminal</string>
          <key>executablePath</key><string>/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal</string></dict>
    <dict><key>pid</key><integer>700</integer><key>bundleIdentifier</key><string>com.example.Clicker</string>
          <key>localizedName</key><string>Clicker</string>
          <key>executablePath</key><string>/Applications/Clicker.app/Contents/MacOS/Clicker</string></dict>
    <dict><key>pid</key><integer>710</integer><key>bundleIdentifier</key><string>org.example.Noname</string>
          <key>executablePath</key><string>/Applications/Noname.app/Contents/MacOS/NonameBin</string></dict>
  </array>
  <key>EventTaps</key><array>
    <dict><key>tappingProcess</key><integer>600</integer></dict>
    <dict><key>tappingProcess</key><integer>700</integer><key>eventsOfInterest</key><integer>4194304</integer></dict>
    <dict><key>tappingProcess</key><integer>710</integer><key>eventsOfInterest</key><integer>1024</integer></dict>
    <dict><key>tappingProcess</key><integer>800</integer>
          <key>path</key><string>/System/Library/CoreServices/SystemUIServer.app/Contents/MacOS/SystemUIServer</string></dict>
    <dict><key>tappingProcess</key><integer>810</integer><key>path</key><string>/usr/libexec/universalaccessd</string></dict>
    <dict><key>tappingProcess</key><integer>820</integer><key>path</key><string>/usr/local/bin/karabiner_grabber</string></dict>
    <dict><key>tappingProcess</key><integer>830</integer><key>path</key><string>/bin/zsh</string></dict>
    <dict><key>tappingProcess</key><integer>835</integer><key>path</key><string>/sbin/launchd</string></dict>
    <dict><key>tappingProcess</key><integer>840</integer><key>listenOnly</key><true/>
          <key>path</key><string>/opt/listener/bin/listener</string></dict>
    <dict><key>tappingProcess</key><integer>850</integer><key>processBeingTapped</key><integer>700</integer>
          <key>path</key><string>/opt/aimed/bin/aimed</string></dict>
    <dict><key>tappingProcess</key><integer>860</integer><key>eventsOfInterest</key><integer>16384</integer>
          <key>path</key><string>/opt/media/bin/mediakeys</string></dict>
    <dict><key>tappingProcess</key><integer>870</integer><key>name</key><string>Mystery</string></dict>
    <dict><key>tappingProcess</key><integer>880</integer><key>eventsOfInterest</key><integer>16384</integer>
          <key>path</key><string>/opt/tools/mover</string></dict>
    <dict><key>tappingProcess</key><integer>880</integer><key>eventsOfInterest</key><integer>32</integer>
          <key>path</key><string>/opt/tools/mover</string></dict>
    <dict><key>tappingProcess</key><integer>890</integer><key>location</key><integer>0</integer>
          <key>path</key><string>/Applications/HidGrab.app/Contents/MacOS/HidGrab</string></dict>
    <dict><key>tappingProcess</key><integer>0</integer></dict>
  </array>)";

// Fixture for the tap census tests; `interferingApp` lives in the shared UI state, so a map
// written by one test would still be there when the next test starts.
class TapCensusTest : public test::HomeTest {
 protected:
  // Empties the shared map after each test, so no test starts with another test's results.
  void TearDown() override { ui::sharedUIState().interferingApp = Names{}; }
  // Reads the map the census last stored, through the value's `get()`.
  const Names& found() { return ui::sharedUIState().interferingApp.get(); }
};

TEST_F(TapCensusTest, ListsActiveThirdPartyFiltersOfOurEventTypesButNotOurOwn) {
  test::writeMachineDescription(kMachine);
  // Our own active filter, which would qualify were it another program's.
  auto own = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::HeadInsert, ev::TapOptions::Default,
                           ev::maskBit(ev::type::kKeyDown),
                           [](ev::TapProxy, ev::EventType, ev::Event&) { return ev::TapResult::pass(); });
  ASSERT_TRUE(own);
  // A stale entry the description does not contain: its absence from the expected map shows that
  // the scan replaces the map rather than adding to it.
  ui::sharedUIState().interferingApp = Names{{42, "from before"}};

  scanInterferingApps();

  // Absent from the description's taps: 600 (a `com.apple` bundle), 800, 810, 830 and 835 (system
  // paths), 840 (`listenOnly`), 850 (aimed at pid 700), 860 (only mask 16384) and pid 0. For 880,
  // the tap with mask 16384 does not qualify and its second tap, with mask 32, does.
  EXPECT_EQ(found(), (Names{
                         {700, "Clicker"},             // an application, by its name
                         {710, "NonameBin"},           // an application without a name: its executable
                         {820, "karabiner_grabber"},   // under /usr/local
                         {870, "Mystery"},             // path unreadable: not a system process
                         {880, "mover"},               // its second tap counts
                         {890, "HidGrab"},             // a tap at the device level
                     }));
}

// Every case starts from the same stale map `{1, "kept"}`. A failed count or an empty tap list
// leaves it alone, a failure reading the records clears it, and a good listing replaces it.
TEST_F(TapCensusTest, WhenTheSystemCannotCountTheListStaysOtherwiseItIsRebuilt) {
  struct Case {
    const char* what;
    std::string machine;
    Names after;
  };
  // A single tap with no `RunningApplications` entry, so its name can only come from its path:
  // "x", the last part of `/opt/x/bin/x`.
  const std::string oneTap = R"(<key>EventTaps</key><array>
      <dict><key>tappingProcess</key><integer>820</integer><key>path</key><string>/opt/x/bin/x</string></dict></array>)";
  const Case cases[] = {
      {"count fails: kept", oneTap + "<key>EventTapListError</key><string>count</string>", {{1, "kept"}}},
      {"no taps at all: kept", "", {{1, "kept"}}},
      {"records fail: emptied", oneTap + "<key>EventTapListError</key><string>records</string>", {}},
      {"listed", oneTap, {{820, "x"}}},
  };
  for (const auto& c : cases) {
    test::writeMachineDescription(c.machine);
    // Reset on every pass, otherwise a case that keeps the map would keep whatever the previous
    // case left in it.
    ui::sharedUIState().interferingApp = Names{{1, "kept"}};
    scanInterferingApps();
    EXPECT_EQ(found(), c.after) << c.what;
  }
}

// Third-party processes are the ones the description places outside system bundles and system
// paths: 600 is `com.apple.Terminal`, and 800, 810, 830 and 835 run from `/System`,
// `/usr/libexec`, `/bin` and `/sbin`. 820 runs from `/usr/local` and still counts as third party.
// 870 has no path and counts as third party, and pid 0 does not.
TEST_F(TapCensusTest, SystemProcessesAreKnownByBundleIdentifierAndExecutablePath) {
  test::writeMachineDescription(kMachine);
  struct Case {
    std::int32_t pid;
    bool nonSystem;
  };
  const Case cases[] = {{0, false},   {600, false}, {700, true},  {800, false}, {810, false},
                        {820, true},  {830, false}, {835, false}, {870, true},  {890, true}};
  for (const auto& c : cases) EXPECT_EQ(isNonSystemProcess(c.pid), c.nonSystem) << c.pid;
}

// Names are looked up in order: the running application's `localizedName`, then its executable's
// file name, then the tap's path or name, then a fixed text built from the pid.
TEST_F(TapCensusTest, ProcessNamesFallBackFromApplicationToProcessToUnknown) {
  test::writeMachineDescription(kMachine);
  // Pid 0 gets a fixed label before any lookup is made.
  EXPECT_EQ(processName(0), "System / Global (PID 0)");
  EXPECT_EQ(processName(600), "Terminal");
  // 710 has no `localizedName`, so its executable's file name is used.
  EXPECT_EQ(processName(710), "NonameBin");
  // 870 has no application and no path, so the tap's `name` field is used.
  EXPECT_EQ(processName(870), "Mystery");
  EXPECT_EQ(processName(820), "karabiner_grabber");
  // A pid found nowhere in the description falls through to the "Unknown Process" text, which
  // keeps the pid in full.
  EXPECT_EQ(processName(2000000000), "Unknown Process (PID 2000000000)");
}

}  // namespace
}  // namespace nv::app
