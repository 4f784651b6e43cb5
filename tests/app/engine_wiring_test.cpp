// The engine's one interface of what it needs of the program, as the program installs it.
#include <gtest/gtest.h>

#include <algorithm>

#include "vocabulary/action_table.h"
#include "app/engine_wiring.h"
#include "app/event_taps.h"
#include "app/shell_windows.h"
#include "engine/engine.h"
#include "engine/program.h"
#include "platform/workspace/open_url.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "ui/ui_state.h"

namespace nv::app {
namespace {

class EngineWiringTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetEventTaps();
    engine::installProgram(nullptr);
    engine::resetEngine();
  }
  void TearDown() override {
    engine::installProgram(nullptr);
    engine::resetEngine();
    resetEventTaps();
  }
};

TEST_F(EngineWiringTest, TheProgramInstallsItselfAsTheEnginesProgram) {
  EXPECT_FALSE(engine::programInstalled()) << "the engine starts on its stand-in";
  installEngine();
  EXPECT_TRUE(engine::programInstalled());
  // The program's side answers from the settings window's state, not the stand-in's "".
  ui::sharedUIApp().id.set("com.example.edited");
  EXPECT_EQ(engine::program().editedAppId(), "com.example.edited");
  ui::sharedUIApp().id.set("");
}

// A binding's action reaches the executor with its command text; "" is no text.
TEST_F(EngineWiringTest, ABindingsActionReachesTheExecutorWithItsText) {
  installEngine();
  const auto url = actions::actionId("Url").value();
  engine::program().runAction(url, false, 0, 0, "");
  engine::program().runAction(url, false, 0, 0, "https://example.org/a");
  loop().runUntilIdle();
  EXPECT_EQ(platform::workspace::openedURLs(), std::vector<std::string>{"https://example.org/a"});
}

}  // namespace
}  // namespace nv::app
