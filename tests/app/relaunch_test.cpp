// Starting a new copy of the program: an argument vector, a delay, a detached process.
#include "app/relaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bundle/bundle.h"
#include "platform/process/child_process.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads the whole file; a missing file gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using LaunchTest = test::HomeTest;

TEST_F(LaunchTest, ArgumentsReachTheProgramVerbatimAfterTheDelay) {
  // Text a shell would act on: a command separator, a substitution, quotes.
  const fs::path target = home_.path() / "a b; touch pwned $(id) \"q\" 'r'";
  // CLOCK_REALTIME is the clock that file times are taken from, so both ends of the measured
  // interval use one clock.
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME, &start);
  ASSERT_TRUE(launchDetachedAfter({"/usr/bin/touch", target.string()}, kRelaunchDelay));
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(target); }, 20s));
  EXPECT_FALSE(fs::exists(home_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Seconds and nanoseconds are combined separately, so a negative nanosecond difference is
  // absorbed by the seconds part.
  double elapsed = double(st.st_mtim.tv_sec - start.tv_sec) + (st.st_mtim.tv_nsec - start.tv_nsec) / 1e9;
  // File times are taken from a coarse clock (a few milliseconds).
  EXPECT_GE(elapsed, 0.28) << "started only after the delay";
}

// The variable set with setenv must reach the child. The one set with setForThisProcessOnly must
// not, so the file reads kept/unset.
TEST_F(LaunchTest, TheNewProcessGetsTheEnvironmentThisOneWasGiven) {
  ::setenv("NV_TEST_RELAUNCH_USERS", "kept", 1);
  platform::process::setForThisProcessOnly("NV_TEST_RELAUNCH_OWN", "1");
  const fs::path out = home_.path() / "env.txt";
  // The output path is passed as $0. The script writes $0.tmp and renames it, so the poll only
  // sees a complete file.
  const bool launched = launchDetachedAfter(
      {"/bin/sh", "-c", "echo \"${NV_TEST_RELAUNCH_USERS-unset}/${NV_TEST_RELAUNCH_OWN-unset}\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
       out.string()},
      0);
  ::unsetenv("NV_TEST_RELAUNCH_USERS");
  ::unsetenv("NV_TEST_RELAUNCH_OWN");
  ASSERT_TRUE(launched);
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(out); }, 20s));
  EXPECT_EQ(readAll(out), "kept/unset\n");
}

TEST_F(LaunchTest, TheNewProcessGetsNoSignalMaskAndNoDescriptorsButTheStandardOnes) {
  int stray = ::open("/dev/null", O_RDONLY);  // inheritable
  ASSERT_GE(stray, 3);
  sigset_t usr1, previous;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocking SIGUSR1 here means a child that inherited the mask would report a non-zero SigBlk
  // line.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);

  const fs::path out = home_.path() / "probe.txt";
  // The probe program here happens to be a shell; what it reports is its own state, read by the
  // shell itself (a command it forks would read it while the shell waits, every signal blocked).
  const std::string probe = "while IFS= read -r l; do case \"$l\" in SigBlk*) printf '%s\\n' \"$l\";; esac; "
                            "done < /proc/$$/status > '" + out.string() + ".tmp'; " + "if [ -e /proc/$$/fd/" +
                            std::to_string(stray) + " ]; then echo leaked; else echo closed; fi >> '" + out.string() +
                            ".tmp'; mv '" + out.string() + ".tmp' '" + out.string() + "'";
  // The mask and the descriptor are restored right after the call, whether or not the launch
  // succeeded.
  bool launched = launchDetachedAfter({"/bin/sh", "-c", probe}, 0);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(stray);
  ASSERT_TRUE(launched);
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(out); }, 20s));
  auto report = readAll(out);
  // An all-zero SigBlk value means the child blocks no signal.
  EXPECT_NE(report.find("SigBlk:\t0000000000000000"), std::string::npos) << report;
  EXPECT_NE(report.find("closed"), std::string::npos) << report;
}

// An empty vector, a missing path and a directory are each refused at the call itself.
TEST_F(LaunchTest, NothingToStartIsRefused) {
  EXPECT_FALSE(launchDetachedAfter({}, 0));
  EXPECT_FALSE(launchDetachedAfter({(home_.path() / "missing").string()}, 0));
  EXPECT_FALSE(launchDetachedAfter({home_.path().string()}, 0)) << "a folder is no program";
}

class RelaunchTest : public test::HomeTest {
 protected:
  void TearDown() override { setRelaunchProgramPath(std::nullopt); }
  // A stand-in for this program that notes what it was started with, and where that goes.
  fs::path standIn() {
    const fs::path script = home_.path() / "new copy";
    std::ofstream(script) << "#!/bin/sh\necho \"$0 $#\" > '" << started().string() << ".tmp'; mv '"
                          << started().string() << ".tmp' '" << started().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  fs::path started() const { return home_.path() / "started"; }
};

TEST_F(RelaunchTest, StartsThisProgramAloneAfterTheDelayThenQuits) {
  // Without an override, the relaunch arguments are the bundle's executable path alone.
  EXPECT_EQ(relaunchArguments(), std::vector<std::string>{platform::bundle::executablePath().string()});
  const fs::path program = standIn();
  setRelaunchProgramPath(program);
  // The relaunch takes effect as the loop runs until idle; the quit request then shows this copy
  // ends the normal way.
  relaunchApp();
  loop().runUntilIdle();
  EXPECT_TRUE(loop().quitRequested()) << "this copy quits the usual way";
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(started()); }, 20s));
  EXPECT_EQ(readAll(started()), program.string() + " 0\n") << "the program alone, no arguments";
}

// The path points at nothing, so the launch is refused and no quit is requested.
TEST_F(RelaunchTest, ANewCopyThatCannotStartLeavesThisOneRunning) {
  setRelaunchProgramPath(home_.path() / "missing");
  relaunchApp();
  loop().runUntilIdle();
  EXPECT_FALSE(loop().quitRequested());
}

}  // namespace
}  // namespace nv::app
