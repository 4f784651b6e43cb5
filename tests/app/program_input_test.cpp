// The real program against hostile settings files and stored preferences, and two copies started
// back to back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "base/keyed_coder.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "settings/options.h"
#include "support/hostile_plist.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

std::filesystem::path prefsPath(const test::TempHome& home) {
  return home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist";
}

// Starts the program and waits until it has registered itself as a running copy.
pid_t startProgram(const test::TempHome& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), (test::binaryDir() / "src/app/nimbrevaxon").string());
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

}  // namespace
}  // namespace nv::app
