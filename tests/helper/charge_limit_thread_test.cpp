// The start-up charge step reads the machine description on a global queue while the display and
// power-source watchers reload it on the main thread after every rewrite of machine.plist; the
// charge steps of battery changes run on the charge queue's threads and hand back to the main loop.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "app/charge_limit.h"
#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/service_management.h"
#include "platform/machine/machine.h"
#include "platform/power/power_sources.h"
#include "platform/runloop/real_loop.h"
#include "platform/smc/smc_user_client.h"
#include "settings/options.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

// Odd rounds write "14.6" and even rounds "13.4", and "ACLC" is round % 5, so round 7 writes
// "14.6" with ACLC 2.
void writeDescription(const std::filesystem::path& home, int round) {
  // Versions before 14.7 take the step through the SMC reads; "CHWA" stays 0, the setting's
  // value, so the step never waits for the helper.
  const std::string os = round % 2 ? "14.6" : "13.4";
  // The temporary file sits in the same directory as machine.plist, so the rename below stays on
  // one filesystem.
  auto tmp = home / ".machine.plist.tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>OSVersion</key><string>" << os << "</string><key>SMCKeys</key><dict>"
        << "<key>CHWA</key><integer>0</integer><key>ACLC</key><integer>" << round % 5 << "</integer>"
        << "<key>CH0C</key><integer>0</integer><key>CH0I</key><integer>0</integer>"
        << "<key>BNum</key><data>AQIDBA==</data></dict></dict></plist>\n";
  }
  // The rename swaps in the whole new file at once, so a reader sees either the old description or
  // the new one, never a half-written file.
  std::filesystem::rename(tmp, home / "machine.plist");
}

// A background thread runs the start-up step 300 times while the main thread keeps rewriting and
// reloading the description, the way the watchers would.
TEST(ChargeLimitThreads, TheStartUpStepReadsTheDescriptionWhileItIsRewrittenAndReloaded) {
  test::TempHome home;
  platform::ScopedManualLoop loop;
  writeDescription(home.path(), 0);
  // Loading round 0 before the thread starts means the first step already has a description to
  // read.
  platform::Machine::reload();

  constexpr int kRounds = 300;
  // The main thread keeps rewriting until this count reaches kRounds, so the rewrites overlap
  // every step the reader runs.
  std::atomic<int> readerRounds{0};
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A missing key store is seeded from the description's "SMCKeys" on the next read.
      std::error_code ec;
      // The error_code overload does not throw when the file is already gone.
      std::filesystem::remove(home.path() / "SMC/keys.plist", ec);
      syncChargeLimitAtLaunch(0);
      readerRounds.fetch_add(1);
    }
  });
  // What the watchers do on the main thread after each rewrite.
  for (int i = 1; readerRounds.load() < kRounds; ++i) {
    // i starts at 1, so the very first rewrite already changes the OS version from "13.4" to
    // "14.6".
    writeDescription(home.path(), i);
    platform::Machine::reload();
  }
  // Joining first means no step is still reading when the results are checked.
  reader.join();
  auto os = platform::Machine::current().osVersion();
  // Either version is accepted because the round of the last rewrite depends on timing.
  EXPECT_TRUE(os == (platform::OsVersion{14, 6, 0}) || os == (platform::OsVersion{13, 4, 0}));
  // Every round writes CHWA as 0, so any other byte means a step wrote a value it got from a torn
  // or mixed read.
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  resetChargeLimitStateForTesting();
}

TEST(ChargeLimitThreads, BatteryChangesRunTheirStepsOffTheMainThreadOneAtATimeAndHandBack) {
  test::TempHome home;
  platform::ManualLoop loop;
  // The queue has three threads, so steps could run side by side; mostAtOnce below checks that
  // they do not.
  platform::ThreadQueue queue(3);
  // The main loop and global queue installed here are cleared again at the end of the test.
  platform::setMainLoop(&loop);
  platform::setGlobalQueue(&queue);
  const auto mainThread = std::this_thread::get_id();

  platform::Machine::current().setOsVersion("15.0");
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& m) { m["chargeLimit"].val = 1; });
  // Both keys start at 0. The start-up step at 90 % then sets both to 1, which is why ch0c and
  // ch0i start at 1 further down.
  platform::smc::setStoredKey("CH0C", {0});
  platform::smc::setStoredKey("CH0I", {0});
  platform::power::setInternalBattery({true, 90, false, "AC Power"});
  // The helper program path points at this test binary itself.
  setHelperProgramPath(platform::bundle::executablePath());
  setRegistrationClockForTesting(RegistrationClock{[] {
                                                     using namespace std::chrono;
                                                     return duration<double>(steady_clock::now().time_since_epoch()).count();
                                                   },
                                                   [] { std::this_thread::yield(); }});

  std::mutex mutex;
  std::vector<std::string> requests;
  // inExchange counts exchanges in progress, mostAtOnce keeps its peak and onMain counts exchanges
  // that ran on the main thread.
  int inExchange = 0, mostAtOnce = 0, onMain = 0;
  // The exchange runs the helper's handler in this process, marking the process privileged only
  // while the handler runs.
  setHelperExchangeForTesting([&](const platform::xpc::Dictionary& request) -> HelperExchangeResult {
    {
      std::lock_guard lock(mutex);
      mostAtOnce = std::max(mostAtOnce, ++inExchange);
      onMain += std::this_thread::get_id() == mainThread;
      // A request is recorded as "Command Code Value". limiter147 sends an empty code, which gives
      // two spaces, as in "limiter147  17".
      requests.push_back(request.at("Command") + " " + request.at("Code") + " " + request.at("Value"));
    }
    struct Peer final : platform::xpc::PeerConnection {
      platform::xpc::PeerCredentials creds;
      std::optional<platform::xpc::Dictionary> reply;
      const platform::xpc::PeerCredentials& credentials() const override { return creds; }
      bool sendReply(const platform::xpc::Dictionary& r) override {
        reply = r;
        return true;
      }
    } peer;
    platform::smc::setProcessPrivileged(true);
    helper::handleHelperMessage(platform::xpc::Event::dictionary(request), peer);
    platform::smc::setProcessPrivileged(false);
    std::lock_guard lock(mutex);
    --inExchange;
    // A handler that sent no reply is reported as -4.
    return peer.reply ? HelperExchangeResult{0, *peer.reply} : HelperExchangeResult{-4, {}};
  });
  std::vector<std::thread::id> reportedOn;
  setHasInternalBatteryHandler([&](bool) { reportedOn.push_back(std::this_thread::get_id()); });

  // This waits up to 20 s for at least count recorded requests with none still in progress.
  const auto waitForRequests = [&](std::size_t count) {
    return test::waitFor(
        [&] {
          std::lock_guard lock(mutex);
          return requests.size() >= count && inExchange == 0;
        },
        std::chrono::seconds(20));
  };
  startChargeLimitObservation();
  ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  loop.advance(1.0);
  // The start-up step at 90 %.
  std::vector<std::string> expected{"limiter147  17", "write ACLC 3"};
  ASSERT_TRUE(waitForRequests(expected.size()));
  // Ten changes, each step waited for: the requests follow the battery exactly.
  int ch0c = 1, ch0i = 1;
  for (int change = 0; change < 10; ++change) {
    // The capacity cycles through 79, 80 and 81, and charging alternates with each change.
    const int capacity = 79 + change % 3;
    const bool charging = change % 2 == 1;
    platform::power::setInternalBattery({true, capacity, charging, "AC Power"});
    loop.runUntilIdle();
    loop.advance(1.0);
    // For example, change 0 gives 79 %, so full = 0 and over = 0, and limiter147 0 is expected.
    // Change 1 gives 80 % while charging, so full = 1 and over = 0: limiter147 1, then write ACLC
    // 4.
    const int full = capacity >= 80, over = capacity >= 81;
    // A limiter request is expected only when either flag differs from the keys written last.
    if (full != ch0c || over != ch0i) expected.push_back("limiter147  " + std::to_string(over * 16 + full));
    ch0c = full;
    ch0i = over;
    expected.push_back(std::string("write ACLC ") + (charging ? "4" : "3"));
    ASSERT_TRUE(waitForRequests(expected.size())) << "change " << change;
  }
  // Ten more at once: the steps queue up behind each other and still never overlap.
  for (int change = 0; change < 10; ++change) {
    // Advancing only 0.05 between changes lets new changes arrive while earlier steps are still
    // queued.
    platform::power::setInternalBattery({true, 79 + change % 3, change % 2 == 0, "AC Power"});
    loop.runUntilIdle();
    loop.advance(0.05);
  }
  // The final state of 81 % and charging sets what the last request and both keys must show.
  platform::power::setInternalBattery({true, 81, true, "AC Power"});
  loop.runUntilIdle();
  loop.advance(1.0);
  // The queue is waited on first and the loop run afterwards, so the handbacks posted by the last
  // steps are handled too.
  ASSERT_TRUE(queue.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  loop.runUntilIdle();

  {
    std::lock_guard lock(mutex);
    // Only the waited-for prefix is compared, because the requests of the burst depend on timing.
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(onMain, 0) << "an exchange ran on the main thread";
    EXPECT_EQ(mostAtOnce, 1) << "two steps talked to the helper at once";
    EXPECT_EQ(requests.back(), "write ACLC 4") << "the last step saw the last change (charging)";
  }
  // The keys follow the battery as it is after the last change: 81 %.
  EXPECT_EQ(helper::readSMCByte("CH0C"), 1);
  EXPECT_EQ(helper::readSMCByte("CH0I"), 1);
  // 21 is the number of battery changes made: ten, then ten more, then the final one.
  EXPECT_GE(reportedOn.size(), 21u);
  for (auto id : reportedOn) EXPECT_EQ(id, mainThread) << "the battery fact came back on another thread";

  // The test hooks and globals are reset so later tests see the defaults again.
  setHelperExchangeForTesting({});
  setRegistrationClockForTesting(std::nullopt);
  setHelperProgramPath(std::nullopt);
  setHasInternalBatteryHandler({});
  platform::setGlobalQueue(nullptr);
  platform::setMainLoop(nullptr);
  resetChargeLimitStateForTesting();
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& m) { m["chargeLimit"].val = 0; });
}

}  // namespace
}  // namespace nv::app
