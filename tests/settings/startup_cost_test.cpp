// What made start-up grow with the stored settings, checked by what loading does rather than by
// its time: each stored blob reaches its decoder where it lies in the preferences file as read
// (no copy of megabytes on the way), and decoding asks the system nothing for each entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/binary_decode.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/legacy_apps.h"
#include "settings/persistence.h"
#include "settings/store_blobs.h"
#include "settings_fixtures.h"
#include "support/temp_home.h"

namespace nv::test {
int getcwdCalls();
}

namespace nv::settings {
namespace {

AppMap manyApps(int count) {
  AppMap m;
  for (int app = 0; app <= count; ++app) {
    AnApp e;
    e.btn[3][0][ActGes::Click][ActDir::None] = fixtures::action("Mission Control");
    m[app == 0 ? std::string() : "com.example.app" + std::to_string(app)] = std::move(e);
  }
  return m;
}

class StartupCostTest : public test::HomeTest {
 protected:
  void SetUp() override { resetSharedStores(); }
  void TearDown() override {
    setBlobObserverForTesting({});
    resetSharedStores();
  }
};

TEST_F(StartupCostTest, DecodingAsksTheSystemNothingPerEntry) {
  const auto blob = fixtures::appsBlob(manyApps(300));
  // The counter sees the calls at all: one look-up of the working folder is one call.
  int before = test::getcwdCalls();
  std::error_code ec;
  (void)std::filesystem::current_path(ec);
  ASSERT_EQ(test::getcwdCalls(), before + 1);

  AnApp first;  // the first fresh record may ask once
  (void)first;
  before = test::getcwdCalls();
  Apps straight;
  coding::decodeStored(blob, straight);
  Apps viaTree;
  coding::decodeInto(blob, viaTree);
  auto old = coding::decodeFromBytes<Apps8001>(blob);
  auto migrated = migrateLegacyApps(old);
  EXPECT_EQ(straight.a.get().size(), 301u);
  EXPECT_EQ(viaTree.a.get().size(), 301u);
  EXPECT_EQ(migrated->a.get().size(), 301u);
  EXPECT_EQ(test::getcwdCalls() - before, 0) << "system calls while decoding 301 entries four ways";
}

TEST_F(StartupCostTest, EveryStoredBlobReachesItsDecoderWhereItLiesInTheFile) {
  sharedApps().a.set(manyApps(50));
  ASSERT_TRUE(saveSettingsToDefaults());
  platform::UserDefaults::resetShared();
  resetSharedStores();

  std::map<std::string, std::span<const std::uint8_t>> handed;
  setBlobObserverForTesting([&](const char* key, std::span<const std::uint8_t> bytes) { handed[key] = bytes; });
  loadStoredSettings();
  EXPECT_EQ(sharedApps().a.get().size(), 51u);

  const auto file = platform::UserDefaults::standard().loadedFileForTesting();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(handed.size(), 6u);
  for (const auto& [key, bytes] : handed) {
    SCOPED_TRACE(key);
    ASSERT_FALSE(bytes.empty());
    EXPECT_GE(bytes.data(), file.data());
    EXPECT_LE(bytes.data() + bytes.size(), file.data() + file.size());
  }
}

}  // namespace
}  // namespace nv::settings
