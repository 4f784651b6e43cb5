#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/system_actions.h"
#include "platform/audio/audio_hardware.h"
#include "platform/events/system_defined.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/process/child_process.h"
#include "platform/system/system_requests.h"
#include "support/fake_shell.h"
#include "support/process.h"
#include "synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ev = platform::events;
namespace fs = std::filesystem;
namespace audio = platform::audio;

// Writes an executable script.
void writeScript(const fs::path& path, const std::string& body, bool executable = true) {
  // Creates the parent directories, writes the body, then gives either owner rwx or owner read and
  // write only, so a script can be made deliberately non-executable.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << body;
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Returns the whole file as text, or an empty string if the file cannot be opened, so waitFor can
// poll a file that does not exist yet.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses the synthesis fixture's live tap and manual loop without changes.
class SystemActionTest : public test::SynthesisTest {};

TEST_F(SystemActionTest, SystemKeysPostAPressAndAReleaseAsSystemDefinedEvents) {
  struct Case {
    int key;
    std::uint64_t flags;
  } cases[] = {{nxkey::kSoundUp, 0x100}, {nxkey::kPrevious, 0x100}, {nxkey::kBrightnessDown, 0xA0122}, {nxkey::kMute, 0x100}};
  // Each posted event should carry this cursor position as its location.
  ev::warpCursor({40, 50});
  for (const auto& c : cases) {
    postSystemKey(c.key, c.flags);
    // runFor(0) runs only the work that is due, without advancing the clock, so both events arrive
    // at once.
    auto got = runFor(0);
    ASSERT_EQ(got.size(), 2u) << c.key;
    // The key goes in the high 16 bits; the first event adds 0xA00 and the second 0xB00. For
    // example, a key of 1 gives 0x10A00 and then 0x10B00.
    const std::int64_t data1[] = {(c.key << 16) + 0xA00, (c.key << 16) | 0xB00};
    for (int i = 0; i < 2; ++i) {
      const auto& e = got[i].event;
      EXPECT_EQ(e.type(), ev::type::kSystemDefined);
      EXPECT_EQ(e.flags(), c.flags);
      EXPECT_EQ(e.location(), (ev::Point{40, 50}));
      EXPECT_EQ(e.integerValueField(ev::field::kSystemDefinedSubtype), 8);
      EXPECT_EQ(e.integerValueField(ev::field::kSystemDefinedData1), data1[i]) << c.key;
      EXPECT_EQ(e.integerValueField(ev::field::kSystemDefinedData2), -1);
    }
  }
}

TEST_F(SystemActionTest, SleepAndLogOutAreAppleEventsToTheSystemProcess) {
  namespace sys = platform::system;
  // Both events go to the system process under the "aevt" class, in the order sent.
  sendSystemAppleEvent(sys::fourCharCode("slep"));
  sendSystemAppleEvent(sys::fourCharCode("rlgo"));
  EXPECT_EQ(sys::control::appleEvents(),
            (std::vector<sys::AppleEvent>{{sys::fourCharCode("aevt"), sys::fourCharCode("slep")},
                                          {sys::fourCharCode("aevt"), sys::fourCharCode("rlgo")}}));
  EXPECT_EQ(sys::sendAppleEvent({0, 77}, {sys::fourCharCode("aevt"), sys::fourCharCode("slep")}), -600);
}

TEST_F(SystemActionTest, ShellCommandsRunThroughTheStandInShellWithErrorsCollected) {
  EXPECT_FALSE(runShellCommand("echo hi")) << "no shell: the launch fails";
  writeScript(platform::home() / "Root/bin/zsh", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  // Standard output and standard error come back as one stream, in the order written.
  EXPECT_EQ(runShellCommand("echo out; echo err >&2; echo more"), "out\nerr\nmore\n");
}

TEST_F(SystemActionTest, LaunchProcessStartsRealProgramsAndRefusesOthers) {
  auto dir = platform::home() / "bin";
  writeScript(dir / "mark", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/marked\"\n");
  writeScript(dir / "not-executable", "#!/bin/sh\necho no > \"$(dirname \"$0\")/marked\"\n", false);
  // A non-executable file, a missing path and a directory are each refused.
  EXPECT_FALSE(launchProcess((dir / "not-executable").string(), {}));
  EXPECT_FALSE(launchProcess((dir / "missing").string(), {}));
  EXPECT_FALSE(launchProcess(dir.string(), {}));
  // The arguments reach the script unchanged: "a b" stays one argument and "$HOME" is not
  // expanded.
  EXPECT_TRUE(launchProcess((dir / "mark").string(), {"a b", "$HOME"}));
  // The launch does not wait for the child, so the test polls for the marker file for up to 10
  // seconds.
  ASSERT_TRUE(test::waitFor([&] { return readFile(dir / "marked") == "a b $HOME\n"; }, std::chrono::seconds(10)));
}

TEST_F(SystemActionTest, ChildrenStartWithNoSignalBlockedAndOnlyTheStandardDescriptors) {
  // As in the program: the quit signals blocked for the quit descriptor, and a record file open
  // without close-on-exec (the worst a library could leave behind).
  sigset_t quit, saved;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  // Blocks the two quit signals and opens a descriptor without close-on-exec, so the test can show
  // children inherit neither.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &quit, &saved), 0);
  int leaked = ::open((platform::home() / "record").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 3);

  auto dir = platform::home() / "bin";
  // Writes its blocked-signal mask and its open descriptors. The mask is read by the shell
  // itself: a command it forks would read it while the shell waits for that command, with every
  // signal blocked for the moment.
  writeScript(dir / "report", "#!/bin/sh\nout=\"$(dirname \"$0\")/report.$1\"\n"
                              "while IFS= read -r line; do case \"$line\" in SigBlk*) "
                              "printf '%s\\n' \"$line\" > \"$out.tmp\";; esac; done < /proc/$$/status\n"
                              "ls /proc/self/fd | sort -n | tr '\\n' ' ' >> \"$out.tmp\"\n"
                              "mv \"$out.tmp\" \"$out\"\n");
  writeScript(platform::home() / "Root/bin/zsh", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  EXPECT_TRUE(launchProcess((dir / "report").string(), {"direct"}));
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(dir / "report.direct"); }, std::chrono::seconds(10)));
  // exec makes the report script replace the shell process.
  EXPECT_TRUE(runShellCommand("exec '" + (dir / "report").string() + "' shell"));
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(dir / "report.shell"); }, std::chrono::seconds(10)));

  ::close(leaked);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  // ls opens one descriptor of its own (3) to read the directory.
  for (const char* how : {"direct", "shell"})
    EXPECT_EQ(readFile(dir / (std::string("report.") + how)), "SigBlk:\t0000000000000000\n0 1 2 3 ") << how;
}

// Variables the user set reach children, while one set for this process only does not.
TEST_F(SystemActionTest, ChildrenGetTheEnvironmentAsTheUserGaveIt) {
  writeScript(platform::home() / "Root/bin/zsh", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  ::setenv("NV_TEST_USERS_OWN", "kept", 1);
  // setForThisProcessOnly sets the variable here but keeps it out of children's environments.
  platform::process::setForThisProcessOnly("NV_TEST_PROGRAMS_OWN", "1");
  // A name that merely begins like the program's own is the user's.
  ::setenv("NV_TEST_PROGRAMS_OWN_NOT", "kept too", 1);
  auto seen = runShellCommand("echo \"${NV_TEST_USERS_OWN-unset}/${NV_TEST_PROGRAMS_OWN-unset}/${NV_TEST_PROGRAMS_OWN_NOT-unset}\"");
  EXPECT_STREQ(std::getenv("NV_TEST_PROGRAMS_OWN"), "1") << "this process sees it";
  ::unsetenv("NV_TEST_USERS_OWN");
  ::unsetenv("NV_TEST_PROGRAMS_OWN");
  ::unsetenv("NV_TEST_PROGRAMS_OWN_NOT");
  // Only the exact name is withheld; a longer name that starts the same way is passed on.
  EXPECT_EQ(seen, "kept/unset/kept too\n");
}

TEST_F(SystemActionTest, AShellCommandThatKeepsItsOutputOpenIsNotWaitedForPastTheTimeOut) {
  writeScript(platform::home() / "Root/bin/zsh", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  auto pidFile = platform::home() / "sleeper.pid";
  // The command's own process stays (it is the user's); only the wait ends.
  EXPECT_EQ(runShellCommand("echo early; echo $$ > '" + pidFile.string() + "'; exec sleep 1000"), "early\n");
  pid_t pid = std::stoi(readFile(pidFile));
  // The timed-out command is left running, then killed here to clean up.
  EXPECT_FALSE(test::processEnded(pid));
  ::kill(pid, SIGKILL);
}

// The login library's path under the temporary home's Root.
fs::path loginLibrary() {
  return platform::home() / "Root/System/Library/PrivateFrameworks/login.framework/Versions/Current/login";
}

// The login library and its function are looked up once, ahead of the first lock (the program
// does it at start): the function found then locks the screen, the library's file no longer
// needed.
TEST_F(SystemActionTest, LockScreenCallsTheLoginLibraryFoundWhenLookedUp) {
  fs::create_directories(loginLibrary().parent_path());
  fs::copy_file(NV_LOGIN_STANDIN, loginLibrary());
  // The look-up happens here. Removing the file afterwards shows the lock uses the function
  // already found.
  prepareSystemActions();
  fs::remove(loginLibrary());
  lockScreen();
  EXPECT_EQ(readFile(platform::home() / "screen-locked"), "locked\n");
}

// Missing at the look-up (here the first lock's), the library is not asked for again at each
// lock: a lock never waits for the dynamic loader, which may be busy loading something else.
TEST_F(SystemActionTest, ALoginLibraryMissingWhenLookedUpIsNotAskedForAgain) {
  // The first lock does the look-up and finds no library, so a library added later is never
  // loaded.
  lockScreen();
  fs::create_directories(loginLibrary().parent_path());
  fs::copy_file(NV_LOGIN_STANDIN, loginLibrary());
  lockScreen();
  EXPECT_FALSE(fs::exists(platform::home() / "screen-locked"));
}

class MicMuteTest : public test::SynthesisTest {
 protected:
  MicMuteTest() {
    // Each fake-shell hook records what would be shown, in order, in shown; micMuteNotif reports
    // whether the notification is wanted.
    nv::test::fakeShell().on.setMicItemVisible = [this](bool v) { shown.push_back(v ? "item on" : "item off"); };
    nv::test::fakeShell().on.micMuteNotif = [this] { return notif; };
    nv::test::fakeShell().on.showNotification = [this](const std::string& s) { shown.push_back(s); };
  }
  // Runs the off-thread work, then the main loop that displays its result.
  void toggle() {
    toggleMicMute();
    loop_.queue().drain();
    loop().runUntilIdle();
  }
  bool notif = true;
  std::vector<std::string> shown;
};

// The toggle's work and its display run in separate stages, checked one at a time.
TEST_F(MicMuteTest, TogglingFlipsTheInputMuteAndShowsTheState) {
  toggleMicMute();
  EXPECT_TRUE(shown.empty()) << "the work runs off the main thread";
  loop_.queue().drain();
  EXPECT_TRUE(shown.empty()) << "the display waits for the main loop";
  loop().runUntilIdle();
  // controlValues lists the value written to each mute control, in order.
  EXPECT_EQ(audio::control::controlValues(), std::vector<bool>{true});
  EXPECT_EQ(shown, (std::vector<std::string>{"item on", "microphone.slash"}));
  shown.clear();
  toggle();
  EXPECT_EQ(audio::control::controlValues(), std::vector<bool>{false});
  EXPECT_EQ(shown, (std::vector<std::string>{"item off", "microphone"}));
}

TEST_F(MicMuteTest, WithTheNotificationOffOnlyTheItemFollows) {
  notif = false;
  toggle();
  toggle();
  EXPECT_EQ(shown, (std::vector<std::string>{"item on", "item off"}));
}

// Each case sets a different input device and checks the control values and what is displayed.
TEST_F(MicMuteTest, DevicesWithoutInputMuteOrWithFailingControlsShowNothing) {
  using Setup = audio::control::ControlSetup;
  struct Case {
    const char* name;
    std::optional<std::vector<Setup>> device;
    std::vector<bool> after;
    std::vector<std::string> shown;
  } cases[] = {
      {"no input device", std::nullopt, {}, {}},
      {"output mute and an input volume only", std::vector<Setup>{{"mute", "outp"}, {"volm", "inpt"}}, {false, false}, {}},
      {"a failing control ends the walk", std::vector<Setup>{{"mute", "inpt", false, true}, {"mute", "inpt"}},
       {false, false}, {}},
      {"every input mute flips", std::vector<Setup>{{"mute", "inpt"}, {"mute", "outp"}, {"mute", "inpt", true}},
       {true, false, false}, {"item on", "microphone.slash", "item off", "microphone"}},
  };
  for (const auto& c : cases) {
    audio::control::setInputDevice(c.device);
    shown.clear();
    toggle();
    EXPECT_EQ(audio::control::controlValues(), c.after) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

TEST_F(MicMuteTest, TheInputDeviceComesFromTheMachineDescription) {
  // An AudioInputDevice of false in the machine description, with the fake audio reset, leaves no
  // default input device.
  platform::Machine::current().set("AudioInputDevice", plist_new_bool(0));
  audio::control::reset();
  EXPECT_FALSE(audio::defaultInputDevice());
}

}  // namespace
}  // namespace nv::actions
