// The real program: a settings file named on its command line, then the quit signal, leaves the
// file's stores in the preferences.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

// Resolves the executable inside the test build tree, so every test runs the program that was just
// built.
std::string programPath() { return (test::binaryDir() / "bin/nimbrevaxon").string(); }

// Starts the program with args in home and waits until its quit path is ready.
pid_t startProgram(const test::TempHome& home, std::vector<std::string> args = {}) {
  // Putting the program path first turns the vector into a full argument vector, with any caller
  // arguments, such as a settings file, after it.
  args.insert(args.begin(), programPath());
  // NIMBREVAXON_HOME keeps preferences, run records and the simulated machine description inside
  // the temporary home. The offscreen Qt platform lets the program start without a real display.
  pid_t pid = test::spawn(args, {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_GT(pid, 0);
  // A quit signal sent before the program blocks it could end the process before its saving quit
  // path runs. So startup counts as done only once the signal is blocked, polled for up to 30
  // seconds.
  EXPECT_TRUE(test::waitFor([&] { return test::blocksQuitSignal(pid); }, 30s));
  return pid;
}

// Returns the exit code after a normal exit, or 128 plus the signal number after a signal death;
// for example, SIGKILL (9) gives 137. Returns -1 when the program did not end within 30 seconds.
int quitProgram(pid_t pid) {
  ::kill(pid, SIGTERM);
  auto status = test::waitExit(pid, 30s);
  // On a timeout the process is killed and reaped, so no child outlives the test. The -1 result
  // matches no real exit code, so a caller's equality assertion fails.
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

// The fixture named as the only argument is imported at launch. After a clean quit, values from
// the version, config, app items and ee stores are read back from the preferences.
TEST(Program, ImportsACommandLineSettingsFileAndSavesItAtQuit) {
  test::TempHome home;
  pid_t pid = startProgram(home, {(test::fixturesDir() / "settings_8700.plist").string()});
  ASSERT_EQ(quitProgram(pid), 0);

  // Resetting the shared defaults makes the next read reflect what the child process saved, not
  // anything this test process held before.
  platform::UserDefaults::resetShared();
  auto& d = platform::UserDefaults::standard();
  EXPECT_EQ(d.value("version").text, "8700");
  settings::Options config;
  // The stores are kept as encoded data values and decoded into fresh objects, so these checks see
  // what was written rather than in-memory defaults.
  coding::decodeInto(d.value("config").data, config);
  EXPECT_EQ(config.tabSelection.get(), 3);
  EXPECT_EQ(config.longPressPeriod.get(), 0.8);
  settings::Apps apps;
  coding::decodeInto(d.value("appitems").data, apps);
  // Checking the count first stops the at() calls below from throwing when the imported entry is
  // missing.
  ASSERT_EQ(apps.a.get().count("com.example.Editor"), 1u);
  const auto& editor = apps.a.get().at("com.example.Editor");
  EXPECT_TRUE(editor.btnLock);
  EXPECT_EQ(editor.scl.speed, (std::vector<std::int64_t>{12, 30}));
  // Walks the nested button map by keys 3 and 0, then the click gesture and no direction, to reach
  // one stored action selection.
  EXPECT_EQ(editor.btn.at(3).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).actionSel, 4);
  // The hotkey entry under keys 12 and 0x10 must keep its non-ASCII display name unchanged through
  // import and save.
  EXPECT_EQ(editor.key.at(12).at(0x10).hotkeyName, "\u2318Q");
  settings::EEOpt ee;
  coding::decodeInto(d.value("ee").data, ee);
  EXPECT_TRUE(ee.isOn("chargeLimit"));
}

// With no arguments the program must neither stop by itself nor skip saving. After the quit
// signal, the app items store exists as data even though nothing was imported.
TEST(Program, RunsUntilToldToQuitAndSavesFreshSettings) {
  test::TempHome home;
  pid_t pid = startProgram(home);
  EXPECT_FALSE(test::waitExit(pid, 200ms));  // still running; it has no reason to stop
  ASSERT_EQ(quitProgram(pid), 0);
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("appitems").kind, platform::DefaultsValue::Kind::Data);
}

TEST(Program, QuitDoesNotWaitForAShortcutsToolThatNeverEnds) {
  test::TempHome home;
  // The fake shortcuts tool lives in the home's Root tree. Its script records its own pid and then
  // execs sleep, so the recorded pid stays the hanging process.
  auto tool = home.path() / "Root/usr/bin/shortcuts";
  auto pidFile = home.path() / "tool.pid";
  std::filesystem::create_directories(tool.parent_path());
  // The pid goes to a temporary name and is then moved into place, so the test never reads a
  // half-written file once the final name appears.
  std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string() << ".tmp' '"
                      << pidFile.string() << "'\nexec sleep 1000\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  pid_t pid = startProgram(home);
  // The launch loads the shortcut names in the background: the tool now hangs.
  ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(pidFile); }, 30s));
  // stoi stops at the newline that echo appends, leaving just the pid.
  pid_t toolPid = std::stoi([&] {
    std::ifstream in(pidFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  // A zero exit shows the quit path did not wait for the background load that is stuck on the
  // tool.
  EXPECT_EQ(quitProgram(pid), 0);
  // Still running: the program ended before the tool's time-out could end it.
  EXPECT_FALSE(test::processEnded(toolPid));
  ::kill(toolPid, SIGKILL);
}

// No preferences file may exist while only the first copy runs. The file appearing later therefore
// shows the save happened when the second copy made the first one quit.
TEST(Program, ASecondCopyMakesTheFirstQuitAndSave) {
  test::TempHome home;
  pid_t first = startProgram(home);
  auto prefs = home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist";
  EXPECT_FALSE(std::filesystem::exists(prefs));
  // The first copy registers itself once it runs; the second finds it there.
  ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(home.path() / "run/instances" /
                                                                  (std::to_string(first) + ".plist")); },
                            30s));
  // The second copy starts only after the first copy's instance record exists, so there is a
  // record for it to find.
  pid_t second = startProgram(home);
  auto status = test::waitExit(first, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(std::filesystem::exists(prefs));
  // Checked after the first copy has already exited, so the second copy kept running on its own.
  EXPECT_FALSE(test::waitExit(second, 200ms));  // the new copy carries on
  EXPECT_EQ(quitProgram(second), 0);
}

// A first run imports the fixture, so the preferences file holds real bytes. The second run then
// sees a machine that reports no accessibility trust and no grant on prompt, and has empty display
// variables.
TEST(Program, WithoutTrustAndWithoutADisplayItQuitsOnceAndStoresNothing) {
  test::TempHome home;
  // The settings a user stored earlier: the file's import saved at quit.
  pid_t first = startProgram(home, {(test::fixturesDir() / "settings_8700.plist").string()});
  ASSERT_EQ(quitProgram(first), 0);
  {
    // machine.plist is written only after the first run has quit, so only the second run sees the
    // untrusted machine.
    std::ofstream machine(home.path() / "machine.plist");
    machine << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>AccessibilityTrusted</key><false/><key>AccessibilityGrantOnPrompt</key><false/>"
               "</dict></plist>\n";
  }
  auto prefs = home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist";
  // Reads the preferences file as raw bytes, so any change to what is stored shows up as a
  // difference.
  auto bytes = [&] {
    std::ifstream in(prefs, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  // An empty baseline would make the comparisons below pass even if nothing had ever been saved.
  ASSERT_FALSE(before.empty());

  // Spawned directly, not through startProgram, because this run is expected to exit by itself
  // without ever being sent the quit signal. DISPLAY and WAYLAND_DISPLAY are set empty for this
  // run.
  pid_t pid = test::spawn({programPath()}, {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"},
                                            {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_GT(pid, 0);
  auto status = test::waitExit(pid, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(bytes(), before);
  // No new copy comes up after the relaunch delay: the alert nobody could answer quit.
  auto instances = home.path() / "run/instances";
  // The error_code overloads keep a missing or unreadable instances folder from throwing. In that
  // case exists returns false and the lambda reports no instance.
  auto anyInstance = [&] {
    std::error_code ec;
    return std::filesystem::exists(instances, ec) && !std::filesystem::is_empty(instances, ec);
  };
  // The full two-second wait must pass with no instance record; the bytes are compared again
  // afterwards, so a late copy's save would also be caught.
  EXPECT_FALSE(test::waitFor(anyInstance, 2s));
  EXPECT_EQ(bytes(), before);
}

namespace {
// Returns the session record one line per entry, or an empty vector while the file does not exist
// yet; polling callers treat that as not ready.
std::vector<std::string> sessionLines(const test::TempHome& home) {
  std::ifstream in(home.path() / "run" / "session.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
}  // namespace

TEST(Program, ScriptedWheelNotchScrollsSmoothlyIntoTheSessionRecordWhichStartsAfreshEachRun) {
  test::TempHome home;
  {
    std::ofstream script(home.path() / "script.plist");
    // The script posts a type 5 event at (300, 200) at time zero, then a type 22 event with extra
    // numeric fields at 0.2 seconds. machine.plist makes this script the program's input.
    script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>location</key><array><real>300</real><real>200</real></array></dict>
<dict><key>time</key><real>0.2</real><key>type</key><integer>22</integer><key>location</key><array><real>300</real><real>200</real></array>
<key>fields</key><dict><key>11</key><integer>1</integer><key>93</key><real>1</real><key>96</key><integer>10</integer><key>87</key><integer>4242</integer></dict></dict>
</array></plist>)";
    std::ofstream machine(home.path() / "machine.plist");
    machine << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)";
  }
  pid_t pid = startProgram(home);
  // The notch becomes a stroke of small continuous steps, posted frame by frame.
  auto steps = [&] {
    int n = 0;
    for (const auto& l : sessionLines(home))
      if (l.find("\"type\":22") != std::string::npos && l.find("\"88\":1") != std::string::npos) ++n;
    return n;
  };
  EXPECT_TRUE(test::waitFor([&] { return steps() >= 10; }, 10s));
  ASSERT_EQ(quitProgram(pid), 0);
  // Read after quitting, so the record covers the whole run.
  auto first = sessionLines(home);
  ASSERT_FALSE(first.empty());
  // The first line must be the type 5 event, with its location written as reals.
  EXPECT_NE(first[0].find("\"type\":5,\"location\":[300.0,200.0]"), std::string::npos) << first[0];
  EXPECT_EQ(std::count_if(first.begin(), first.end(),
                          [](const std::string& l) { return l.find("\"type\":22") != std::string::npos &&
                                                            l.find("\"88\":0") != std::string::npos; }),
            0)
      << "the notch itself never reaches the applications";

  // The next run records only its own events.
  {
    // Truncating replaces the script with a single type 5 event at (10, 20) for the second run.
    std::ofstream script(home.path() / "script.plist", std::ios::trunc);
    script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>location</key><array><real>10</real><real>20</real></array></dict>
</array></plist>)";
  }
  pid = startProgram(home);
  EXPECT_TRUE(test::waitFor(
      [&] {
        auto lines = sessionLines(home);
        // Exactly one line carrying the new location shows the record was started over, not
        // appended to the first run's lines.
        return lines.size() == 1 && lines[0].find("[10.0,20.0]") != std::string::npos;
      },
      10s));
  ASSERT_EQ(quitProgram(pid), 0);
}

// The windows are a module beside the executable, loaded once the taps are live. A copy of the
// program without it takes input from the start, then says why it cannot go on and quits the
// usual way: its settings saved, failure reported in its exit status.
TEST(Program, WithoutItsWindowsModuleItQuitsTheUsualWayAndReportsFailure) {
  test::TempHome home;
  // The executable is copied alone into a bin folder inside the home, with nothing placed beside
  // it.
  auto alone = home.path() / "bin" / "nimbrevaxon";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(programPath(), alone);
  {
    std::ofstream script(home.path() / "script.plist");
    script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>location</key><array><real>30</real><real>40</real></array></dict>
</array></plist>)";
    std::ofstream machine(home.path() / "machine.plist");
    machine << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)";
  }
  // Spawned directly because this copy is expected to quit by itself. Its exit status must be 1,
  // while the session line and saved config show it still took input and saved.
  pid_t pid = test::spawn({alone.string()}, {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_GT(pid, 0);
  auto status = test::waitExit(pid, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  auto lines = sessionLines(home);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("[30.0,40.0]"), std::string::npos) << lines[0];
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("config").kind, platform::DefaultsValue::Kind::Data);
}

namespace {
// Keeps only the UserKeyMapping records from the service property log, in file order.
std::vector<std::string> keyMappingLines(const test::TempHome& home) {
  std::ifstream in(home.path() / "run" / "service-properties.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"key\":\"UserKeyMapping\"") != std::string::npos) out.push_back(line);
  return out;
}
// Decodes the keyboards store from freshly reset defaults into an object the caller owns and may
// modify and re-encode.
std::unique_ptr<settings::KeySubOpt> storedKeyboards() {
  platform::UserDefaults::resetShared();
  auto store = std::make_unique<settings::KeySubOpt>();
  coding::decodeInto(platform::UserDefaults::standard().value("keyboards").data, *store);
  return store;
}
}  // namespace

// Two plain keyboards, one without a manufacturer: the first run stores one substitution entry
// for each; with rows stored and substitution on, the next run writes them to the keyboards'
// services at start and clears them at quit, and still stores one entry each.
TEST(Program, KeyboardSubstitutionIsWrittenAtStartAndClearedAtQuit) {
  test::TempHome home;
  {
    std::ofstream machine(home.path() / "machine.plist");
    // Both devices share these usage pairs, the transport and the vendor id. They differ in
    // product name, in whether a manufacturer is given, and in the report descriptor.
    const std::string pairs = "<key>DeviceUsagePairs</key><array><dict><key>DeviceUsagePage</key><integer>1</integer>"
                              "<key>DeviceUsage</key><integer>6</integer></dict></array>"
                              "<key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>"
                              "<key>Transport</key><string>USB</string><key>VendorID</key><integer>4660</integer>";
    machine << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>HIDDevices</key><array>)"
            << "<dict><key>Product</key><string>Acme Board</string><key>Manufacturer</key><string>Acme</string>"
            << "<key>ReportDescriptor</key><data>BQEJBg==</data>" << pairs << "</dict>"
            << "<dict><key>Product</key><string>Nameless Board</string>"
            << "<key>ReportDescriptor</key><data>AQID</data>" << pairs << "</dict>"
            << "</array></dict></plist>";
  }
  // This first run has no rows stored, so it only records the two keyboards.
  pid_t pid = startProgram(home);
  ASSERT_EQ(quitProgram(pid), 0);
  auto stored = storedKeyboards();
  auto& store = *stored;
  ASSERT_EQ(store.keySub.get().size(), 2u);
  EXPECT_EQ(store.keySub.get()[0].name, (settings::DeviceName{"Acme Board", "Acme"}));
  EXPECT_EQ(store.keySub.get()[0].reportDescSum, 21);
  // A keyboard without a manufacturer is stored under the name "Unknown".
  EXPECT_EQ(store.keySub.get()[1].name, (settings::DeviceName{"Nameless Board", "Unknown"}));
  EXPECT_EQ(store.keySub.get()[1].reportDescSum, 6);

  // These 64-bit values appear unchanged, in decimal, in the mapping records checked below.
  constexpr std::uint64_t kCommand = 0x7000000E3, kOption = 0x7000000E2, kCapsLock = 0x700000039,
                          kControl = 0x7000000E0;
  // Turning on subGlobalEn and filling rows for both keyboards is what makes the next run write
  // mappings.
  store.subGlobalEn = true;
  store.keySub.modify([&](auto& k) {
    k[0].subItemsSrc = {kCommand};
    k[0].subItemsDst = {kOption};
    // A false subBidir gives one pair for the first keyboard. A true one gives the second keyboard
    // the pair in both directions.
    k[0].subBidir = {false};
    k[1].subItemsSrc = {kCapsLock};
    k[1].subItemsDst = {kControl};
    k[1].subBidir = {true};
  });
  auto& defaults = platform::UserDefaults::standard();
  // The modified store is encoded and synchronized to disk before the next launch, so the child
  // reads it.
  defaults.setData("keyboards", coding::encodeToBinary(store));
  ASSERT_TRUE(defaults.synchronize());

  // Builds the expected JSON for one mapping, with Dst before Src and both ids in decimal.
  auto pair = [](std::uint64_t src, std::uint64_t dst) {
    return "{\"HIDKeyboardModifierMappingDst\":" + std::to_string(dst) + ",\"HIDKeyboardModifierMappingSrc\":" +
           std::to_string(src) + "}";
  };
  pid = startProgram(home);
  // Seeing two records before the quit signal is sent shows the writes happen at start.
  EXPECT_TRUE(test::waitFor([&] { return keyMappingLines(home).size() >= 2; }, 10s));
  ASSERT_EQ(quitProgram(pid), 0);
  auto lines = keyMappingLines(home);
  ASSERT_EQ(lines.size(), 4u) << "the record starts afresh: this run's two writes and two clearings";
  EXPECT_NE(lines[0].find("\"service\":\"Acme Board\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"value\":[" + pair(kCommand, kOption) + "]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"service\":\"Nameless Board\""), std::string::npos) << lines[1];
  // The bidirectional row lists source-to-destination first, then destination-to-source.
  EXPECT_NE(lines[1].find("\"value\":[" + pair(kCapsLock, kControl) + "," + pair(kControl, kCapsLock) + "]"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("\"service\":\"Acme Board\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\"service\":\"Nameless Board\""), std::string::npos) << lines[3];
  // Each clearing writes an empty array, in the same service order as the writes.
  for (int i : {2, 3}) EXPECT_NE(lines[i].find("\"value\":[]"), std::string::npos) << lines[i];
  // Reloading after the run shows that clearing the services at quit left the stored rows in
  // place.
  stored = storedKeyboards();
  ASSERT_EQ(stored->keySub.get().size(), 2u);
  EXPECT_EQ(stored->keySub.get()[1].subItemsSrc, (std::vector<std::uint64_t>{kCapsLock}));
}

}  // namespace
}  // namespace nv::app
