// The real program against hostile settings files and stored preferences, and two copies started
// back to back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/hostile_plist.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "ui/buttons/buttons_model.h"
#include "ui/url_editor_model.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

std::filesystem::path prefsPath(const test::TempHome& home) {
  return home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist";
}

// Starts the program and waits until it has registered itself as a running copy.
pid_t startProgram(const test::TempHome& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), (test::binaryDir() / "bin/nimbrevaxon").string());
  pid_t pid = test::spawn(args, {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(test::waitFor(
      [&] { return std::filesystem::exists(home.path() / "run/instances" / (std::to_string(pid) + ".plist")); }, 30s));
  return pid;
}

// The exit code after SIGTERM, or -1 when the program did not end in time (then it is killed).
int quitProgram(pid_t pid) {
  ::kill(pid, SIGTERM);
  auto status = test::waitExit(pid, 30s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::int64_t storedTabSelection() {
  platform::UserDefaults::resetShared();
  auto v = platform::UserDefaults::standard().value("config");
  if (v.kind != platform::DefaultsValue::Kind::Data) return -1;
  settings::Options o;
  coding::decodeInto(v.data, o);
  return o.tabSelection.get();
}

TEST(ProgramInput, HostileSettingsFilesAreRefusedAndTheProgramRunsAndQuits) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"shared references", test::sharedReferencePlist(40)},
      {"NUL key", test::nulKeyDataDictionary({{"ver", "8700"}})},
      {"100,000 keys in one dictionary", test::wideDictionary(100'000)},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    auto file = home.path() / "settings.plist";
    ASSERT_TRUE(platform::writeFileAtomically(file, c.bytes));
    pid_t pid = startProgram(home, {file.string()});
    EXPECT_EQ(quitProgram(pid), 0) << c.name;
    EXPECT_EQ(storedTabSelection(), 0) << c.name << ": the fresh settings were saved";
  }
}

TEST(ProgramInput, HostileStoredPreferencesAreMovedAsideAndTheProgramStartsAgain) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"shared references", test::sharedReferenceDictionary("version", 40)},
      {"NUL key", test::nulKeyDataDictionary({{"config", "x"}})},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    ASSERT_TRUE(platform::writeFileAtomically(prefsPath(home), c.bytes));
    for (int run = 0; run < 2; ++run) {
      pid_t pid = startProgram(home);
      EXPECT_EQ(quitProgram(pid), 0) << c.name << " run " << run;
    }
    std::vector<std::filesystem::path> damaged;
    for (const auto& e : std::filesystem::directory_iterator(prefsPath(home).parent_path()))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) damaged.push_back(e.path());
    ASSERT_EQ(damaged.size(), 1u) << c.name;
    std::string kept;
    ASSERT_TRUE(platform::readWholeFile(damaged[0], kept));
    EXPECT_EQ(kept, std::string(c.bytes.begin(), c.bytes.end())) << c.name;
    EXPECT_EQ(storedTabSelection(), 0) << c.name << ": saving works again";
  }
}

TEST(ProgramInput, ASecondCopyLoadsWhatTheFirstSavedOnItsWayOut) {
  // The first copy holds settings it has not saved yet (imported at start); the second asks it to
  // quit, and must load after that save, or its own quit would write stale settings over it.
  test::TempHome home;
  pid_t first = startProgram(home, {(test::fixturesDir() / "settings_8700.plist").string()});
  pid_t second = startProgram(home);
  auto status = test::waitExit(first, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(storedTabSelection(), 3) << "the first copy saved at its quit";
  EXPECT_EQ(quitProgram(second), 0);
  EXPECT_EQ(storedTabSelection(), 3) << "the second copy loaded that save and kept it";
}


std::vector<std::string> runLines(const test::TempHome& home, const char* name) {
  std::ifstream in(home.path() / "run" / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Bindings made the way the Buttons tab makes them (a row's menu choice; a "Url" target typed
// into its box and committed) are stored, and the real program runs them when the buttons are
// pressed: button 4 opens Mission Control (a gesture reaches the applications), button 5 opens
// the typed address.
TEST(ProgramInput, BindingsMadeInTheButtonsTabRunAtTheNextPress) {
  test::TempHome home;
  {
    platform::ScopedManualLoop loop;
    settings::resetSharedStores();
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      auto& g = m[""];
      g.btn.clear();
      g.btn[3][0][settings::ActGes::Click][settings::ActDir::None] = settings::defaultBindAction();
      g.btn[4][0][settings::ActGes::Click][settings::ActDir::None] = settings::defaultBindAction();
    });
    using ui::buttons::RowKey;
    const RowKey b4{3, 0, settings::ActGes::Click, settings::ActDir::None};
    const RowKey b5{4, 0, settings::ActGes::Click, settings::ActDir::None};
    ui::buttons::selectMenuAction({"", b4, ui::buttons::ownRowBinding("", b4), true, true},
                                  *actions::actionId("Trigger Swipe U"));
    const ui::buttons::RowRef url{"", b5, ui::buttons::ownRowBinding("", b5), true, true};
    ui::buttons::selectMenuAction(url, *actions::actionId("Url"));
    ui::commitFieldText(url.binding, ui::UrlField::target, " https://example.org/docs\n");
    loop.loop().runUntilIdle();
    ASSERT_TRUE(settings::saveSettingsToDefaults());
    settings::resetSharedStores();
  }
  {
    std::ofstream script(home.path() / "script.plist");
    script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0.1</real><key>type</key><integer>25</integer><key>location</key><array><real>300</real><real>200</real></array><key>fields</key><dict><key>3</key><integer>3</integer></dict></dict>
<dict><key>time</key><real>0.15</real><key>type</key><integer>26</integer><key>location</key><array><real>300</real><real>200</real></array><key>fields</key><dict><key>3</key><integer>3</integer></dict></dict>
<dict><key>time</key><real>1.0</real><key>type</key><integer>25</integer><key>location</key><array><real>300</real><real>200</real></array><key>fields</key><dict><key>3</key><integer>4</integer></dict></dict>
<dict><key>time</key><real>1.05</real><key>type</key><integer>26</integer><key>location</key><array><real>300</real><real>200</real></array><key>fields</key><dict><key>3</key><integer>4</integer></dict></dict>
</array></plist>)";
    std::ofstream machine(home.path() / "machine.plist");
    machine << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)";
  }
  pid_t pid = startProgram(home);
  const auto opened = [&] {
    for (const auto& l : runLines(home, "opened-urls.txt"))
      if (l.find("https://example.org/docs") != std::string::npos) return true;
    return false;
  };
  // Mission Control: the program posts gesture events of its own; the presses themselves never
  // reach the applications. The gestures are queued in the event stream behind the action: they
  // are waited for, not read at the moment the address opened.
  int gestures = 0, presses = 0;
  std::string record;
  const auto gesturesCame = [&] {
    gestures = presses = 0;
    record.clear();
    for (const auto& l : runLines(home, "session.jsonl")) {
      record += l + "\n";
      if (l.find("\"type\":25") != std::string::npos || l.find("\"type\":26") != std::string::npos) ++presses;
      else if (l.find("\"type\":5,") == std::string::npos) ++gestures;
    }
    return gestures > 0;
  };
  EXPECT_TRUE(test::waitFor(opened, 20s)) << "button 5 opened the typed address";
  EXPECT_TRUE(test::waitFor(gesturesCame, 20s)) << "button 4 opened Mission Control";
  EXPECT_EQ(presses, 0) << record;
  ASSERT_EQ(quitProgram(pid), 0);
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  const auto& btn = stored.a.get().at("").btn;
  EXPECT_EQ(btn.at(3).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).actionSel,
            *actions::actionId("Trigger Swipe U"));
  EXPECT_EQ(btn.at(4).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).appName, "https://example.org/docs");
}

}  // namespace
}  // namespace nv::app
