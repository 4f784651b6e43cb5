/*
 * Checks dock-control swipe events. It compares the byte payload attached behind each event
 * against golden byte strings, checks the fields of posted events, and follows the frame-by-frame
 * runs for Space steps, named trigger actions and button-driven swipes. spaces() writes a machine
 * description with a count of Spaces and the current one, refreshes display timing and installs
 * the swipe frame callback. frames() then runs the loop and keeps only dock-control events, as
 * Swipe rows numbered in 60 Hz frames from start_. Display link, timing and swipe state are reset
 * on construction and destruction, so no run carries over between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actions/dock_observer.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "executor/dock_swipe.h"
#include "executor/executor.h"
#include "platform/machine_file.h"
#include "actions/synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ev = platform::events;

// Turns the hex text into bytes two digits at a time, skipping a space wherever a pair would
// start. A lone trailing digit is dropped because of the i + 1 < size bound.
std::vector<std::uint8_t> bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The Dock reads these bytes behind the serialised event.
const char* const kBeganHorizontalHalf =
    "0044 106D"
    " 00000000 00000000 00000000 00000000 00000000 00000000"  // reserved
    " 01000000 28000000 17000000 00000001"                      // 1 record of 40 bytes, DockSwipe, phase 1
    " 00000000 00000000 00000000 00000000 00000000"           // reserved
    " 0100 0300 0080FFFF";                                     // motion 1, 3, progress -0.5 (s = -1)
// The expected payload for motion 2, phase 4, progress 1.0 and velocity 0.0001, as
// PayloadGoldenBytes pairs them.
const char* const kEndedVerticalOne =
    "0060 106D"
    " 00000000 00000000 00000000 00000000 00000000 00000000"
    " 02000000 28000000 17000000 00000004"  // 2 records, phase 4
    " 00000000 00000000 00000000 00000000 00000000"
    " 0200 0300 00000100"                                            // motion 2, progress +1.0
    " 1C000000 09000000 00000000 01000000 06000000 06000000 00000000";  // velocity record: 0.0001
// The expected payload for motion 3, phase 8, progress −1.0 and velocity 0.
const char* const kCancelledPinch =
    "0060 106D"
    " 00000000 00000000 00000000 00000000 00000000 00000000"
    " 02000000 28000000 17000000 00000008"
    " 00000000 00000000 00000000 00000000 00000000"
    " 0300 0300 0000FFFF"  // motion 3, progress -1.0 keeps its sign
    " 1C000000 09000000 00000000 01000000 00000000 00000000 00000000";

// A dock-swipe event as it reached the applications.
struct Swipe {
  // Rounded from the time since start_, so an event posted a fraction of a millisecond off still
  // gets its whole frame index.
  int frame;  // 1/60 s frames since the start
  std::int64_t motion, phase;
  double progress, velocity;
};

class DockSwipeTest : public test::SynthesisTest {
 protected:
  DockSwipeTest() {
    engine::resetDisplayLink();
    engine::resetDisplayTiming();
    resetDockSwipe();
  }
  ~DockSwipeTest() override {
    engine::resetDisplayLink();
    engine::resetDisplayTiming();
    resetDockSwipe();
  }

  // count Spaces on the main display, the current one at index; then the display link.
  void spaces(int count, int index) {
    // Space ids start at 100, so the current Space's id is 100 + index.
    std::string items;
    for (int i = 0; i < count; ++i)
      items += "<dict><key>ManagedSpaceID</key><integer>" + std::to_string(100 + i) + "</integer></dict>";
    test::writeMachineDescription(
        "<key>ManagedDisplaySpaces</key><array><dict><key>Display Identifier</key><string>Main</string>"
        "<key>Spaces</key><array>" + items + "</array><key>Current Space</key><dict><key>ManagedSpaceID</key>"
        "<integer>" + std::to_string(100 + index) + "</integer></dict></dict></array>");
    engine::refreshDisplayTiming();
    installSwipeFrame();
    // start_ is taken after the frame callback is installed, so frame numbers count from the end
    // of setup.
    start_ = loop().now();
  }

  std::vector<Swipe> frames(double seconds) {
    std::vector<Swipe> out;
    for (const auto& a : runFor(seconds)) {
      if (a.event.type() != ev::type::kDockControl) continue;
      const auto& e = a.event;
      out.push_back({static_cast<int>(std::lround((a.time - start_) * 60)), e.integerValueField(123),
                     e.integerValueField(132), e.doubleValueField(124), e.doubleValueField(129)});
    }
    return out;
  }

  static std::vector<std::int64_t> phases(const std::vector<Swipe>& s) {
    std::vector<std::int64_t> out;
    for (const auto& x : s) out.push_back(x.phase);
    return out;
  }

  double start_ = 0;
};

TEST_F(DockSwipeTest, PayloadGoldenBytes) {
  EXPECT_EQ(dockSwipeExtension(1, 1, 0.5, 0), bytes(kBeganHorizontalHalf));
  EXPECT_EQ(dockSwipeExtension(2, 4, 1.0, 0.0001), bytes(kEndedVerticalOne));
  EXPECT_EQ(dockSwipeExtension(3, 8, -1.0, 0), bytes(kCancelledPinch));
  // Phases 2 and 128 are checked only by the length of their payload, 72 bytes.
  EXPECT_EQ(dockSwipeExtension(2, 2, 0.3, 9).size(), 72u);
  EXPECT_EQ(dockSwipeExtension(2, 128, 0, 0).size(), 72u);
}

TEST_F(DockSwipeTest, PostedEventsCarryTheirFieldsAndTheExtension) {
  postDockSwipe(2, 4, 1.0, 0.0001);
  postDockSwipe(1, 1, 0.5, 7);
  // runFor(0) collects what was posted without advancing time, and the two events come back in the
  // order they were posted.
  auto got = runFor(0);
  ASSERT_EQ(got.size(), 2u);
  const auto& ended = got[0].event;
  EXPECT_EQ(ended.type(), ev::type::kDockControl);
  EXPECT_EQ(ended.integerValueField(110), 23);
  EXPECT_EQ(ended.integerValueField(123), 2);
  EXPECT_EQ(ended.integerValueField(132), 4);
  EXPECT_DOUBLE_EQ(ended.doubleValueField(124), 1.0);
  EXPECT_DOUBLE_EQ(ended.doubleValueField(129), 0.0001);
  EXPECT_EQ(ended.extension(), bytes(kEndedVerticalOne));
  EXPECT_EQ(got[1].event.doubleValueField(129), 0) << "velocity only for ended and cancelled";
  EXPECT_EQ(got[1].event.extension(), bytes(kBeganHorizontalHalf));
  // Serialised again, the extension stays behind the record.
  auto again = ev::Event::fromData(ended.data());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->extension(), bytes(kEndedVerticalOne));
}

TEST_F(DockSwipeTest, ASpacesStepAt60HzPostsBeganSixChangesAndEndedOnTheSeventhFrame) {
  spaces(2, 0);
  spaceStepAction(swipe::kHorizontal, +1);
  auto got = frames(0.5);
  // Began on frame 0, changes on frames 1 to 6, and ended on frame 7, so each event's frame index
  // equals its position.
  ASSERT_EQ(phases(got), (std::vector<std::int64_t>{1, 2, 2, 2, 2, 2, 2, 4}));
  const double direction = 2.0;  // 2 Spaces: step × count / (count - 1)
  // Fractions of the run per frame: a tiny 1/1024 start, then shrinking gains up to a slight
  // overshoot of 1.00001 on frame 6. Frame 7's ended event settles at exactly the direction, with
  // velocity direction/10000.
  const double expected[] = {1.0 / 1024, 0.251, 0.472, 0.668, 0.842, 0.996, 1.00001};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(got[i].motion, 1);
    EXPECT_NEAR(got[i].progress / direction, expected[i], 0.0005) << i;
    EXPECT_EQ(got[i].frame, i) << i;
  }
  EXPECT_DOUBLE_EQ(got[6].progress, 1.00001 * direction);
  EXPECT_DOUBLE_EQ(got[7].progress, direction);
  EXPECT_DOUBLE_EQ(got[7].velocity, direction / 10000);
  EXPECT_EQ(got[7].frame, 7);
  EXPECT_FALSE(engine::sharedDLinkPara().swipeLinkEn.load());
  // The step is committed, and the current Space index moves from 0 to 1.
  EXPECT_EQ(dockSwipeState().spaceIndex, 1);
}

TEST_F(DockSwipeTest, SpacesStepsStopAtTheFirstAndLastSpace) {
  struct Case {
    int count, index, step;
  } cases[] = {{3, 0, -1}, {3, 2, +1}, {1, 0, +1}, {1, 0, -1}};
  for (const auto& c : cases) {
    // spaces() does not clear swipe state, so each case resets it first.
    resetDockSwipe();
    spaces(c.count, c.index);
    spaceStepAction(swipe::kHorizontal, c.step);
    EXPECT_TRUE(frames(0.3).empty()) << c.count << " " << c.index << " " << c.step;
  }
}

TEST_F(DockSwipeTest, WithFourSpacesTheDirectionIsFourThirds) {
  spaces(4, 1);
  spaceStepAction(swipe::kHorizontal, +1);
  auto got = frames(0.5);
  ASSERT_EQ(got.size(), 8u);
  // With four Spaces progress is scaled by 4/(4 − 1); before scaling, the second frame's fraction
  // is 1/1024 + 0.25 + 0.00001.
  EXPECT_NEAR(got[1].progress, (1.0 / 1024 + 0.25 + 0.00001) * 4 / 3, 1e-9);
  EXPECT_NEAR(got[7].progress, 4.0 / 3, 1e-12);
  EXPECT_EQ(dockSwipeState().spaceIndex, 2);
}

TEST_F(DockSwipeTest, AFurtherStepTheSameWayCompletesTheSwipeAndStartsTheNext) {
  spaces(4, 0);
  spaceStepAction(swipe::kHorizontal, +1);
  // Two and a half frames in, the swipe has posted its began and two changes.
  auto first = frames(2.5 / 60);
  ASSERT_EQ(phases(first), (std::vector<std::int64_t>{1, 2, 2}));
  spaceStepAction(swipe::kHorizontal, +1);
  auto rest = frames(0.5);
  ASSERT_GE(rest.size(), 3u);
  const double d = 4.0 / 3;
  // The second step finishes the first swipe at once: a change at full progress, then an ended
  // event, then a new began at d/1024. The index ends two Spaces on.
  EXPECT_EQ(rest[0].phase, 2);
  EXPECT_DOUBLE_EQ(rest[0].progress, d);
  EXPECT_EQ(rest[1].phase, 4);
  EXPECT_DOUBLE_EQ(rest[1].velocity, d / 10000);
  EXPECT_EQ(rest[2].phase, 1);
  EXPECT_NEAR(rest[2].progress, d / 1024, 1e-12);
  EXPECT_EQ(rest.back().phase, 4);
  EXPECT_EQ(dockSwipeState().spaceIndex, 2);
}

TEST_F(DockSwipeTest, AStepTheOtherWayTurnsTheSwipeBackToACancel) {
  spaces(3, 1);
  spaceStepAction(swipe::kHorizontal, +1);
  auto first = frames(2.5 / 60);
  ASSERT_EQ(phases(first), (std::vector<std::int64_t>{1, 2, 2}));
  spaceStepAction(swipe::kHorizontal, -1);
  // A step back in mid-swipe posts nothing by itself. The following frames lower the progress
  // every frame and then finish with a cancel.
  loop().runUntilIdle();
  EXPECT_TRUE(ev::control::sessionEvents().empty()) << "nothing is posted at once";
  auto rest = frames(1.0);
  ASSERT_FALSE(rest.empty());
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    EXPECT_EQ(rest[i].phase, 2);
    if (i > 0) {
      EXPECT_LT(rest[i].progress, rest[i - 1].progress);
    }
  }
  EXPECT_EQ(rest.back().phase, 8);
  EXPECT_DOUBLE_EQ(rest.back().progress, 1.5) << "cancelled carries the direction";
  EXPECT_EQ(rest.back().velocity, 0);
  // The swipe was cancelled, so the Space index stays at 1.
  EXPECT_EQ(dockSwipeState().spaceIndex, 1);
  EXPECT_FALSE(engine::sharedDLinkPara().swipeLinkEn.load());
}

TEST_F(DockSwipeTest, TriggerActionsOpenAndCloseTheDockViews) {
  spaces(2, 0);
  // Each action runs with one sign when the dock state is 0 and with the opposite sign for the
  // nonzero state listed with it. Swipes up and down use motion 2, and pinches use motion 3.
  struct Case {
    const char* action;
    std::uint8_t dock;
    std::int64_t motion;
    double sign;
  } cases[] = {
      {"Trigger Swipe U", 0, 2, +1}, {"Trigger Swipe U", 1, 2, -1}, {"Trigger Swipe D", 0, 2, -1},
      {"Trigger Swipe D", 2, 2, +1}, {"Trigger Pinch in", 0, 3, -1}, {"Trigger Pinch in", 3, 3, +1},
      {"Trigger Pinch out", 0, 3, +1}, {"Trigger Pinch out", 4, 3, -1},
  };
  for (const auto& c : cases) {
    dockState() = c.dock;
    // start_ is renewed for each case because spaces() ran only once.
    start_ = loop().now();
    performNamedAction(*actionId(c.action), false, 0, 0, std::nullopt);
    auto got = frames(0.5);
    ASSERT_GE(got.size(), 2u) << c.action;
    EXPECT_EQ(got.front().phase, 1) << c.action;
    EXPECT_EQ(got.front().motion, c.motion) << c.action;
    // The first frame posts a thirtieth of the full travel, and the last lands at exactly ±1.
    EXPECT_NEAR(got.front().progress, c.sign / 30, 1e-12) << c.action;
    EXPECT_EQ(got.back().phase, 4) << c.action;
    EXPECT_DOUBLE_EQ(got.back().progress, c.sign) << c.action;
  }
  // dockState is shared, so it is set back to 0 once every case has run.
  dockState() = 0;
}

TEST_F(DockSwipeTest, TriggerSwipeLeftAndRightStepSpaces) {
  spaces(3, 1);
  // Swipe L steps forward from Space 1 to 2, and Swipe R then steps back with negative progress.
  performNamedAction(*actionId("Trigger Swipe L"), false, 0, 0, std::nullopt);
  frames(0.5);
  EXPECT_EQ(dockSwipeState().spaceIndex, 2);
  performNamedAction(*actionId("Trigger Swipe R"), false, 0, 0, std::nullopt);
  auto got = frames(0.5);
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.front().progress, 0) << "a step of -1 runs the other way";
  EXPECT_EQ(dockSwipeState().spaceIndex, 1);
}

TEST_F(DockSwipeTest, ButtonSwipesRunToTheNearestStepOrBack) {
  spaces(3, 1);
  const double h = engine::swipeHeight();
  // Upward travel is stored as negative y. A release after an outward move runs to the next whole
  // step (0.4 goes to 1, 1.3 goes to 2), while a release after a move back returns to 0.
  struct Case {
    const char* name;
    std::vector<double> moves;  // upward travel in swipe heights, one update each
    double target;
  } cases[] = {
      {"released at 0.4 moving outward commits", {0.2, 0.4}, 1},
      {"released at 0.4 moving back cancels", {0.6, 0.4}, 0},
      {"released at 1.3 moving outward runs to 2", {1.0, 1.3}, 2},
  };
  for (const auto& c : cases) {
    resetDockSwipe();
    start_ = loop().now();
    ButtonSwipeInput r{{100, 100}, {0, 0}, settings::ActDir::Up, 9};
    beginButtonSwipe(r);
    for (double m : c.moves) {
      r.dist.y = -m * h;
      updateButtonSwipe(r);
      // One frame after each update lets the swipe post the new progress before the next move.
      frames(1.0 / 60);
    }
    endButtonSwipe();
    EXPECT_EQ(dockSwipeState().target, c.target) << c.name;
    auto got = frames(1.0);
    ASSERT_FALSE(got.empty()) << c.name;
    // A target of 0 ends as a cancel (phase 8); any other target ends normally (phase 4) at that
    // progress.
    EXPECT_EQ(got.back().phase, c.target == 0 ? 8 : 4) << c.name;
    if (c.target != 0) {
      EXPECT_DOUBLE_EQ(got.back().progress, c.target) << c.name;
    }
  }
}

TEST_F(DockSwipeTest, ButtonSwipeBeginPostsMayBeginThenBegan) {
  spaces(3, 1);
  // A downward start of 0.1 swipe heights posts may-begin (128) first, then a began at −0.1.
  beginButtonSwipe({{100, 100}, {0, 0.1 * engine::swipeHeight()}, settings::ActDir::Down, 10});
  auto got = frames(1.5 / 60);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].phase, 128);
  EXPECT_EQ(got[1].phase, 1);
  EXPECT_NEAR(got[1].progress, -0.1, 1e-12);
  EXPECT_EQ(got[2].phase, 2) << "each frame reposts the progress";
  EXPECT_NEAR(got[2].progress, -0.1, 1e-12);
  // Ending the swipe and running it out leaves nothing pending.
  endButtonSwipe();
  frames(1.0);
}

TEST_F(DockSwipeTest, HorizontalButtonSwipesPastTheEdgeAlwaysCancel) {
  struct Case {
    int index;
    ActionId action;
    double dx;  // rightward travel in swipe widths
  } cases[] = {{0, 8, 0.9}, {2, 7, -0.9}};
  for (const auto& c : cases) {
    resetDockSwipe();
    spaces(3, c.index);
    ButtonSwipeInput r{{100, 100}, {0, 0}, c.dx > 0 ? settings::ActDir::Right : settings::ActDir::Left, c.action};
    beginButtonSwipe(r);
    r.dist.x = c.dx * engine::swipeWidth();
    updateButtonSwipe(r);
    endButtonSwipe();
    EXPECT_EQ(dockSwipeState().target, 0) << c.index;
    // The cancel is run out before the next case resets state.
    frames(1.0);
  }
}

}  // namespace
}  // namespace nv::actions
