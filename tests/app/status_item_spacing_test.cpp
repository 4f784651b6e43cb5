// The tighter status-item spacing, written in the global preferences domain.
#include "app/status_item_spacing.h"

#include <gtest/gtest.h>

#include "platform/defaults/user_defaults.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "ui/status_item_spacing_prefs.h"

namespace nv::app {
namespace {

// Shared stores are reset per test, so a tightenIcon value set by one test never reaches another.
class SpacingTest : public test::HomeTest {
 protected:
  void SetUp() override { settings::resetSharedStores(); }
  void setTightenIcon(double val) {
    // The switch is a number in the options map: 1 turns it on, 0 off.
    settings::sharedEEOpt().optDict.modify([val](settings::EEOptMap& m) { m["tightenIcon"].val = val; });
  }
  // What another application reading the global domain from disk sees.
  static std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> onDisk() {
    platform::UserDefaults fresh(".GlobalPreferences");
    return {fresh.integer(ui::kStatusItemSpacingKey), fresh.integer(ui::kStatusItemSelectionPaddingKey)};
  }
};

TEST_F(SpacingTest, TightenIconOnWritesSixAndThreeForEveryApplication) {
  setTightenIcon(1);
  applyStatusItemSpacing();
  // With the switch on, spacing 6 and selection padding 3 reach the global file, which is not the
  // program's own domain file.
  EXPECT_EQ(onDisk(), std::make_pair(std::optional<std::int64_t>(6), std::optional<std::int64_t>(3)));
  EXPECT_EQ(platform::UserDefaults::global().path().filename(), ".GlobalPreferences.plist");
  EXPECT_NE(platform::UserDefaults::global().path(), platform::UserDefaults::standard().path());
}

TEST_F(SpacingTest, TightenIconOffLeavesThePreferencesAsTheyAre) {
  setTightenIcon(0);
  applyStatusItemSpacing();
  // Off writes nothing, so both keys stay absent.
  EXPECT_EQ(onDisk(), std::make_pair(std::optional<std::int64_t>(), std::optional<std::int64_t>()));

  // Values written by hand, 10 and 5, survive a later apply with the switch off.
  ASSERT_TRUE(ui::setStatusItemSpacing(10, 5));
  applyStatusItemSpacing();
  EXPECT_EQ(onDisk(), std::make_pair(std::optional<std::int64_t>(10), std::optional<std::int64_t>(5)));

  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& m) { m.erase("tightenIcon"); });
  applyStatusItemSpacing();
  EXPECT_EQ(onDisk().first, 10) << "a store without the switch changes nothing";
}

TEST_F(SpacingTest, ClearingRemovesBothPreferences) {
  // Passing true writes the spacing here without setting the switch.
  applyStatusItemSpacing(true);
  ASSERT_EQ(ui::statusItemSpacing().spacing, 6);
  ASSERT_TRUE(ui::clearStatusItemSpacing());
  EXPECT_EQ(onDisk(), std::make_pair(std::optional<std::int64_t>(), std::optional<std::int64_t>()));
  // After clearing, padding reads back empty too, not only the values on disk.
  EXPECT_FALSE(ui::statusItemSpacing().padding);
}

}  // namespace
}  // namespace nv::app
