// The real program against other copies of itself and against a full disk (a file-size limit set
// in the child stands in for one).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/workspace/instance_registry.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "support/process.h"
#include "support/temp_home.h"

extern char** environ;

namespace nv::app {
namespace {

using namespace std::chrono_literals;
namespace ws = platform::workspace;

std::string programPath() { return (test::binaryDir() / "bin/nimbrevaxon").string(); }

std::map<std::string, std::string> programEnvironment(const test::TempHome& home) {
  return {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}};
}

// A started program and what it says on standard error (through a pipe: a file would be held to
// the program's own file-size limit).
struct Started {
  pid_t pid = -1;
  int errFd = -1;
  std::string err;
  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (errFd >= 0) ::close(errFd);
  }
  const std::string& said() {
    char buf[4096];
    for (ssize_t n; errFd >= 0 && (n = ::read(errFd, buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    return err;
  }
};

// Starts the program, with a limit on the size of the files it writes when one is given.
void startProgram(Started& started, const test::TempHome& home, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  std::vector<std::string> envStrings;
  auto extra = programEnvironment(home);
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    if (!extra.count(kv.substr(0, kv.find('=')))) envStrings.push_back(kv);
  }
  for (auto& [k, v] : extra) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = programPath();
  char* argv[] = {program.data(), nullptr};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (fileSizeLimit) {
      rlimit limit{*fileSizeLimit, *fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (::dup2(pipeFds[1], 2) < 0) ::_exit(126);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  started.pid = pid;
  started.errFd = pipeFds[0];
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's quit path is live once it reads its quit signals through a signalfd.
bool quitPathReady(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link;
    if (std::filesystem::read_symlink(fd.path(), link).string() == "anon_inode:[signalfd]") return true;
  }
  return false;
}

// Whether a SIGTERM waits for the process (sent to it or to its thread group).
bool quitPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
    auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    if (mask & (1ull << (SIGTERM - 1))) return true;
  }
  return false;
}

// How the process ended: its exit code, or 128 + the signal that ended it; -1 when it did not end.
int endOf(pid_t pid, std::chrono::milliseconds limit = 30s) {
  auto status = test::waitExit(pid, limit);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

int quit(pid_t pid) {
  ::kill(pid, SIGTERM);
  return endOf(pid);
}

// The user's settings as a first run imports them from the fixture and saves them at quit.
std::string storeUserSettings(const test::TempHome& home) {
  pid_t pid = test::spawn({programPath(), (test::fixturesDir() / "settings_8700.plist").string()},
                          programEnvironment(home));
  EXPECT_TRUE(test::waitFor([&] { return quitPathReady(pid); }, 30s));
  EXPECT_EQ(quit(pid), 0);
  return readFile(home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist");
}

void expectUserSettingsKept() {
  platform::UserDefaults::resetShared();
  auto& d = platform::UserDefaults::standard();
  settings::Options config;
  coding::decodeInto(d.value("config").data, config);
  EXPECT_EQ(config.tabSelection.get(), 3);
  settings::Apps apps;
  coding::decodeInto(d.value("appitems").data, apps);
  EXPECT_EQ(apps.a.get().count("com.example.Editor"), 1u);
}

bool instancesLeft(const test::TempHome& home) {
  std::error_code ec;
  auto dir = home.path() / "run/instances";
  return std::filesystem::exists(dir, ec) && !std::filesystem::is_empty(dir, ec);
}

TEST(ProgramCopies, TwoCopiesStartedAtTheSameInstantLeaveTheNewerOneRunningEveryTime) {
  test::TempHome home;
  storeUserSettings(home);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Started startedA, startedB;
    startProgram(startedA, home);
    startProgram(startedB, home);
    const pid_t a = startedA.pid, b = startedB.pid;
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    auto startA = ws::processStartTime(a), startB = ws::processStartTime(b);

    // One copy ends; the other then runs with its quit path live and no quit request waiting.
    std::optional<int> statusA, statusB;
    auto ended = [](pid_t pid, std::optional<int>& status) {
      int s = 0;
      if (!status && ::waitpid(pid, &s, WNOHANG) == pid) status = s;
      return status.has_value();
    };
    ASSERT_TRUE(test::waitFor(
        [&] {
          startedA.said(), startedB.said();  // keeps the pipes from filling
          bool aEnded = ended(a, statusA), bEnded = ended(b, statusB);
          if (aEnded == bEnded) return false;
          pid_t survivor = aEnded ? b : a;
          return quitPathReady(survivor) && !quitPending(survivor);
        },
        30s))
        << "a: " << startedA.said() << "\nb: " << startedB.said();
    const bool aSurvived = !statusA;
    pid_t survivor = aSurvived ? a : b;
    int loser = aSurvived ? *statusB : *statusA;
    EXPECT_TRUE(WIFEXITED(loser) && WEXITSTATUS(loser) == 0);
    EXPECT_FALSE(test::processEnded(survivor));
    if (startA && startB) {
      // The newer copy by start time, then pid, keeps running.
      bool bNewer = ws::startedAfter(*startB, b, *startA, a);
      EXPECT_EQ(aSurvived, !bNewer);
    }
    ASSERT_EQ(quit(survivor), 0) << (aSurvived ? startedA.said() : startedB.said());
    EXPECT_FALSE(instancesLeft(home));
    expectUserSettingsKept();
  }
}

// A copy started by a relaunch inherits the standard streams of the copy that quit, whose reader
// may have gone with it: the program writes its lines there (the toolkit's warnings here, a copy
// that would not quit) and goes on, and quits by its quit path.
TEST(ProgramCopies, AStandardErrorWhoseReaderHasGoneEndsNothing) {
  test::TempHome home;
  const auto pipe = home.path() / "stderr.fifo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto env = programEnvironment(home);
  env["XDG_RUNTIME_DIR"] = "";  // the toolkit says so on standard error
  env["NIMBREVAXON_UI_MAP"] = "1";
  const pid_t pid = test::spawn({programPath()}, env, pipe.string());
  ASSERT_GT(pid, 0);
  ::close(reader);
  EXPECT_TRUE(test::waitFor(
      [&] {
        return test::processEnded(pid) ||
               (quitPathReady(pid) && readFile(home.path() / "run/ui-map.jsonl").find("statusItem") != std::string::npos);
      },
      60s));
  EXPECT_FALSE(test::processEnded(pid)) << "the program runs with its windows";
  EXPECT_EQ(quit(pid), 0);
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("config").kind, platform::DefaultsValue::Kind::Data)
      << "the settings were saved on the way out";
}

struct DiskCase {
  const char* name;
  bool inputScript;       // the session record grows past the limit during the run
  bool roomForRecord;     // the limit leaves room for the instance record
  int exitCode;           // how the program ends after the quit signal (or on its own)
  const char* said;       // on standard error
};

TEST(ProgramDisk, AFullDiskFailsWritesWithoutKillingTheProgramAndKeepsTheStoredSettings) {
  const std::vector<DiskCase> cases = {
      {"at quit", false, true, 1, "cannot save preferences"},
      {"during a run", true, true, 1, "cannot write the session record any further"},
      {"at start", false, false, 1, "cannot register this copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const std::string stored = storeUserSettings(home);
    ASSERT_GT(stored.size(), 1024u);
    if (c.inputScript) {
      std::ofstream script(home.path() / "script.plist");
      script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)";
      for (int i = 0; i < 400; ++i)
        script << "<dict><key>time</key><real>" << i * 0.001 << "</real><key>type</key><integer>5</integer>"
               << "<key>location</key><array><real>" << 100 + i << "</real><real>200</real></array></dict>";
      script << "</array></plist>";
      std::ofstream(home.path() / "machine.plist")
          << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
          << "<key>InputScript</key><string>script.plist</string></dict></plist>";
    }
    // Below the settings file's size; the instance record (a few hundred bytes) fits or not.
    const rlim_t limit = c.roomForRecord ? stored.size() - 1 : 16;
    Started program;
    startProgram(program, home, limit);
    const pid_t pid = program.pid;
    ASSERT_GT(pid, 0);
    int end;
    if (!c.roomForRecord) {
      end = endOf(pid);
    } else {
      ASSERT_TRUE(test::waitFor([&] { return program.said(), quitPathReady(pid); }, 30s)) << program.said();
      if (c.inputScript) {
        ASSERT_TRUE(test::waitFor([&] { return program.said().find(c.said) != std::string::npos; }, 30s))
            << program.said();
        EXPECT_FALSE(test::processEnded(pid));
        EXPECT_EQ(std::filesystem::file_size(home.path() / "run/session.jsonl"), limit);
      }
      end = quit(pid);
    }
    EXPECT_EQ(end, c.exitCode) << program.said();
    EXPECT_NE(program.said().find(c.said), std::string::npos) << program.said();
    EXPECT_EQ(readFile(home.path() / "Preferences/com.quelbrastino.Nimbrevaxon.plist"), stored);
    EXPECT_FALSE(instancesLeft(home));
    // No temporary file of the failed save is left beside the settings.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path() / "Preferences")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
  }
}

}  // namespace
}  // namespace nv::app
