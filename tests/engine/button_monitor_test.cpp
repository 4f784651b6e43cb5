/*
 * Drives the button monitor end to end through injected mouse events. It checks what the monitor
 * records into the shared app settings: which binding rows a click, long press, chord or move
 * creates, which row is highlighted, which events still reach applications, and how the pan button
 * is captured. Each test starts from a reset held-button set and monitor, with the monitor's taps
 * installed and started, and reads results back through the shared apps, highlight and left-down
 * state. The later tests check which engine taps are switched on or off, and in what order, as
 * buttons are held and the monitor is started and stopped.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "fake_program.h"
#include "engine/button_monitor.h"
#include "engine/held_buttons.h"
#include "key_stream.h"
#include "settings/binding_edits.h"
#include "settings_fixtures.h"

namespace nv::engine::test {
namespace {

namespace events = platform::events;
using settings::ActDir;
using settings::ActGes;
using settings::AppMap;
using settings::BindAction;
using settings::BtnHilited;
using settings::CidHilited;
using settings::KeyHilited;
namespace fx = settings::fixtures;
using Switch = std::pair<EngineTap, bool>;

// Passed in the flags argument of down and up; the tests expect a press carrying it to be recorded
// under binding modifier 0x10.
constexpr std::uint64_t kCommand = 0x100000;

// Runs mouse events through the monitor's real taps: the left-button tap hands its events to the
// monitor and lets them through, the right- and other-button monitor taps swallow theirs, and the
// move and drag monitor taps pass.
class ButtonMonitorTest : public KeyStreamTest {
 protected:
  // Held buttons and the monitor are reset before any tap is added, so no state from an earlier
  // test leaks in. tapSwitches is cleared last, so the switches made by startButtonMonitor here
  // are not seen by the tests.
  void SetUp() override {
    resetHeldButtons();
    resetButtonMonitor();
    // The fake program reports edited as the app being edited, so a test picks the target entry by
    // assigning edited before a press; left empty it names the global entry.
    test::fakeProgram().on.editedAppId = [this] { return edited; };
    // Records every value the shared left-down state takes, so a left click shows up as true then
    // false.
    settings::sharedLeftDown().state.observe([this] { leftDown.push_back(settings::sharedLeftDown().state.get()); });
    addTap(0x6, [](events::TapProxy, events::EventType type, events::Event& e) {
      monitorLeftButton(e, type);
      return events::TapResult::pass();
    });
    addTap(0x18, [](events::TapProxy, events::EventType type, events::Event& e) { return monitorRightButton(type, e); });
    addTap(0x6000000,
           [](events::TapProxy, events::EventType type, events::Event& e) { return monitorOtherButton(type, e); });
    addTap(0x80000E0, [](events::TapProxy, events::EventType, events::Event& e) { return monitorMouseMoved(e); });
    startButtonMonitor();
    tapSwitches.clear();
  }
  // Resets again so a held button or an armed long press cannot outlive the test.
  void TearDown() override {
    resetHeldButtons();
    resetButtonMonitor();
  }
  // Injects one mouse event at at_ with the given flags and runs the loop until idle so taps and
  // timers settle. It then appends the type of every event that reached the session to reached.
  // Deltas are cast to integers, so move(20.7, 0) moves 20 points.
  void send(events::EventType type, std::int64_t button, std::uint64_t flags = 0x100, double dx = 0, double dy = 0) {
    auto e = events::Event::mouse(events::SourceState::HidSystem, type, at_, button);
    e.setFlags(flags);
    e.setIntegerValueField(events::field::kMouseDeltaX, static_cast<std::int64_t>(dx));
    e.setIntegerValueField(events::field::kMouseDeltaY, static_cast<std::int64_t>(dy));
    events::control::injectHidEvent(e);
    loop().runUntilIdle();
    for (auto& r : events::control::takeSessionEvents()) reached.push_back(r.type());
  }
  void down(std::int64_t b, std::uint64_t flags = 0x100) {
    send(b == 0 ? events::type::kLeftMouseDown : b == 1 ? events::type::kRightMouseDown : events::type::kOtherMouseDown, b,
         flags);
  }
  void up(std::int64_t b, std::uint64_t flags = 0x100) {
    send(b == 0 ? events::type::kLeftMouseUp : b == 1 ? events::type::kRightMouseUp : events::type::kOtherMouseUp, b,
         flags);
  }
  // Always sends an other-button drag with button number 0; the tests expect the motion to count
  // for the held button, as down(3) then move gives a row on button 3.
  void move(double dx, double dy, std::uint64_t flags = 0x100) {
    send(events::type::kOtherMouseDragged, 0, flags, dx, dy);
  }
  void click(std::int64_t b, std::uint64_t flags = 0x100) {
    down(b, flags);
    up(b, flags);
  }
  // Returns nullptr both when the app entry does not exist and when findButtonBinding finds no
  // row, so EXPECT_FALSE(at(...)) covers either case.
  const BindAction* at(const std::string& app, std::uint64_t b, std::uint64_t mod, ActGes ges,
                       ActDir dir = ActDir::None) {
    const auto& apps = settings::sharedApps().a.get();
    auto e = apps.find(app);
    return e == apps.end() ? nullptr : settings::findButtonBinding(e->second.btn, b, mod, ges, dir);
  }
  BtnHilited highlighted() { return settings::sharedBtnHighlighted().h.get(); }
  void putButton(const std::string& app, std::uint64_t b, std::uint64_t mod, ActGes ges, ActDir dir,
                 const BindAction& action) {
    settings::sharedApps().a.modify([&](AppMap& m) { m[app].btn[b][mod][ges][dir] = action; });
  }
  // Counts the buttons that have any row in the entry, not the rows themselves; several gestures
  // on one button count once.
  std::size_t bindingCount(const std::string& app = "") { return settings::sharedApps().a.get().at(app).btn.size(); }

  std::string edited;
  std::vector<events::EventType> reached;
  std::vector<bool> leftDown;
  // Where every injected event is placed; a test may change it before pressing, as the cursor-hold
  // test does.
  events::Point at_{300, 200};
};

// The other-button tap swallows the middle click, so reached stays empty, and the new row holds
// the default action.
TEST_F(ButtonMonitorTest, AMiddleClickCreatesItsRowAndReachesNoApplication) {
  click(2);
  const auto* b = at("", 2, 0, ActGes::Click);
  ASSERT_TRUE(b);
  EXPECT_TRUE(settings::bindActionEqual(*b, settings::defaultBindAction()));
  EXPECT_EQ(highlighted(), (BtnHilited{2, 0, ActGes::Click, ActDir::None}));
  EXPECT_TRUE(reached.empty());
  EXPECT_TRUE(heldButtons().empty());
  EXPECT_TRUE(keyMonitorTapOn()) << "a highlighted button row records typed keys";
}

// Buttons 0 and 1 create no row, and only the left pair reaches the application, because the left
// tap passes its events while the right monitor tap swallows them.
TEST_F(ButtonMonitorTest, PlainLeftAndRightClicksCreateNothingAndLeftClicksReachTheWindow) {
  click(0);
  click(1);
  EXPECT_EQ(bindingCount(), 0u);
  EXPECT_EQ(reached, (std::vector<events::EventType>{events::type::kLeftMouseDown, events::type::kLeftMouseUp}));
  EXPECT_EQ(leftDown, (std::vector<bool>{true, false}));
  EXPECT_FALSE(highlighted().btn);
  // A left press alone arms no long press.
  down(0);
  // Two seconds is well past the long-press delay that the next test checks, yet the left button
  // records nothing.
  loop().advance(2.0);
  up(0);
  EXPECT_EQ(bindingCount(), 0u);
}

// The delay lies between 0.49 and 0.51 seconds: at 0.49 no row exists, and 0.02 later the
// long-press row is there. The press carried kCommand, so the row sits under modifier 0x10.
TEST_F(ButtonMonitorTest, ALongPressCreatesItsRowAndItsReleaseNoClick) {
  down(3, 0x100 | kCommand);
  loop().advance(0.49);
  EXPECT_FALSE(at("", 3, 0x10, ActGes::LongPress));
  loop().advance(0.02);
  EXPECT_TRUE(at("", 3, 0x10, ActGes::LongPress));
  EXPECT_EQ(highlighted(), (BtnHilited{3, 0x10, ActGes::LongPress, ActDir::None}));
  up(3, 0x100 | kCommand);
  // The release after a finished long press must not add a click row as well.
  EXPECT_FALSE(at("", 3, 0x10, ActGes::Click));
  EXPECT_TRUE(heldButtons().empty());
}

// Button 3 is held 0.3 s before 4 joins as a chord. The 0.3 s after that would pass the long-press
// delay, but the chord has cancelled it. Releasing 4 records a click on 4 under modifier 0x8300,
// and the later release of 3 records nothing, leaving one button with rows.
TEST_F(ButtonMonitorTest, ChordsAndAThirdButton) {
  down(3);
  loop().advance(0.3);
  down(4);
  down(5);  // ignored
  // A third press while two are held is not added to the held set.
  ASSERT_EQ(heldButtons().size(), 2u);
  up(5);
  loop().advance(0.3);  // button 3's long press was cancelled by the chord
  EXPECT_FALSE(at("", 3, 0, ActGes::LongPress));
  up(4);
  EXPECT_TRUE(at("", 4, 0x8300, ActGes::Click));
  EXPECT_EQ(highlighted(), (BtnHilited{4, 0x8300, ActGes::Click, ActDir::None}));
  up(3);
  EXPECT_FALSE(at("", 3, 0, ActGes::Click));
  EXPECT_EQ(bindingCount(), 1u);

  // The first button let go first: the second's long press is cancelled, its release a chord.
  down(3);
  down(1);
  // Button 3 is released while 1 is still down. A whole second of holding then gives 1 no long
  // press, and its release is still recorded under 0x8300, as in the first chord.
  up(3);
  loop().advance(1.0);
  EXPECT_FALSE(at("", 1, 0x8300, ActGes::LongPress));
  up(1);
  EXPECT_TRUE(at("", 1, 0x8300, ActGes::Click));
  // A second button while the first one's gesture is done is ignored.
  down(6);
  loop().advance(0.6);
  down(7);
  EXPECT_EQ(heldButtons().size(), 1u);
  up(7);
  up(6);
  EXPECT_FALSE(at("", 7, 0x8600, ActGes::Click));
}

// Moves add up while a button is held: 20+20 in x makes 40 and records nothing, and the next point
// makes 41 and records Right. A new row takes the first entry of the gesture menu and is enabled.
TEST_F(ButtonMonitorTest, MovesPastTheThresholdRecordADirection) {
  down(3);
  move(20, 5);
  move(20, 5);
  EXPECT_EQ(bindingCount(), 0u) << "40 points do not count";
  move(1, 0);
  const auto* b = at("", 3, 0, ActGes::Move, ActDir::Right);
  ASSERT_TRUE(b);
  auto first = actions::gesMenu().front().act;
  EXPECT_EQ(b->actionSel, first);
  EXPECT_TRUE(b->enabled);
  EXPECT_EQ(highlighted(), (BtnHilited{3, 0, ActGes::Move, ActDir::Right}));
  // A later move of 300 down adds no second direction, so the press keeps one Move row.
  move(0, 300);
  EXPECT_EQ(settings::sharedApps().a.get().at("").btn.at(3).at(0).at(ActGes::Move).size(), 1u);
  loop().advance(1.0);
  EXPECT_FALSE(at("", 3, 0, ActGes::LongPress)) << "the move cancelled the long press";
  up(3);
  EXPECT_FALSE(at("", 3, 0, ActGes::Click));

  struct Case {
    double dx, dy;
    std::uint64_t flags;
    ActDir dir;
  };
  // With flags 0x20000100, horizontal motion records SclL and SclR instead of Left and Right. A
  // small y component does not stop {-41, 3} from counting as Left.
  const Case cases[] = {{0, -41, 0x100, ActDir::Up},
                        {0, 41, 0x100, ActDir::Down},
                        {-41, 3, 0x100, ActDir::Left},
                        {-41, 0, 0x20000100, ActDir::SclL},
                        {41, 0, 0x20000100, ActDir::SclR}};
  for (const auto& c : cases) {
    down(8);
    move(c.dx, c.dy, c.flags);
    up(8);
    EXPECT_TRUE(at("", 8, 0, ActGes::Move, c.dir)) << c.dx << "," << c.dy;
  }
  // Flagged motion up or down has no direction of its own: nothing is recorded.
  down(9);
  move(0, 50, 0x20000100);
  up(9);
  EXPECT_FALSE(settings::sharedApps().a.get().at("").btn.count(9));
}

// With panBtn 2, the plain downward move row created for button 2 is disabled. The same move under
// kCommand (modifier 0x10) is created enabled.
TEST_F(ButtonMonitorTest, ThePanButtonsPlainMoveRowIsCreatedDisabledAndExistingRowsKeepTheirAction) {
  settings::sharedApps().a.modify([](AppMap& m) { m[""].panBtn = 2; });
  down(2);
  move(0, 50);
  up(2);
  EXPECT_FALSE(at("", 2, 0, ActGes::Move, ActDir::Down)->enabled);
  down(2, 0x100 | kCommand);
  move(0, 50, 0x100 | kCommand);
  up(2, 0x100 | kCommand);
  EXPECT_TRUE(at("", 2, 0x10, ActGes::Move, ActDir::Down)->enabled);

  // An existing click row on button 4 keeps its Sleep action when clicked again, though the
  // highlight still moves to it.
  putButton("", 4, 0, ActGes::Click, ActDir::None, fx::action("Sleep"));
  click(4);
  EXPECT_EQ(at("", 4, 0, ActGes::Click)->actionSel, *actions::actionId("Sleep"));
  EXPECT_EQ(highlighted(), (BtnHilited{4, 0, ActGes::Click, ActDir::None}));
}

// With edited empty, the global entry is edited, and the new row also appears in follows but not
// in locked, whose btnLock is set. With edited set to locked, the row goes into locked only.
TEST_F(ButtonMonitorTest, ACapturedGlobalRowReachesUnlockedExceptionsAndAnExceptionEditsOnlyItself) {
  settings::sharedApps().a.modify([](AppMap& m) {
    m["follows"];
    m["locked"].btnLock = true;
  });
  click(2);
  EXPECT_TRUE(at("follows", 2, 0, ActGes::Click));
  EXPECT_FALSE(at("locked", 2, 0, ActGes::Click));
  edited = "locked";
  click(5);
  EXPECT_TRUE(at("locked", 5, 0, ActGes::Click));
  EXPECT_FALSE(at("", 5, 0, ActGes::Click));
  // An entry that is gone captures nothing.
  edited = "gone";
  click(6);
  // A capture for a missing entry must not create that entry either.
  EXPECT_EQ(settings::sharedApps().a.get().count("gone"), 0u);
}

// With cursorHold on, a move after the press warps the cursor back to the press location, even
// though it was moved away to 500,500.
TEST_F(ButtonMonitorTest, HoldingTheCursorPutsItBackWhereThePressWas) {
  settings::sharedOptions().cursorHold = true;
  at_ = {100, 100};
  down(3);
  events::warpCursor({500, 500});
  move(5, 5);
  EXPECT_EQ(events::cursorLocation(), (events::Point{100, 100}));
}

// Inside this test move names the lambda that builds a Pan action with the given enabled flag, not
// the fixture's move method.
TEST_F(ButtonMonitorTest, PanButtonCapture) {
  auto move = [](bool enabled) {
    BindAction b = fx::action("Pan");
    b.enabled = enabled;
    return b;
  };
  settings::sharedApps().a.modify([&](AppMap& m) {
    for (const char* k : {"", "follows", "other", "locked"}) {
      m[k].panBtn = 2;
      m[k].btn[2][0][ActGes::Move][ActDir::Up] = move(false);
      m[k].btn[3][0x10][ActGes::Move][ActDir::Left] = move(true);
    }
    m["other"].panBtn = 5;
    m["locked"].btnLock = true;
  });
  // A highlight on button 32 starts pan-button capture. The test expects a left click, and a
  // release while another button is still held, to leave it running. The last release of the chord
  // 3+4 then sets pan button 4 and drops the highlight.
  settings::sharedBtnHighlighted().h = BtnHilited{32, 0, ActGes::Click, ActDir::None};
  click(0);  // a left click does not end the capture
  down(3);
  down(4);
  up(3);  // another button still held
  EXPECT_EQ(settings::sharedApps().a.get().at("").panBtn, 2u);
  up(4);
  const auto& apps = settings::sharedApps().a.get();
  EXPECT_EQ(apps.at("").panBtn, 4u);
  EXPECT_FALSE(highlighted().btn);

  settings::sharedBtnHighlighted().h = BtnHilited{32, 0, ActGes::Click, ActDir::None};
  // Capturing 3 updates the global entry and follows: the Up row on old pan button 2 becomes
  // enabled, and the Left row on 3 under 0x10 becomes disabled. other, whose panBtn differs, and
  // locked keep theirs, and no click row is made for 3.
  click(3);
  EXPECT_EQ(apps.at("").panBtn, 3u);
  for (const char* k : {"", "follows"}) {
    EXPECT_EQ(apps.at(k).panBtn, 3u) << k;
    EXPECT_TRUE(at(k, 2, 0, ActGes::Move, ActDir::Up)->enabled) << k;
    EXPECT_FALSE(at(k, 3, 0x10, ActGes::Move, ActDir::Left)->enabled) << k;
  }
  EXPECT_EQ(apps.at("other").panBtn, 5u);
  EXPECT_EQ(apps.at("locked").panBtn, 2u);
  EXPECT_TRUE(at("locked", 3, 0x10, ActGes::Move, ActDir::Left)->enabled);
  EXPECT_EQ(bindingCount(), 2u) << "no click row was created";

  // Choosing the current pan button only ends the capture.
  settings::sharedBtnHighlighted().h = BtnHilited{32, 0, ActGes::Click, ActDir::None};
  click(3);
  EXPECT_EQ(apps.at("").panBtn, 3u);
  EXPECT_FALSE(highlighted().btn);
}

// Each case presses its buttons from an empty held set and lists the drag and move tap switches it
// expects, in order. Key-monitor switches are filtered out so only these taps are compared. {1, 0}
// shows the right drag tap going off before the left drag tap goes on.
TEST_F(ButtonMonitorTest, MoveTapsFollowTheHeldButtons) {
  struct Case {
    std::vector<std::int64_t> presses;
    std::vector<Switch> switches;
  };
  const Case cases[] = {
      {{1}, {{EngineTap::rightDragMonitorTap, true}}},
      {{3}, {{EngineTap::moveMonitorTap, true}}},
      {{0, 31}, {{EngineTap::leftDragMonitorTap, true}, {EngineTap::moveMonitorTap, true}}},
      {{0, 3}, {{EngineTap::leftDragMonitorTap, true}}},
      {{1, 0},
       {{EngineTap::rightDragMonitorTap, true}, {EngineTap::rightDragMonitorTap, false}, {EngineTap::leftDragMonitorTap, true}}},
      {{1, 3}, {{EngineTap::rightDragMonitorTap, true}}},
      {{31, 1}, {{EngineTap::moveMonitorTap, true}, {EngineTap::rightDragMonitorTap, true}}},
      {{4, 0},
       {{EngineTap::moveMonitorTap, true}, {EngineTap::moveMonitorTap, false}, {EngineTap::leftDragMonitorTap, true}}},
      {{4, 5}, {{EngineTap::moveMonitorTap, true}}},
  };
  for (const auto& c : cases) {
    clearHeldButtons();
    tapSwitches.clear();
    for (auto b : c.presses) down(b);
    std::vector<Switch> onlyMoves;
    for (auto& s : tapSwitches)
      if (s.first != EngineTap::keyMonitorTap) onlyMoves.push_back(s);
    EXPECT_EQ(onlyMoves, c.switches) << c.presses[0] << (c.presses.size() > 1 ? "+" + std::to_string(c.presses[1]) : "");
  }
}

// Stop and start are each called twice, but each expected list holds only one pass, so the second
// call switches nothing. Stopping turns the monitor taps off before the right, other-button and
// key taps go back on. Starting turns those taps off before the monitor's button taps go on.
TEST_F(ButtonMonitorTest, StartAndStopSwitchTheTapsOnceAndInOrder) {
  stopButtonMonitor();
  stopButtonMonitor();
  EXPECT_EQ(tapSwitches, (std::vector<Switch>{{EngineTap::leftDragMonitorTap, false},
                                              {EngineTap::rightBtnMonitorTap, false},
                                              {EngineTap::rightDragMonitorTap, false},
                                              {EngineTap::otherBtnMonitorTap, false},
                                              {EngineTap::moveMonitorTap, false},
                                              {EngineTap::rightTap, true},
                                              {EngineTap::otherBtnTap, true},
                                              {EngineTap::keyTap, true}}));
  tapSwitches.clear();
  startButtonMonitor();
  startButtonMonitor();
  EXPECT_EQ(tapSwitches, (std::vector<Switch>{{EngineTap::keyTap, false},
                                              {EngineTap::rightTap, false},
                                              {EngineTap::rightDragTap, false},
                                              {EngineTap::otherBtnTap, false},
                                              {EngineTap::otherDragTap, false},
                                              {EngineTap::rightBtnMonitorTap, true},
                                              {EngineTap::otherBtnMonitorTap, true}}));
}

// keyTapOn yields the last switch recorded for the key tap, or nothing when it was never switched.
TEST_F(ButtonMonitorTest, SwitchingBetweenTheButtonAndKeysTabs) {
  auto keyTapOn = [this] {
    std::optional<bool> on;
    for (auto& s : tapSwitches)
      if (s.first == EngineTap::keyTap) on = s.second;
    return on;
  };
  // Buttons to Keys: the Keys tab appears, then the Buttons tab goes; the key tap stays off.
  startKeyMonitor();
  stopButtonMonitor();
  EXPECT_EQ(keyTapOn(), false);
  // Keys to Buttons with the Keys tab going last: the key tap is on again.
  tapSwitches.clear();
  startButtonMonitor();
  stopKeyMonitor();
  EXPECT_EQ(keyTapOn(), true);
  stopButtonMonitor();
}

// Stopping while button 3 is held drops the highlight, turns off the key monitor tap and empties
// the held set. After a restart, 3's pending long press never fires, while a fresh press of 4
// does.
TEST_F(ButtonMonitorTest, StoppingDropsTheHighlightAndPendingLongPresses) {
  down(3);
  click(2);
  ASSERT_TRUE(highlighted().btn);
  stopButtonMonitor();
  EXPECT_FALSE(highlighted().btn);
  EXPECT_FALSE(keyMonitorTapOn());
  EXPECT_TRUE(heldButtons().empty());
  startButtonMonitor();
  down(4);
  loop().advance(1.0);
  EXPECT_FALSE(at("", 3, 0, ActGes::LongPress));
  EXPECT_TRUE(at("", 4, 0, ActGes::LongPress));
}

}  // namespace
}  // namespace nv::engine::test
