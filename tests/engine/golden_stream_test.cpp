// Golden event streams: a script of input events posted at the HID level with times, run through
// the program's own taps on the manual loop, and the session record compared line by line with the
// expected stream kept beside it (tests/engine/golden/<case>.expected.jsonl).
//
// NV_UPDATE_GOLDEN=1 rewrites the expected files from what the program does now; review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "actions/shell_state.h"
#include "app/engine_wiring.h"
#include "app/event_taps.h"
#include "app/shell_services.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/synthetic_gestures.h"
#include "platform/accessibility/ax.h"
#include "platform/display/displays.h"
#include "platform/events/harness.h"
#include "platform/machine_file.h"
#include "settings/apps.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace ev = platform::events;
namespace ph = engine::phase;

std::filesystem::path goldenDir() { return std::filesystem::path(NV_GOLDEN_DIR); }

struct GoldenCase {
  const char* name;
  double seconds;
  std::function<void(settings::OptScl&)> options;
  // Extra work scheduled on the loop (things the script cannot post), given the start time.
  std::function<void(platform::ManualLoop&)> during;
};

void defaults(settings::OptScl&) {}

const GoldenCase kCases[] = {
    {"notch_smooth_60hz", 1.5, defaults, nullptr},
    {"notch_train", 2.0, defaults, nullptr},
    {"modifier_shift", 1.5, defaults, nullptr},
    {"modifier_command", 1.5, defaults, nullptr},
    {"modifier_control", 1.5, defaults, nullptr},
    {"marked_thumb_wheel", 1.0, [](settings::OptScl& o) { o.smoothEn = false; }, nullptr},
    {"trackpad_and_continuous_pass", 0.5, defaults, nullptr},
    {"magnify_steps", 1.2, [](settings::OptScl& o) { o.smoothEn = false; }, nullptr},
    {"tap_timeout", 1.0, [](settings::OptScl& o) { o.smoothEn = false; },
     [](platform::ManualLoop& loop) {
       loop.postAfter(0.05, [] { ev::control::disableTapByTimeout(app::tapPair(app::TapId::scrollTap).tap); });
     }},
    {"gesture_momentum", 2.0, defaults,
     [](platform::ManualLoop& loop) {
       // A button press saves its tap's proxy, as the held-button engine does; then a scroll
       // gesture made by a held button: may-begin, began, three changes, ended.
       app::setTapHandler(app::TapId::otherBtnTap, [](ev::TapProxy proxy, ev::EventType type, ev::Event&) {
         if (type == ev::type::kOtherMouseDown) engine::setBtnTapProxy(proxy);
         return ev::TapResult::pass();
       });
       auto post = [](std::int64_t x, std::int64_t y, std::uint32_t phase) {
         return [=] { engine::postScrollWheelEvent(x, y, phase, 0, engine::btnTapProxy()); };
       };
       loop.postAfter(0.10, post(0, 0, ph::kMayBegin));
       loop.postAfter(0.11, post(0, -10, ph::kBegan));
       loop.postAfter(0.12, post(0, -10, ph::kChanged));
       loop.postAfter(0.13, post(0, -12, ph::kChanged));
       loop.postAfter(0.14, post(0, -14, ph::kChanged));
       loop.postAfter(0.15, post(0, 0, ph::kEnded));
     }},
};

std::vector<std::string> lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

class GoldenStreamTest : public HomeTest, public testing::WithParamInterface<GoldenCase> {
 protected:
  void TearDown() override {
    ev::stopHarness();
    engine::resetEngine();
    app::resetEventTaps();
    app::resetShellServices();
    actions::resetShellState();
    loop().runUntilIdle();
  }
};

TEST_P(GoldenStreamTest, SessionStreamMatches) {
  const auto& c = GetParam();
  auto input = goldenDir() / (std::string(c.name) + ".input.plist");
  auto expectedPath = goldenDir() / (std::string(c.name) + ".expected.jsonl");
  writeMachineDescription("<key>InputScript</key><string>" + input.string() + "</string>");
  platform::ax::control::reset();
  platform::display::control::reset();
  engine::resetEngine();
  actions::resetShellState();
  settings::setSharedApps(std::make_shared<settings::Apps>());
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    m[""] = settings::AnApp{};
    c.options(m[""].scl);
  });

  // As the program starts: handlers in place, live taps on, the harness, then display timing.
  app::resetEventTaps();
  app::installEngine();
  for (auto id : {app::TapId::scrollTap, app::TapId::keyTap, app::TapId::otherBtnTap}) app::updateEventTap(id);
  ev::startHarness();
  engine::refreshDisplayTiming();
  if (c.during) c.during(loop());
  loop().advance(c.seconds);
  loop().runUntilIdle();
  ev::stopHarness();

  auto actual = lines(platform::home() / "run" / "session.jsonl");
  if (std::getenv("NV_UPDATE_GOLDEN")) {
    std::ofstream out(expectedPath, std::ios::trunc);
    for (const auto& l : actual) out << l << "\n";
  }
  auto expected = lines(expectedPath);
  ASSERT_FALSE(expected.empty()) << "no expected stream at " << expectedPath;
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "<missing>", i < expected.size() ? expected[i] : "<extra>")
        << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenStreamTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
