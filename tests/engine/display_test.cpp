/*
 * Checks how display timing is derived from the machine description: the refresh factor and frame
 * decay taken from the fastest display, when the display link is replaced and restarted, and which
 * reconfiguration notices remeasure. It also checks the menu bar, screen, space and swipe lookups.
 * A second fixture measures one 60 Hz display and then drives the link's clients, the swipe frame
 * and pan momentum through the manual loop. The helpers build XML fragments that each case passes
 * to machine().
 */
#include <cmath>
#include <limits>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine_fixture.h"

namespace nv::test {
namespace {

using engine::LinkClient;

// Builds one display dictionary with id, uuid UUID-<id>, origin x with y 0, size and refresh rate;
// extra is appended as is, for keys such as hasMode.
std::string display(int id, double rate, double x = 0, double w = 1440, double h = 900, const std::string& extra = "") {
  return "<dict><key>id</key><integer>" + std::to_string(id) + "</integer><key>uuid</key><string>UUID-" +
         std::to_string(id) + "</string><key>x</key><real>" + std::to_string(x) +
         "</real><key>y</key><real>0</real><key>width</key><real>" + std::to_string(w) +
         "</real><key>height</key><real>" + std::to_string(h) + "</real><key>refreshRate</key><real>" +
         std::to_string(rate) + "</real>" + extra + "</dict>";
}
// Wraps display dictionaries in the Displays array; an empty string gives a machine with no
// display.
std::string displays(const std::string& items) { return "<key>Displays</key><array>" + items + "</array>"; }

class DisplayTimingTest : public EngineTest {};

// The factor is the fastest rate over 60, so 144 Hz gives 2.4, and its decay lies 0.8 of the way
// from 0.936 to 0.9475. With no display or a rate of 0 the factor is 0.5, and only the no-display
// case leaves no link.
TEST_F(DisplayTimingTest, RefreshAndDecayFactorsFollowTheFastestDisplay) {
  struct Case {
    const char* name;
    std::string machine;
    double factor;
    double decay;
    bool link;
  };
  const Case cases[] = {
      {"one 60 Hz display", displays(display(1, 60)), 1.0, 0.8855, true},
      {"one 120 Hz display", displays(display(1, 120)), 2.0, 0.936, true},
      {"one 144 Hz display", displays(display(1, 144)), 2.4, 0.936 + 0.8 * (0.9475 - 0.936), true},
      {"60 and 144 Hz together", displays(display(1, 60) + display(2, 144, 1440)), 2.4, 0.9452, true},
      {"no active display", displays(""), 0.5, 0.811, false},
      {"a mode without a rate", displays(display(1, 0)), 0.5, 0.811, true},
      {"a 1000 Hz display", displays(display(1, 1000)), 1000.0 / 60, 0.9835, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    machine(c.machine);
    EXPECT_EQ(engine::refreshFactor(), 1.0) << "before the first measurement";
    engine::refreshDisplayTiming();
    EXPECT_NEAR(engine::refreshFactor(), c.factor, 1e-9);
    EXPECT_NEAR(engine::frameDecayFactor(), c.decay, 1e-9);
    EXPECT_EQ(engine::currentDisplayLink() != nullptr, c.link);
  }
}

// Decay is interpolated between table points: 0.25 gives 0.8055 and 1.25 gives 0.90175. Any factor
// from 8.5 up gives 0.9835.
TEST_F(DisplayTimingTest, DecayTableInterpolatesBetweenPointsAndHoldsBeyondTheLast) {
  const std::pair<double, double> cases[] = {{0.0, 0.8},    {0.25, 0.8055}, {1.0, 0.8855}, {1.25, 0.90175},
                                             {8.0, 0.9825}, {8.5, 0.9835},  {20.0, 0.9835}};
  for (auto [factor, decay] : cases) EXPECT_NEAR(engine::decayForRefreshFactor(factor), decay, 1e-9) << factor;
}

// When the display list fails, the factor, the decay and the link all keep their 120 Hz values;
// none of them changes alone.
TEST_F(DisplayTimingTest, FailedDisplayListKeepsTheLastGoodFactorsTogether) {
  machine(displays(display(1, 120)));
  engine::refreshDisplayTiming();
  auto link = engine::currentDisplayLink();
  platform::Machine::current().set("DisplayListError", plist_new_bool(1));
  engine::refreshDisplayTiming();
  EXPECT_EQ(engine::refreshFactor(), 2.0);
  EXPECT_EQ(engine::frameDecayFactor(), 0.936);
  EXPECT_EQ(engine::currentDisplayLink(), link);
}

// A 59 Hz link against a 60 Hz display is within 2 Hz and is kept. Moving to 120 Hz replaces it.
// Because the gesture client had the old link running, the new link runs and the old one stops.
TEST_F(DisplayTimingTest, LinkIsReplacedOnlyWhenItsRateIsTwoHertzOrMoreOff) {
  machine(displays(display(1, 60)) + "<key>DisplayLinkRate</key><real>59</real>");
  engine::refreshDisplayTiming();
  auto first = engine::currentDisplayLink();
  ASSERT_TRUE(first);
  engine::refreshDisplayTiming();
  EXPECT_EQ(engine::currentDisplayLink(), first) << "59 Hz against 60 Hz is kept";

  // A running stroke keeps its link running across the replacement, and the old link stops.
  engine::switchLinkClient(LinkClient::Gesture, true);
  ASSERT_TRUE(first->isRunning());
  machine(displays(display(1, 120)));
  engine::refreshDisplayTiming();
  auto second = engine::currentDisplayLink();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->nominalRate(), 120);
  EXPECT_FALSE(first->isRunning());
  EXPECT_TRUE(second->isRunning());
}

// The direct call carries only the begin and moved bits; the set-mode notice delivered through the
// loop is what measures the new 120 Hz.
TEST_F(DisplayTimingTest, ReconfigurationNoticesRefreshOnlyForDisplayChanges) {
  machine(displays(display(1, 60)));
  engine::registerDisplayReconfiguration();
  engine::refreshDisplayTiming();
  machine(displays(display(1, 120)));
  engine::displayReconfigured(1, platform::display::change::kBeginConfiguration | platform::display::change::kMoved);
  EXPECT_EQ(engine::refreshFactor(), 1.0) << "begin and moved bits do not measure";
  platform::display::control::reconfigure(1, platform::display::change::kSetMode);
  loop().runUntilIdle();
  EXPECT_EQ(engine::refreshFactor(), 2.0);
}

TEST_F(DisplayTimingTest, ChangingTheDisplaysInTheMachineFileReconfigures) {
  machine(displays(display(1, 60)));
  engine::registerDisplayReconfiguration();
  engine::refreshDisplayTiming();
  {
    // Written to a temporary file and then renamed over machine.plist, so the file is replaced
    // whole. pollFdSources lets the loop notice the change before the work it schedules runs.
    std::ofstream out(platform::home() / "machine.plist.tmp", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << displays(display(1, 144))
        << "</dict></plist>\n";
  }
  std::filesystem::rename(platform::home() / "machine.plist.tmp", platform::home() / "machine.plist");
  loop().pollFdSources();
  loop().runUntilIdle();
  EXPECT_NEAR(engine::refreshFactor(), 2.4, 1e-9);
}

// Without MenuBarDisplay the first display is used wherever the cursor is, and Main picks the
// display under the cursor. An unknown identifier, or a display marked without a mode, gives an
// infinite size.
TEST_F(DisplayTimingTest, MenuBarDisplaySize) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::string two = displays(display(1, 60, 0, 1440, 900) + display(2, 60, 1440, 2560, 1440));
  struct Case {
    const char* name;
    std::string machine;
    ev::Point cursor;
    std::pair<double, double> size;
  };
  const Case cases[] = {
      {"main display by default", two, {2000, 10}, {1440, 900}},
      {"named display", two + "<key>MenuBarDisplay</key><string>UUID-2</string>", {10, 10}, {2560, 1440}},
      {"Main resolved through the cursor", two + "<key>MenuBarDisplay</key><string>Main</string>", {2000, 10},
       {2560, 1440}},
      {"unknown identifier", two + "<key>MenuBarDisplay</key><string>nope</string>", {10, 10}, {inf, inf}},
      {"display without a mode", displays(display(1, 60, 0, 1440, 900, "<key>hasMode</key><false/>")), {10, 10},
       {inf, inf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine(c.machine);
    ev::warpCursor(c.cursor);
    EXPECT_EQ(engine::menuBarDisplaySize(), c.size);
  }
}

TEST_F(DisplayTimingTest, ScreenContainingPoint) {
  machine(displays(display(1, 60)));
  EXPECT_EQ(engine::screenContainingPoint({-500, -500})->displayId, 1u) << "the only screen, whatever the point";
  machine(displays(display(1, 60) + display(2, 60, 1440)));
  EXPECT_EQ(engine::screenContainingPoint({1500, 10})->displayId, 2u);
  EXPECT_EQ(engine::screenContainingPoint({10, 10})->displayId, 1u);
  // Once two displays exist, a point left of the first one lies on no screen.
  EXPECT_FALSE(engine::screenContainingPoint({-5, 10}));
}

// One space dictionary carrying only its ManagedSpaceID.
std::string space(int id) { return "<dict><key>ManagedSpaceID</key><integer>" + std::to_string(id) + "</integer></dict>"; }
// Builds one ManagedDisplaySpaces entry: an empty spaces string omits the Spaces key, "-" writes
// an empty array, and withCurrent false omits Current Space.
std::string spacesOf(const std::string& ident, const std::string& spaces, int current, bool withCurrent = true) {
  std::string s = "<dict><key>Display Identifier</key><string>" + ident + "</string>";
  if (!spaces.empty()) s += "<key>Spaces</key><array>" + (spaces == "-" ? std::string() : spaces) + "</array>";
  if (withCurrent) s += "<key>Current Space</key>" + space(current);
  return s + "</dict>";
}

// Results are {count, index of current}, so spaces 4, 7, 9 with current 7 give {3, 1}. Entries
// match by the display under the point or by Main, and an entry without Current Space is skipped.
// No list, no matching display or a current space not in the list falls back to {2, 0}, while an
// empty Spaces array gives {0, 0}.
TEST_F(DisplayTimingTest, CurrentSpaceIndexAndSwipeSize) {
  std::string two = displays(display(1, 60, 0, 1440, 900) + display(2, 60, 1440, 2560, 1440));
  auto spaces = [](const std::string& items) { return "<key>ManagedDisplaySpaces</key><array>" + items + "</array>"; };
  struct Case {
    const char* name;
    std::string list;
    ev::Point at;
    engine::SpaceIndex result;
  };
  const Case cases[] = {
      {"no list", "", {10, 10}, {2, 0}},
      {"current is the second of three", spaces(spacesOf("UUID-1", space(4) + space(7) + space(9), 7)), {10, 10}, {3, 1}},
      {"the display under the point", spaces(spacesOf("UUID-1", space(4), 4) + spacesOf("UUID-2", space(5) + space(6), 6)),
       {1500, 10}, {2, 1}},
      {"Main matches any point", spaces(spacesOf("Main", space(1) + space(2), 2)), {1500, 10}, {2, 1}},
      {"current not among the spaces", spaces(spacesOf("UUID-1", space(1) + space(2), 99)), {10, 10}, {2, 0}},
      {"no spaces", spaces(spacesOf("UUID-1", "-", 1)), {10, 10}, {0, 0}},
      {"a malformed match is skipped", spaces(spacesOf("UUID-1", "", 1, false) + spacesOf("Main", space(3) + space(8), 8)),
       {10, 10}, {2, 1}},
      {"no display matches", spaces(spacesOf("UUID-9", space(1), 1)), {10, 10}, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine(two + c.list);
    EXPECT_EQ(engine::currentSpaceIndex(c.at), c.result);
  }
  // The swipe size follows the display under the point: its width plus 63, and its height. With no
  // displays the last size is kept.
  machine(two);
  engine::currentSpaceIndex({1500, 10});
  EXPECT_EQ(engine::swipeWidth(), 2560 + 63);
  EXPECT_EQ(engine::swipeHeight(), 1440);
  machine(displays(""));
  engine::currentSpaceIndex({1500, 10});
  EXPECT_EQ(engine::swipeWidth(), 2623);
  EXPECT_EQ(engine::swipeHeight(), 1440);
}

// ---- the link and its clients

class DisplayLinkTest : public EngineTest {
 protected:
  // Each test starts with one 60 Hz display measured, so link_ is that display's link and is not
  // yet running.
  void SetUp() override {
    EngineTest::SetUp();
    machine(displays(display(1, 60)));
    engine::refreshDisplayTiming();
    link_ = engine::currentDisplayLink();
    ASSERT_TRUE(link_);
  }
  platform::display::DisplayLinkRef link_;
};

// The link starts only when a client is switched on while no client is on. Pan joining the running
// Scroll, or Scroll switched on again while already on, leaves the stopped link stopped.
// GestureScroll, switched on after all clients are off, starts it.
TEST_F(DisplayLinkTest, AClientStartsTheLinkOnlyWhenNoOtherRunsIt) {
  EXPECT_FALSE(link_->isRunning());
  engine::switchLinkClient(LinkClient::Scroll, true);
  EXPECT_TRUE(link_->isRunning());

  // With the scroll client on, another client's start leaves the link alone (here: stopped).
  link_->stop();
  engine::switchLinkClient(LinkClient::Pan, true);
  EXPECT_FALSE(link_->isRunning());
  // Switching the same client on twice: the second call sees wasOn and does not start.
  engine::switchLinkClient(LinkClient::Pan, false);
  engine::switchLinkClient(LinkClient::Scroll, true);
  EXPECT_FALSE(link_->isRunning());
  // Switching off never starts.
  engine::switchLinkClient(LinkClient::Scroll, false);
  EXPECT_FALSE(link_->isRunning());
  engine::switchLinkClient(LinkClient::GestureScroll, true);
  EXPECT_TRUE(link_->isRunning());
}

// The gesture client gets a ticket every frame. After it switches off, the link keeps running
// through 0.59 s and stops at the first tick past 0.6 s, while lastLinkActivity stays at the last
// served frame.
TEST_F(DisplayLinkTest, StopsAtTheFirstTickMoreThanSixTenthsAfterTheLastServedClientAndRestarts) {
  auto& d = engine::sharedDLinkPara();
  engine::switchLinkClient(LinkClient::Gesture, true);
  loop().advance(1.0 / 60 + 1e-9);
  EXPECT_TRUE(d.gesVSyncTicket.load()) << "the gesture client gets a ticket every frame";
  double lastServed = engine::lastLinkActivity();
  engine::switchLinkClient(LinkClient::Gesture, false);
  loop().advance(0.59);
  EXPECT_TRUE(link_->isRunning());
  loop().advance(0.03);
  EXPECT_FALSE(link_->isRunning());
  EXPECT_GT(loop().now() - lastServed, 0.6);
  EXPECT_EQ(engine::lastLinkActivity(), lastServed);
  engine::switchLinkClient(LinkClient::Swipe, true);
  EXPECT_TRUE(link_->isRunning()) << "a new client after the stop starts it again";
}

// Three frames at 60 Hz call the swipe frame exactly three times.
TEST_F(DisplayLinkTest, TheSwipeFrameRunsOncePerFrame) {
  std::vector<std::string> order;
  engine::setSwipeFrame([&] { order.push_back("swipe"); });
  engine::switchLinkClient(LinkClient::Swipe, true);
  loop().advance(3.0 / 60 + 1e-9);
  EXPECT_EQ(order.size(), 3u);
  engine::switchLinkClient(LinkClient::Swipe, false);
}

TEST_F(DisplayLinkTest, PanMomentumCarriesFractionsAndPostsWholePoints) {
  ev::TapProxy proxy;
  tap([&](ev::TapProxy p, ev::EventType, ev::Event&) {
    proxy = p;
    return ev::TapResult::pass();
  });
  ev::post(ev::TapLocation::Session, ev::Event(ev::type::kScrollWheel));
  take();
  engine::setBtnTapProxy(proxy);
  engine::setSavedCursorPoint({20, 30});
  // 0.4 points per frame for five frames: steps at the third and fifth frame.
  engine::startPanMomentum(0.0, 0.4, 5, 0.0, 0.0);
  // Records the point delta of the first event each frame, or 0 when none arrived; every event
  // must be continuous and placed at the saved cursor point.
  std::vector<std::int64_t> steps;
  for (int frame = 0; frame < 7; ++frame) {
    loop().advance(1.0 / 60);
    auto events = take();
    steps.push_back(events.empty() ? 0 : events.front().integerValueField(ev::field::kScrollPointDeltaAxis1));
    for (const auto& e : events) {
      EXPECT_EQ(e.integerValueField(ev::field::kScrollIsContinuous), 1);
      EXPECT_EQ(e.location(), (ev::Point{20, 30}));
    }
  }
  EXPECT_EQ(steps, (std::vector<std::int64_t>{0, 0, 1, 0, 1, 0, 0}));
  EXPECT_FALSE(engine::sharedDLinkPara().panLinkEn.load()) << "the pan client ends when the frames run out";
}

}  // namespace
}  // namespace nv::test
