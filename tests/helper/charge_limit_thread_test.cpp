// The start-up charge step reads the machine description on a global queue while the display and
// power-source watchers reload it on the main thread after every rewrite of machine.plist.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/charge_limit.h"
#include "helper/smc_kit.h"
#include "platform/machine/machine.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

void writeDescription(const std::filesystem::path& home, int round) {
  // Versions before 14.7 take the step through the SMC reads; "CHWA" stays 0, the setting's
  // value, so the step never waits for the helper.
  const std::string os = round % 2 ? "14.6" : "13.4";
  auto tmp = home / ".machine.plist.tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>OSVersion</key><string>" << os << "</string><key>SMCKeys</key><dict>"
        << "<key>CHWA</key><integer>0</integer><key>ACLC</key><integer>" << round % 5 << "</integer>"
        << "<key>CH0C</key><integer>0</integer><key>CH0I</key><integer>0</integer>"
        << "<key>BNum</key><data>AQIDBA==</data></dict></dict></plist>\n";
  }
  std::filesystem::rename(tmp, home / "machine.plist");
}

TEST(ChargeLimitThreads, TheStartUpStepReadsTheDescriptionWhileItIsRewrittenAndReloaded) {
  test::TempHome home;
  platform::ScopedManualLoop loop;
  writeDescription(home.path(), 0);
  platform::Machine::reload();

  constexpr int kRounds = 300;
  std::atomic<int> readerRounds{0};
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A missing key store is seeded from the description's "SMCKeys" on the next read.
      std::error_code ec;
      std::filesystem::remove(home.path() / "SMC/keys.plist", ec);
      syncChargeLimitAtLaunch(0);
      readerRounds.fetch_add(1);
    }
  });
  // What the watchers do on the main thread after each rewrite.
  for (int i = 1; readerRounds.load() < kRounds; ++i) {
    writeDescription(home.path(), i);
    platform::Machine::reload();
  }
  reader.join();
  auto os = platform::Machine::current().osVersion();
  EXPECT_TRUE(os == (platform::OsVersion{14, 6, 0}) || os == (platform::OsVersion{13, 4, 0}));
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  resetChargeLimitStateForTesting();
}

}  // namespace
}  // namespace nv::app
