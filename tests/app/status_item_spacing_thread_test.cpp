// The start-up block writes the spacing preferences from a background thread while the main
// thread reads and clears them.
#include <gtest/gtest.h>

#include <thread>

#include "app/status_item_spacing.h"
#include "support/temp_home.h"
#include "ui/status_item_spacing_prefs.h"

namespace nv::app {
namespace {

TEST(SpacingThreads, BackgroundWritesAndMainThreadReadsTakeTurns) {
  test::TempHome home;
  std::thread writer([] {
    for (int i = 0; i < 20; ++i) applyStatusItemSpacing(true);
  });
  for (int i = 0; i < 20; ++i) {
    auto now = ui::statusItemSpacing();
    EXPECT_EQ(now.spacing.has_value(), now.padding.has_value()) << "never half written";
    if (i % 5 == 0) ui::clearStatusItemSpacing();
  }
  writer.join();
  applyStatusItemSpacing(true);
  EXPECT_EQ(ui::statusItemSpacing().spacing, 6);
}

}  // namespace
}  // namespace nv::app
