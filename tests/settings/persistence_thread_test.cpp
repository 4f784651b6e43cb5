// A background save on the queues' own workers while the main thread goes on editing the stores
// (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <string>

#include "platform/bundle/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

// Twenty rounds give the background encoding and the main thread's fifty edits several chances to
// overlap. The check is that the stored map is the copy taken at the request.
TEST(PersistenceThreadTest, TheAppsEncodedBesideTheLoopAreTheCopyAskedFor) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    test::TempHome home;
    // The shared defaults are cached per process; resetting makes each round start from its new
    // temporary home.
    platform::UserDefaults::resetShared();
    resetSharedStores();
    const std::string asked = "com.example.asked" + std::to_string(round);
    sharedApps().a.modify([&](AppMap& m) { m[asked] = AnApp{}; });
    saveSettingsToDefaultsInBackground();
    for (int i = 0; i < 50; ++i)
      sharedApps().a.modify([&](AppMap& m) { m["com.example.edit" + std::to_string(i)] = AnApp{}; });
    finishBackgroundSaves();

    // Reads the file through a separate instance, so what counts is what finishBackgroundSaves
    // wrote, not the in-memory staging.
    platform::UserDefaults fresh(platform::bundle::identifier());
    const auto v = fresh.value("appitems");
    ASSERT_EQ(v.kind, platform::DefaultsValue::Kind::Data);
    Apps stored;
    coding::decodeInto(v.data, stored);
    EXPECT_TRUE(stored.a.get().count(asked));
    EXPECT_FALSE(stored.a.get().count("com.example.edit0")) << "edits after the save was asked for stay out";
  }
  // Leaves fresh stores for the tests that run after these in the same process.
  resetSharedStores();
}

}  // namespace
}  // namespace nv::settings
