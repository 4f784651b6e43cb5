// The application's client and the helper as two real processes, through the launchd stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/charge_limit.h"
#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/launchd.h"
#include "platform/daemon/service_management.h"
#include "platform/smc/power_setting.h"
#include "platform/smc/smc_user_client.h"
#include "support/process.h"
#include "support/temp_home.h"

extern char** environ;

namespace nv::app {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  return test::waitFor(condition, limit);
}

// Gone, or a zombie that whoever adopts orphans has not reaped yet.
// Runs the probe client to its end; its exit status, or -1 when it did not end in time.
int runProbe(const std::vector<std::string>& args) {
  std::vector<std::string> all{(test::binaryDir() / "tests/helper/nv_helper_probe").string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helperPath_ = test::binaryDir() / "src/app/QVHelper";
    ASSERT_TRUE(std::filesystem::exists(helperPath_)) << helperPath_;
    setHelperProgramPath(helperPath_);
  }
  void TearDown() override {
    auto pid = helperPid();
    SMCommands::unregisterHelper();
    if (pid) {
      EXPECT_TRUE(waitUntil([&] { return test::processEnded(*pid); })) << "the helper outlived its registration";
    }
    setHelperProgramPath(std::nullopt);
  }
  std::optional<pid_t> helperPid() {
    platform::daemon::DaemonDefinition d;
    d.label = helper::kHelperLabel;
    d.programArguments = {helperPath_.string()};
    return platform::launchd::runningDaemonPid(d);
  }

  test::TempHome home_;
  std::filesystem::path helperPath_;
};

TEST_F(HelperProcessTest, TheApplicationStartsTheHelperWritesAKeyAndReadsItBack) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  EXPECT_FALSE(helperPid()) << "started before anyone asked";

  EXPECT_EQ(SMCommands::write("CHWA", 1), 0);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);
  auto pid = helperPid();
  ASSERT_TRUE(pid);
  EXPECT_NE(*pid, ::getpid());

  EXPECT_EQ(SMCommands::limiter(17), 0);
  EXPECT_EQ(helper::readSMCByte("CH0C"), 1);
  EXPECT_EQ(helper::readSMCByte("CH0I"), 1);
  EXPECT_EQ(platform::smc::systemPowerSetting("SleepDisabled"), true);
  EXPECT_EQ(helperPid(), pid) << "one helper serves every exchange while registered";

  // The whole charge-limit exchange: register, write, unregister (which stops the helper), read back.
  EXPECT_EQ(setChargeLimit(0), 0);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  EXPECT_TRUE(waitUntil([&] { return test::processEnded(*pid); }));
}

TEST_F(HelperProcessTest, AClientThatIsNotTheRegisteredApplicationIsRefused) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  ASSERT_EQ(SMCommands::write("CHWA", 1), 0);
  auto pid = helperPid();
  ASSERT_TRUE(pid);

  EXPECT_EQ(runProbe({"write", "CHWA", "0"}), 4) << "the probe got a reply";
  EXPECT_EQ(runProbe({"read", "CHWA", ""}), 4);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);

  // The helper goes on serving its application.
  EXPECT_EQ(helperPid(), pid);
  EXPECT_EQ(SMCommands::write("ACLC", 4), 0);
  EXPECT_EQ(helper::readSMCByte("ACLC"), 4);
}

TEST_F(HelperProcessTest, WithoutRegistrationThereIsNoHelper) {
  EXPECT_EQ(SMCommands::write("CHWA", 1), -3);
  EXPECT_EQ(runProbe({"write", "CHWA", "1"}), 3);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
}

}  // namespace
}  // namespace nv::app
