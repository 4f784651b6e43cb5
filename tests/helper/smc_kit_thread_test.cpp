#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/smc/smc_user_client.h"
#include "support/temp_home.h"

namespace nv::helper {
namespace {

// Commands of peers served at the same time take turns at the SMC: one connection at a time.
TEST(SMCAccessThreadTest, ThreadsTakeTurnsAtTheSMC) {
  test::TempHome home;
  platform::smc::setProcessPrivileged(true);
  std::atomic<int> overlaps{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        {
          SMCAccess access;
          if (platform::smc::openConnectionCount() != 1) ++overlaps;
        }
        if (writeSMCByte(t % 2 ? "CH0C" : "CH0I", static_cast<std::uint8_t>(i)) != 0) ++failures;
        if (!readSMCByte("CHWA")) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  platform::smc::setProcessPrivileged(false);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(platform::smc::openConnectionCount(), 0);
}

}  // namespace
}  // namespace nv::helper
