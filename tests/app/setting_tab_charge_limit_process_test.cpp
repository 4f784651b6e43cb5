// The charge-limit switch of the Setting tab against QVHelper as a real process, on both system
// branches, through the shell the program installs for the tab: the change runs on the charge
// queue's threads, and what it hands back waits for the main loop.
#include <gtest/gtest.h>

#include "app/charge_limit.h"
#include "app/setting_tab_shell.h"
#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/daemon/launchd.h"
#include "platform/machine/machine.h"
#include "platform/runloop/manual_loop.h"
#include "platform/runloop/real_loop.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "ui/setting_tab_model.h"
#include "ui/ui_state.h"

namespace nv::ui {
namespace {

using namespace std::chrono_literals;

// Fixture that makes a manual main loop and a two-thread queue the program's globals, points the
// program at the built QVHelper binary and installs the Setting tab's shell, so each case can flip
// the switch and then settle both threads itself.
class ChargeLimitRowProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop and the queue are installed before the shell below, so the work it hands off lands
    // on these two objects.
    platform::setMainLoop(&loop_);
    platform::setGlobalQueue(&queue_);
    helperPath_ = test::binaryDir() / "bin/QVHelper";
    // The cases need the real helper binary; the path is printed when it is missing.
    ASSERT_TRUE(std::filesystem::exists(helperPath_)) << helperPath_;
    app::setHelperProgramPath(helperPath_);
    settings::resetSharedStores();
    resetSharedUIObjects();
    app::installSettingTabShell();
  }
  void TearDown() override {
    // The pid is taken before unregistering so the wait below can follow that same process until
    // it has ended.
    auto pid = helperPid();
    app::SMCommands::unregisterHelper();
    if (pid) {
      EXPECT_TRUE(test::waitFor([&] { return test::processEnded(*pid); }, 10s));
    }
    app::setHelperProgramPath(std::nullopt);
    installSettingShell(nullptr);
    // Queued charge work gets up to 20 s to finish before the queue and the loop are detached from
    // the globals.
    EXPECT_TRUE(queue_.waitIdleUntil(std::chrono::steady_clock::now() + 20s));
    platform::setGlobalQueue(nullptr);
    platform::setMainLoop(nullptr);
    app::resetChargeLimitStateForTesting();
  }
  // Waits for the change on the charge queue, then runs what it handed back to the main loop.
  void settle() {
    // The queue is drained first because its jobs post their results to the main loop; running the
    // loop first would leave those posts waiting.
    EXPECT_TRUE(queue_.waitIdleUntil(std::chrono::steady_clock::now() + 20s));
    loop_.runUntilIdle();
  }
  // Finds a running helper through a daemon definition built from the helper's label and program
  // path; this gives nullopt when none is found.
  std::optional<pid_t> helperPid() {
    platform::daemon::DaemonDefinition d;
    d.label = helper::kHelperLabel;
    d.programArguments = {helperPath_.string()};
    return platform::launchd::runningDaemonPid(d);
  }
  // Reads the stored charge-limit option that the switch reports back into.
  double chargeVal() { return settings::sharedEEOpt().optDict.get().at("chargeLimit").val; }

  test::TempHome home_;
  std::filesystem::path helperPath_;
  platform::ManualLoop loop_;
  // Two worker threads serve the charge queue.
  platform::ThreadQueue queue_{2};
};

// The limiter keys and ACLC are first set directly through the helper, which is then unregistered
// and awaited, so the switch has to bring the helper up again on its own.
TEST_F(ChargeLimitRowProcessTest, From147SwitchingOffClearsTheLimiterKeysAndTheIndicator) {
  platform::Machine::current().setOsVersion("15.0");
  ASSERT_EQ(app::SMCommands::registerHelper(), 1);
  ASSERT_EQ(app::SMCommands::limiter(17), 0);
  ASSERT_EQ(app::SMCommands::write("ACLC", 4), 0);
  auto pid = helperPid();
  app::SMCommands::unregisterHelper();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(test::waitFor([&] { return test::processEnded(*pid); }, 10s));

  setChargeLimitEnabled(false);
  settle();
  EXPECT_EQ(helper::readSMCByte("CH0C"), 0);
  EXPECT_EQ(helper::readSMCByte("CH0I"), 0);
  EXPECT_EQ(helper::readSMCByte("ACLC"), 0);
  EXPECT_FALSE(chargeLimitChangeInProgress());
}

TEST_F(ChargeLimitRowProcessTest, Before147TheSwitchWritesCHWAThroughTheHelperAndReadsItBack) {
  platform::Machine::current().setOsVersion("13.5");
  ASSERT_EQ(helper::readSMCByte("CHWA"), 0);
  // The option is set to match the switch position, as the row would hold it.
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["chargeLimit"].val = 1.0; });
  setChargeLimitEnabled(true);
  settle();
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);
  EXPECT_EQ(chargeVal(), 1.0);

  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["chargeLimit"].val = 0.0; });
  setChargeLimitEnabled(false);
  settle();
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  EXPECT_EQ(helper::readSMCByte("ACLC"), 0);
  EXPECT_EQ(chargeVal(), 0.0);
}

TEST_F(ChargeLimitRowProcessTest, Before147AHelperThatIsNotAllowedPutsTheSMCsValueBack) {
  platform::Machine::current().setOsVersion("13.5");
  // The helper is not approved, so the registration waits on the test clock: each sleep adds 0.5
  // to now, and the time-out passes with no real waiting.
  platform::Machine::current().set("DaemonApproved", plist_new_bool(false));
  double now = 0;
  app::setRegistrationClockForTesting(app::RegistrationClock{[&] { return now; }, [&] { now += 0.5; }});
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["chargeLimit"].val = 1.0; });
  setChargeLimitEnabled(true);
  // The registration's wait is not the main loop's: the switch returns at once, and the fallback
  // comes through the main queue.
  EXPECT_FALSE(chargeLimitChangeInProgress());
  EXPECT_TRUE(queue_.waitIdleUntil(std::chrono::steady_clock::now() + 20s));
  // A value of 3.0 means at least six sleeps of 0.5 ran on the queue thread.
  EXPECT_GE(now, 3.0) << "the registration waited its whole time, on the queue";
  EXPECT_EQ(chargeVal(), 1.0) << "nothing handed back before the main loop runs";
  // Running the main loop delivers the fallback, which sets the option back to CHWA's value of 0.
  loop_.runUntilIdle();
  app::setRegistrationClockForTesting(std::nullopt);
  EXPECT_EQ(chargeVal(), 0.0) << "back to what CHWA holds";
  settle();
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  EXPECT_FALSE(helperPid());
}

}  // namespace
}  // namespace nv::ui
