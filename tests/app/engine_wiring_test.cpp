// The engine's one table of what it needs of the program, as the program fills it.
#include <gtest/gtest.h>

#include <algorithm>

#include "vocabulary/action_table.h"
#include "app/engine_wiring.h"
#include "app/event_taps.h"
#include "app/shell_services.h"
#include "engine/engine.h"
#include "engine/program_hooks.h"
#include "platform/workspace/open_url.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

class EngineWiringTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetShellServices();
    resetEventTaps();
    engine::resetProgramHooks();
    engine::resetEngine();
  }
  void TearDown() override {
    engine::resetProgramHooks();
    engine::resetEngine();
    resetEventTaps();
    resetShellServices();
  }
};

TEST_F(EngineWiringTest, TheProgramFillsEveryMemberOfTheEnginesTable) {
  EXPECT_FALSE(engine::missingProgramHooks().empty()) << "an empty table lists its members";
  installEngine();
  EXPECT_EQ(engine::missingProgramHooks(), std::vector<std::string>{});
  engine::programHooks().switchTap = nullptr;
  EXPECT_EQ(engine::missingProgramHooks(), std::vector<std::string>{"switchTap"});
}

// A binding's action reaches the executor with its command text; "" is no text.
TEST_F(EngineWiringTest, ABindingsActionReachesTheExecutorWithItsText) {
  installEngine();
  const auto url = actions::actionId("Url").value();
  engine::programHooks().runAction(url, false, 0, 0, "");
  engine::programHooks().runAction(url, false, 0, 0, "https://example.org/a");
  loop().runUntilIdle();
  EXPECT_EQ(platform::workspace::openedURLs(), std::vector<std::string>{"https://example.org/a"});
}

}  // namespace
}  // namespace nv::app
