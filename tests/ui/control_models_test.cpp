// The behaviour of the settings window's controls, without a display: sliders, toggle, modifier
// menu, confirm-delete, wheel scroller, field registry, frame path, tab host, pan button, icon
// strip, colours and the small helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vocabulary/vocabulary_tables.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "ui/control_models.h"
#include "ui/localization_helpers.h"

namespace nv::ui {
namespace {

// ---- gain conversions ----

TEST(GainConversions, IndexRoundsToEvenAndClampsValueIsAPowerOfTen) {
  // Each case gives a gain, the index bounds and the expected index. The cases fit
  // round-half-to-even of 10·log10(v), clamped to [low, high]. So 1.23 gives 0.899 and then 1, 0.5
  // gives -3.01 and then -3, and 10^0.25 and 10^0.35 give 2.5 and 3.5, which round to 2 and 4.
  // Zero and negative gains land on low.
  struct Case {
    double v;
    std::int64_t low, high, idx;
  };
  const Case cases[] = {
      {1.0, -10, 10, 0},   {10.0, -10, 10, 10}, {0.1, -10, 10, -10}, {0.5, -10, 10, -3},
      {1.23, -10, 10, 1},  {100.0, -10, 10, 10}, {0.0, -10, 10, -10}, {-2.0, -10, 10, -10},
      {std::pow(10.0, 0.25), -10, 10, 2} /* 2.5 ties to even */, {std::pow(10.0, 0.35), -10, 10, 4} /* 3.5 */,
  };
  for (const auto& c : cases) EXPECT_EQ(gainIndex(c.v, 10, c.low, c.high), c.idx) << c.v;
  // gainValue is the inverse, 10^(i/10): index -2 gives 10^-0.2, about 0.630957.
  EXPECT_DOUBLE_EQ(gainValue(0, 10), 1.0);
  EXPECT_DOUBLE_EQ(gainValue(10, 10), 10.0);
  EXPECT_NEAR(gainValue(-2, 10), 0.630957, 1e-6);
  // A gain below 1 is shown as "1 / " and its reciprocal to one decimal, so 0.5 gives 2.0 and
  // 0.631 gives 1.6. Zero gives an infinite reciprocal.
  EXPECT_EQ(gainLabel(2.0), "2.0");
  EXPECT_EQ(gainLabel(0.5), "1 / 2.0");
  EXPECT_EQ(gainLabel(gainValue(-2, 10)), "1 / 1.6");
  EXPECT_EQ(gainLabel(0.0), "1 / inf");
}

// ---- sliders ----

// A slider over a value the test owns, recording writes and callbacks in order.
struct SliderRig : test::HomeTest {
  // These fields stand for the stored setting. The config's getters and setters read and write
  // them, so a test can change a value behind the slider's back and check what the slider wrote.
  double gain = 1.0;
  std::int64_t value = 0;
  std::vector<std::int64_t> array;
  // Backs the config's enabled callback; setting it false disables the slider.
  bool en = true;
  // Gain writes log a bare "write". Integer writes carry the value, so a rewrite of the same
  // number is still visible.
  std::vector<std::string> log;

  // The defaults of 0, 1 and 1 are used by the Pressure, Engage, Range and Array tests, which
  // still reach values above 1, so those kinds take their span from elsewhere.
  SliderConfig config(SliderKind kind, std::int64_t low = 0, std::int64_t high = 1, std::int64_t step = 1) {
    SliderConfig c;
    c.kind = kind;
    c.low = low;
    c.high = high;
    c.step = step;
    c.gain = {[this] { return gain; }, [this](double v) { gain = v; log.push_back("write"); }};
    c.value = {[this] { return value; }, [this](std::int64_t v) { value = v; log.push_back("write " + std::to_string(v)); }};
    // The array is only read. An Array slider keeps its position in value and uses the array for
    // labels and count.
    c.array = {[this] { return array; }, [](std::vector<std::int64_t>) {}};
    c.en = [this] { return en; };
    c.update = [this] { log.push_back("update"); };
    c.rtUpdate = [this] { log.push_back("rtUpdate"); };
    c.haptic = [this] { log.push_back("tick"); };
    return c;
  }
  // Hands back the log and empties it, so each check sees only what happened since the last take.
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

using L = std::vector<std::string>;

class GainSliderTest : public SliderRig {};

// A bar 200 wide over 20 steps gives 10 points per step, and index i has its edge at x = 100 +
// 10·i. A click moves one step toward the pointer. From 10, x=199 lies below the top edge at 200,
// so it steps down. From -10, x=1 lies above the edge at 0, so it steps up.
TEST_F(GainSliderTest, AClickStepsTowardThePointerAndUpdateComesBeforeTheTick) {
  // -10...10, W 200: step width 10; index 0 has its edge at x = 100.
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  struct Case {
    std::int64_t startIdx;
    double x;
    std::int64_t idx;
  };
  const Case cases[] = {{0, 150, 1}, {0, 50, -1}, {0, 100, -1} /* on the edge: down */, {10, 199, 9}, {-10, 1, -9}};
  for (const auto& c : cases) {
    // Setting the gain and syncing moves the slider to that index. The take then drops the tick
    // this causes.
    gain = gainValue(c.startIdx, 10);
    s.sync();
    take();
    // Press and release with zero travel is a click.
    s.dragChanged(0, c.x, 200);
    s.dragEnded(0, c.x, 200);
    EXPECT_EQ(s.index(), c.idx) << c.startIdx << " at " << c.x;
    EXPECT_DOUBLE_EQ(gain, gainValue(c.idx, 10));
    s.sync();  // the view update after the click
    // The release writes and calls update. The tick and rtUpdate only come from the next sync that
    // sees the changed value.
    EXPECT_EQ(take(), (L{"write", "update", "tick", "rtUpdate"}));
  }
}

TEST_F(GainSliderTest, ADragMovesByWholeStepsFromThePressAndEndsWithOneUpdate) {
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  // The arguments are translation from the press, pointer x and bar width.
  s.dragChanged(0, 40, 200);
  EXPECT_EQ(take(), L{}) << "a press that has not travelled a step writes nothing";
  // A translation of 25 at 10 points per step gives index 2.
  s.dragChanged(25, 65, 200);  // 2.5 steps
  EXPECT_EQ(s.index(), 2);
  EXPECT_TRUE(s.isDraging());
  s.sync();
  // A translation of 27 still gives index 2. The value is written again, but the next sync finds
  // no change, so there is no second tick.
  s.dragChanged(27, 67, 200);
  s.sync();
  EXPECT_EQ(take(), (L{"write", "tick", "rtUpdate", "write"})) << "written on every acted-on event, ticked once per change";
  // Returning to the press point writes index 0 during the drag.
  s.dragChanged(0, 40, 200);  // back to the press point
  EXPECT_EQ(s.index(), 0);
  EXPECT_TRUE(s.isDraging()) << "moved stays moved";
  // Because the slider has moved, the release applies no click step, only the final update.
  s.dragEnded(0, 40, 200);
  EXPECT_EQ(s.index(), 0) << "no click step after a drag";
  s.sync();
  EXPECT_EQ(take(), (L{"write", "update", "tick", "rtUpdate"}));
}

// Starting at the top, a translation of 30 would give 13 but clamps to 10. The index never differs
// from the start, so the drag flag is never set.
TEST_F(GainSliderTest, PushingAgainstTheTopNeverLeavesIdleAndTheReleaseDecides) {
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  gain = 10.0;
  s.sync();
  take();
  s.dragChanged(0, 190, 200);
  s.dragChanged(30, 220, 200);
  EXPECT_FALSE(s.isDraging()) << "clamped at high: the index never differs";
  // A travel of 30 exceeds one step, so this is not a click. The same gain is rewritten and update
  // is called, with no tick.
  s.dragEnded(30, 220, 200);
  EXPECT_EQ(s.index(), 10) << "a travel longer than a step makes no click";
  EXPECT_EQ(take(), (L{"write", "update"}));
  s.dragChanged(0, 190, 200);
  // A travel of 5 is under a step, so this counts as a click. x=195 lies below the top index's
  // edge at 200, so the index drops to 9.
  s.dragEnded(5, 195, 200);
  EXPECT_EQ(s.index(), 9) << "a short travel clicks: the edge is the right end";
}

// An outside gain of 1.23 lands on index 1. The label is formatted from the gain itself, not from
// gainValue(1).
TEST_F(GainSliderTest, AGainSetFromOutsideTicksOnceWithoutUpdate) {
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  gain = 1.23;
  s.sync();
  EXPECT_EQ(s.index(), 1);
  EXPECT_EQ(s.label(), "1.2");
  // The fill is (index - low)/(high - low) of the width: 11/20 × 200 = 110.
  EXPECT_DOUBLE_EQ(s.fillWidth(200), 110);
  // Only the first sync sees a change. An outside change ticks and calls rtUpdate, but never
  // update.
  s.sync();
  EXPECT_EQ(take(), (L{"tick", "rtUpdate"}));
  gain = 0.5;
  s.sync();
  EXPECT_EQ(s.index(), -3);
  EXPECT_EQ(s.label(), "1 / 2.0");
  take();
  // From -3, a translation of 11 is 1.1 steps, giving -2. The gain written is then gainValue(-2) ≈
  // 0.631.
  s.dragChanged(0, 10, 200);
  s.dragChanged(11, 21, 200);
  EXPECT_NEAR(gain, 0.631, 0.001);
  EXPECT_EQ(s.label(), "1 / 1.6");
}

// At the top, increment writes the same gain, so no tick follows. Its update is queued for the
// next loop turn.
TEST_F(GainSliderTest, AccessibilityStepsAndADisabledSliderTakesNoInput) {
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  gain = 10.0;
  s.sync();
  take();
  s.accessibilityIncrement();
  s.sync();
  EXPECT_EQ(take(), L{"write"}) << "same gain at high: no tick, update on the next turn";
  loop().runUntilIdle();
  EXPECT_EQ(take(), L{"update"});
  // The accessibility value is the gain printed with six decimals.
  EXPECT_EQ(s.accessibilityValue(), "10.000000");
  // With the slider disabled, accessibility steps, press and release are all ignored, and nothing
  // is queued either.
  en = false;
  s.accessibilityDecrement();
  s.dragChanged(0, 10, 200);
  s.dragEnded(0, 10, 200);
  loop().runUntilIdle();
  EXPECT_EQ(take(), L{});
  EXPECT_DOUBLE_EQ(gain, 10.0);
}

// With zero width no step width exists. Nothing moves, and the fill is 0 rather than a division by
// zero.
TEST_F(GainSliderTest, ABarWithoutWidthComputesNoStep) {
  SliderModel s(config(SliderKind::Gain, -10, 10, 10));
  s.dragChanged(0, 0, 0);
  s.dragChanged(30, 30, 0);
  s.dragEnded(30, 30, 0);
  EXPECT_EQ(s.index(), 0);
  EXPECT_DOUBLE_EQ(s.fillWidth(0), 0);
}

class IntSliderTest : public SliderRig {};

// 100/5 gives 20 intervals over 200 points, so 10 points per interval. Values snap to the start
// plus whole intervals (3, 8, 13), not to multiples of 5. A translation of 1000 clamps to 100, and
// -11 gives -2, which clamps to 0.
TEST_F(IntSliderTest, DragsSnapToTheIntervalRelativeToTheStart) {
  struct Case {
    double tx;
    std::int64_t expected;
  };
  // low 0, high 100, interval 5, W 200, start 3.
  const Case cases[] = {{9, 3}, {11, 8}, {21, 13}, {1000, 100}, {-11, 0}};
  for (const auto& c : cases) {
    value = 3;
    // A fresh slider per case, so each drag starts from 3.
    SliderModel s(config(SliderKind::Int, 0, 100, 5));
    s.dragChanged(0, 50, 200);
    s.dragChanged(c.tx, 50 + c.tx, 200);
    EXPECT_EQ(value, c.expected) << c.tx;
    s.dragEnded(c.tx, 50 + c.tx, 200);
  }
  value = 50;
  SliderModel s(config(SliderKind::Int, 0, 100, 5));
  // A travel of 9 is under one step, so this is a click. x=159 is right of 50's position at 100,
  // so the value goes up one interval to 55.
  s.dragChanged(0, 150, 200);
  s.dragEnded(9, 159, 200);  // shorter than the 10-point step: a click
  EXPECT_EQ(value, 55);
  // x=20 is left of 55's position at 110, so the value steps down to 50.
  s.dragChanged(0, 20, 200);
  s.dragEnded(0, 20, 200);
  EXPECT_EQ(value, 50);
  EXPECT_EQ(s.label(), "50");
}

// At the top, increment still writes 100 and queues update. Decrement then moves down one interval
// at once.
TEST_F(IntSliderTest, AccessibilityAtTheTopRewritesAndStillUpdates) {
  value = 100;
  SliderModel s(config(SliderKind::Int, 0, 100, 5));
  s.accessibilityIncrement();
  s.sync();
  loop().runUntilIdle();
  EXPECT_EQ(take(), (L{"write 100", "update"}));
  s.accessibilityDecrement();
  EXPECT_EQ(value, 95);
  EXPECT_EQ(s.accessibilityValue(), "95");
}

class OtherSliderTest : public SliderRig {};

TEST_F(OtherSliderTest, PressureEngageRangeAndArrayPositionsLabelsAndClamps) {
  {
    value = 0;
    SliderModel s(config(SliderKind::Pressure));
    // The results fit a 0...3 span over 300 points, 100 per step. A translation of 101 gives 1,
    // and 900 clamps to 3, where increment also stays.
    s.dragChanged(0, 10, 300);
    s.dragChanged(101, 111, 300);
    EXPECT_EQ(value, 1);
    s.dragChanged(900, 910, 300);
    EXPECT_EQ(value, 3);
    s.dragEnded(900, 910, 300);
    s.accessibilityIncrement();
    EXPECT_EQ(value, 3);
    EXPECT_EQ(s.label(), "3");
  }
  {
    SliderModel s(config(SliderKind::Engage));
    struct Case {
      std::int64_t v;
      std::string label;
      double fill;
    };
    // The cases fit a span from 4 to 50, with the label equal to the value less 4. So 49 shows
    // "45" and fills 45/46 × 460 = 450. The top shows the localised label instead of a number.
    for (const Case& c : {Case{50, "", 460}, Case{4, "0", 0}, Case{49, "45", 450}}) {
      value = c.v;
      if (c.v != 50) EXPECT_EQ(s.label(), c.label);
      else EXPECT_EQ(s.label(), localized("Slider label always Engage"));
      EXPECT_DOUBLE_EQ(s.fillWidth(460), c.fill);
    }
    // A value below the span draws as an outline only, and the press itself moves it up to 4.
    value = 0;
    EXPECT_TRUE(s.outlineOnly());
    s.dragChanged(0, 10, 460);
    EXPECT_EQ(value, 4) << "the press brings it into range";
    EXPECT_TRUE(s.isDraging());
    // The step count is measured from the value before the press, 0, at 460/46 = 10 points per
    // step. So 45 stays clamped at 4, while 50 gives exactly 5.
    s.dragChanged(45, 55, 460);  // 4.5 steps from 0: still clamped to 4
    EXPECT_EQ(value, 4);
    s.dragChanged(50, 60, 460);
    EXPECT_EQ(value, 5);
    s.dragEnded(50, 60, 460);
    EXPECT_EQ(s.accessibilityValue(), "5");
  }
  {
    value = 2;
    auto c = config(SliderKind::Range);
    // The entries read as start, step and end. 400 to 1600 by 100 gives 13 positions, and value 2
    // shows 400 + 2·100 = 600.
    c.range = {400, 100, 1600};
    SliderModel s(c);
    EXPECT_EQ(s.positions(), 13);
    EXPECT_EQ(s.label(), "600");
    EXPECT_EQ(s.accessibilityValue(), "2");
    EXPECT_DOUBLE_EQ(s.platformValue(), 600);
    // The platform value is the shown number and is mapped back to a position. 650 leaves position
    // 2, and 1000 gives (1000-400)/100 = 6.
    s.setPlatformValue(650);
    EXPECT_EQ(value, 2);
    s.setPlatformValue(1000);
    EXPECT_EQ(value, 6);
  }
  // One element, no elements or a zero step makes a Range slider inert. Whatever construction
  // queued is drained and dropped before the checks.
  for (std::vector<std::int64_t> r : {std::vector<std::int64_t>{800}, std::vector<std::int64_t>{}, std::vector<std::int64_t>{400, 0, 800}}) {
    auto c = config(SliderKind::Range);
    c.range = r;
    value = 0;
    SliderModel s(c);
    loop().runUntilIdle();
    take();
    EXPECT_TRUE(s.inert()) << r.size();
    s.dragChanged(0, 10, 100);
    s.dragEnded(50, 60, 100);
    s.accessibilityIncrement();
    loop().runUntilIdle();
    EXPECT_EQ(take(), L{}) << "inert: no writes, no callbacks (" << r.size() << ")";
  }
  {
    // value indexes the array and the label is the element there. There is no accessibility value.
    array = {1000, 2000, 4000};
    value = 1;
    SliderModel s(config(SliderKind::Array));
    EXPECT_EQ(s.label(), "2000");
    EXPECT_FALSE(s.accessibilityValue());
    // A release with zero translation is a click. x=90 is right of index 1's position, so the
    // index steps to 2.
    s.dragChanged(0, 10, 100);
    s.dragEnded(0, 90, 100);
    EXPECT_EQ(value, 2);
    // Inertness follows the current array, so shrinking it to one element disables the slider.
    array = {1000};
    EXPECT_TRUE(s.inert());
  }
}

// A change made outside after construction ticks once on the first sync, and the second sync adds
// nothing.
TEST_F(OtherSliderTest, ACreatorsChangeTicksOnceWithoutUpdate) {
  value = 1;
  SliderModel s(config(SliderKind::Pressure));
  value = 2;
  s.sync();
  s.sync();
  EXPECT_EQ(take(), (L{"tick", "rtUpdate"}));
}

// ---- toggle ----

class ToggleTest : public test::HomeTest {};

// The callback gets the new value and whether a click caused it. The expected list holds the
// click, the load from file and the later outside change, but nothing for the refused click.
TEST_F(ToggleTest, ClicksAreToldApartFromChangesMadeElsewhere) {
  bool v = false;
  bool refuse = false;
  std::vector<std::pair<bool, bool>> told;
  ToggleModel t({[&] { return v; }, [&](bool n) { if (!refuse) v = n; }},
                [&](bool value, bool byClick) { told.emplace_back(value, byClick); });
  t.sync();
  EXPECT_TRUE(told.empty()) << "showing reports nothing";
  t.clickToggle();
  EXPECT_TRUE(v);
  t.sync();
  v = false;  // loaded from a file
  t.sync();
  // The setter ignores the write, so the next sync sees no change and clears the click flag. The
  // later outside change is therefore reported as not by click.
  refuse = true;  // the click's write changes nothing
  t.clickToggle();
  t.sync();
  EXPECT_FALSE(t.byClick()) << "cleared: the click changed nothing";
  refuse = false;
  v = true;  // then another control changes it
  t.sync();
  EXPECT_EQ(told, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {true, false}}));
}

// ---- modifier menu ----

TEST(ModifierMenu, NoneAndNoModAreLocalisedTheKeysAreNot) {
  // Only "None" and "No Mod" are looked up in the current language. Key names, symbol strings and
  // the empty name pass through unchanged.
  struct Case {
    const char* language;
    const char* name;
    const char* title;
  } cases[] = {
      {"en", "None", "None"},  {"de", "None", "Keine"}, {"de", "Shift", "Shift"},
      {"de", "⇧⌘", "⇧⌘"},      {"de", "", ""},          {"de", "No Mod", "Ohne"},
      {"en", "No Mod", "No Mod"},
  };
  for (const auto& c : cases) {
    platform::bundle::setLanguage(c.language);
    EXPECT_EQ(modifierTitle(c.name), c.title) << c.language << " " << c.name;
  }
  // Restores the default language for later tests.
  platform::bundle::setLanguage("");
}

TEST(ModifierMenu, EntriesInMaskOrderAndTheShownNameByMask) {
  // Copies a name table into the list type the menu helpers take.
  auto list = [](const actions::NameTable<std::uint64_t>& t) { return ModifierList(t.begin(), t.end()); };
  EXPECT_EQ(modifierMenuOrder(list(actions::modMasks())),
            (std::vector<std::string>{"None", "Shift", "Ctrl", "Option", "Cmd", "Fn"}));
  EXPECT_EQ(modifierMenuOrder(list(actions::cursorModMasks())).back(), "No Mod");
  auto mods = list(actions::modMasks());
  EXPECT_EQ(modifierNameFor(mods, 0x80000), "Option");
  // A mask combining two entries matches none of them, so no entry is shown.
  EXPECT_EQ(modifierNameFor(mods, 0x60000), "") << "two modifiers: no entry";
  std::uint64_t mod = 0x100000;
  int calls = 0;
  std::uint64_t told = 0;
  Binding<std::uint64_t> b{[&] { return mod; }, [&](std::uint64_t v) { mod = v; }};
  // Choosing the entry already shown still writes and calls the callback.
  selectModifier(mods, "Cmd", b, [&](std::uint64_t v) { ++calls; told = v; });
  EXPECT_EQ(calls, 1) << "choosing the shown entry still writes and tells";
  selectModifier(mods, "Shift", b, [&](std::uint64_t v) { ++calls; told = v; });
  EXPECT_EQ(mod, 0x20000u);
  EXPECT_EQ(told, 0x20000u);
}

// ---- confirm-delete ----

class ConfirmDeleteTest : public test::HomeTest {};

// The first click arms at 0 s and schedules a reset 5 s later. The confirming click at 1 s deletes
// but does not cancel that reset. Any pending reset disarms whatever arming is current.
TEST_F(ConfirmDeleteTest, PhasesOnTheVirtualClockIncludingTheStaleReset) {
  int deleted = 0;
  ConfirmDeleteModel m([&] { ++deleted; });
  m.click();
  EXPECT_EQ(m.phase(), 1);
  loop().advance(1);
  m.click();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(m.phase(), 0);
  loop().advance(1);
  m.click();  // armed again at 2 s
  loop().advance(2.9);
  EXPECT_EQ(m.phase(), 1);
  loop().advance(0.2);  // the first arming's reset at 5 s
  EXPECT_EQ(m.phase(), 0) << "the earlier reset ends the later arming";
  EXPECT_EQ(deleted, 1);

  // Armed at 5.1 s with nothing else happening, the model disarms after 5 s without deleting.
  m.click();
  loop().advance(5.0);
  EXPECT_EQ(m.phase(), 0) << "five seconds disarm";
  EXPECT_EQ(deleted, 1);

  m.click();
  m.hover(false);
  m.leftDownChanged(false);
  EXPECT_EQ(m.phase(), 1) << "a release changes nothing";
  m.hover(true);
  m.leftDownChanged(true);
  EXPECT_EQ(m.phase(), 1) << "a press over the control changes nothing";
  // Only a press while not hovering disarms, and only once the loop turn ends.
  m.hover(false);
  m.leftDownChanged(true);
  loop().runUntilIdle();
  EXPECT_EQ(m.phase(), 0) << "a press elsewhere disarms";
  EXPECT_NEAR(m.nextBling(), 0.1, 1e-12);
  EXPECT_NEAR(m.nextBling(), 1.0, 1e-12);
}

// A press that reaches the control confirms, whatever hover said: the pointer clicked as it
// arrived (no enter yet), or a leave came while it stayed (a hint window over it).
TEST_F(ConfirmDeleteTest, APressThatReachesTheControlConfirmsWithoutAnEnter) {
  // The disarm from a press is deferred to the end of the turn, so a click arriving in the same
  // turn still finds the model armed and deletes.
  int deleted = 0;
  ConfirmDeleteModel m([&] { ++deleted; });
  m.click();
  m.hover(false);
  // The left-down state changes first, then the control gets the press, in one turn.
  m.leftDownChanged(true);
  m.click();
  loop().runUntilIdle();
  EXPECT_EQ(deleted, 1) << "the second click deletes";
  EXPECT_EQ(m.phase(), 0);

  // Armed again, the pointer gone, then a press that goes elsewhere: disarmed once the turn is
  // over.
  m.click();
  m.hover(false);
  m.leftDownChanged(true);
  // Right after the press the model is still armed. The disarm lands only once the loop drains.
  EXPECT_EQ(m.phase(), 1);
  loop().runUntilIdle();
  EXPECT_EQ(m.phase(), 0);
  EXPECT_EQ(deleted, 1);
}

// The confirming click's deletion may take the control with it (its row deleted at once): the
// model touches nothing of itself afterwards.
TEST_F(ConfirmDeleteTest, TheDeletionMayDeleteTheControlItself) {
  // The second constructor argument counts look changes. The delete callback destroys the model
  // from inside its own click.
  ConfirmDeleteModel* m = nullptr;
  int changes = 0, deleted = 0;
  m = new ConfirmDeleteModel(
      [&] {
        ++deleted;
        delete m;
        m = nullptr;
      },
      [&] { ++changes; });
  m->click();
  m->click();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(changes, 2) << "the disarmed look was drawn before the deletion";
  loop().advance(5.0);  // the arming's reset finds no model
}

// ---- wheel scroller ----

class WheelScrollerTest : public test::HomeTest {};

TEST_F(WheelScrollerTest, ClampsToWholeCellsAndSnapsAfterTheWheelRests) {
  // The arguments are content width, view width and cell count. Cells are 168/4 = 42 wide, and the
  // overflow of 68 is cut to whole cells, giving 42.
  EXPECT_DOUBLE_EQ(WheelScrollerModel::limit(168, 100, 4), 42);
  WheelScrollerModel m(4);
  std::vector<double> snaps;
  auto snap = [&](double x) { snaps.push_back(x); };
  // The arguments are current offset, horizontal delta, vertical delta, content, view and snap
  // callback. A large vertical delta clamps to 42 one way and to 0 the other.
  EXPECT_DOUBLE_EQ(m.wheel(0, 0, -1000, 168, 100, snap), 42);
  EXPECT_DOUBLE_EQ(m.wheel(42, 0, 1000, 168, 100, snap), 0);
  // A delta of -10 moves the offset to 5, within the clamp.
  EXPECT_DOUBLE_EQ(m.wheel(0, 0, -10, 168, 100, snap), 5);
  // A snap comes only after a 0.5 s rest following the last wheel event. It then goes to the
  // nearest whole cell.
  loop().advance(0.49);
  EXPECT_TRUE(snaps.empty()) << "each event restarts the pause";
  loop().advance(0.02);
  EXPECT_EQ(snaps, std::vector<double>{0}) << "5 / 42 rounds to 0";
  // A non-zero horizontal delta returns the current offset unchanged.
  EXPECT_DOUBLE_EQ(m.wheel(10, 3, -10, 168, 100, snap), 10) << "a swipe with a horizontal part does not move";
  EXPECT_DOUBLE_EQ(m.wheel(0, 0, -100, 80, 100, snap), 0) << "a row narrower than the view stays at 0";
  loop().advance(1);
  EXPECT_EQ(snaps.size(), 2u);
  // With zero cells the scroller does not remap the wheel.
  WheelScrollerModel none(0);
  EXPECT_FALSE(none.remaps());
}

// ---- field registry and trimming ----

struct FakeField : FocusableField {
  // window controls what hasWindow reports, and focused counts focus requests.
  bool window = true;
  int focused = 0;
  bool hasWindow() const override { return window; }
  void focusAndSelectAll() override { ++focused; }
};

TEST(FieldRegistryTest, TheLaterFieldWinsAndRemovalOrNoWindowMakesFocusDoNothing) {
  FieldRegistry r;
  auto a = std::make_shared<FakeField>(), b = std::make_shared<FakeField>();
  r.add("url", a);
  // Adding under an existing key replaces the earlier field.
  r.add("url", b);
  r.focus("url");
  EXPECT_EQ(a->focused, 0);
  EXPECT_EQ(b->focused, 1);
  // A field without a window is skipped, so the count stays at 1.
  b->window = false;
  r.focus("url");
  EXPECT_EQ(b->focused, 1);
  // After removal, focusing a missing or unknown key does nothing, and lookup returns null.
  r.remove("url");
  r.focus("url");
  r.focus("unknown");
  EXPECT_EQ(r.field("url"), nullptr);
}

// Line-break characters, \r included, are removed anywhere, joining the text on both sides. Then
// outer spaces and tabs are cut; inner spaces stay.
TEST(TrimmedText, LineBreaksGoAndBlanksAreCut) {
  EXPECT_EQ(trimmedCommandText("  word \t"), "word");
  EXPECT_EQ(trimmedCommandText("one\ntwo"), "onetwo");
  EXPECT_EQ(trimmedCommandText("\n a b \r\n"), "a b");
  EXPECT_EQ(trimmedCommandText(""), "");
}

// ---- colours ----

TEST(BlendColors, FractionsAndColoursOutsideSrgb) {
  // The arguments are target, base and fraction. The result is a linear mix from base toward
  // target: 0 gives base and 1 gives target.
  Rgba base{0.2, 0.4, 0.6, 1}, target{1, 1, 1, 1};
  EXPECT_EQ(blendColors(target, base, 0), base);
  EXPECT_EQ(blendColors(target, base, 1), target);
  // r = 0.2 + 0.5·(1 - 0.2) = 0.6, and b = 0.6 + 0.5·0.4 = 0.8.
  auto half = blendColors(target, base, 0.5);
  EXPECT_DOUBLE_EQ(half.r, 0.6);
  EXPECT_DOUBLE_EQ(half.b, 0.8);
  // A component above 1 makes the blend return the base unchanged.
  EXPECT_EQ(blendColors(Rgba{1.5, 0, 0, 1}, base, 0.5), base) << "an extended-range colour is not sRGB";
  // A NaN in the base also returns the base, so g stays 0 instead of 0.5.
  EXPECT_EQ(blendColors(target, Rgba{NAN, 0, 0, 1}, 0.5).g, 0);
}

// ---- frame path ----

TEST(GapFrame, CornerLengthGapEndsAndTheTwelveCurves) {
  // A low height caps the corner length at half the height, so 40 gives 20.
  EXPECT_NEAR(gapCornerLength(100, 40, 16), 20, 1e-3) << "half the height";
  EXPECT_NEAR(gapCornerLength(300, 200, 16), 24.45864, 1e-5);
  // The gap starts at 50 on the top edge and is 80 wide. The path has 18 segments, 12 of them
  // curves, and does not close over the gap.
  auto p = gapRoundedRectPath(300, 200, 16, 50, 80);
  ASSERT_EQ(p.size(), 18u);
  int curves = 0;
  for (auto& s : p) curves += s.kind == PathSegment::Curve;
  EXPECT_EQ(curves, 12);
  EXPECT_EQ(p.front().kind, PathSegment::Move);
  // The path starts at the gap's right end, 50 + 80 = 130, and ends at its left end, 50.
  EXPECT_DOUBLE_EQ(p.front().x, 130);
  EXPECT_DOUBLE_EQ(p.back().x, 50);
  // The top-right corner's first curve ends 0.381 corner lengths and has its first control point
  // 0.7 corner lengths before the right edge.
  EXPECT_NEAR(p[2].x, 300 - 0.381 * 24.45864, 1e-6) << "first curve of the top-right corner";
  EXPECT_NEAR(p[2].c1x, 300 - 0.7 * 24.45864, 1e-6);
  struct Case {
    double start, width, s, e;
  };
  const double c = gapCornerLength(300, 200, 16);
  // Gap ends are kept between the corners. Start 0 shifts to c, start 400 collapses both ends to
  // 300 - c, and width 0 puts both ends at the start.
  for (const Case& k : {Case{0, 80, c, c + 80}, Case{400, 50, 300 - c, 300 - c}, Case{60, 0, 60, 60}}) {
    auto q = gapRoundedRectPath(300, 200, 16, k.start, k.width);
    EXPECT_NEAR(q.back().x, k.s, 1e-9) << k.start;
    EXPECT_NEAR(q.front().x, k.e, 1e-9) << k.start;
  }
  // The outline extends 10 to each side of the 340 width (-10 and 360).
  auto g = outterFrameGeometry(340, 120, 2, {20, 0, 60, 14}, 10, 10);
  EXPECT_EQ(g.outline, (FrameRect{-10, 8, 360, 122}));
  // The gap start is measured from the outline's left edge: label x 20 - (-10) = 30. The gap is as
  // wide as the label, 60.
  EXPECT_DOUBLE_EQ(g.gapStart, 30);
  EXPECT_DOUBLE_EQ(g.gapWidth, 60);
}

// ---- tab host ----

class TabHostModelTest : public test::HomeTest {};

TEST_F(TabHostModelTest, SelectionWidthsRadiiAndTheSpring) {
  // An index outside the tabs, including negative and INT64_MAX, falls back to tab 0.
  EXPECT_EQ(shownTab(3), 3);
  EXPECT_EQ(shownTab(6), 0);
  EXPECT_EQ(shownTab(-1), 0);
  EXPECT_EQ(shownTab(INT64_MAX), 0);
  double total = 0;
  // Each tab's width plus 8 points of spacing sums to 376.
  for (int i = 0; i < kTabCount; ++i) total += tabButtonWidth(i, 2) + 8;
  EXPECT_NEAR(total, 376, 1e-9);
  // In these cases only the first tab's top-left and the last tab's top-right take a larger
  // radius, and only for a second argument of 13 or 15. At 12 all corners stay 8.
  EXPECT_EQ(tabHighlightRadii(0, 13), (CornerRadii{15, 8, 8, 8}));
  EXPECT_EQ(tabHighlightRadii(5, 15), (CornerRadii{8, 15, 8, 8}));
  EXPECT_EQ(tabHighlightRadii(2, 15), (CornerRadii{8, 8, 8, 8}));
  EXPECT_EQ(tabHighlightRadii(0, 12), (CornerRadii{8, 8, 8, 8}));

  int applied = 0;
  // The callback runs on each frame change. setImmediately jumps there, while animateTo moves on
  // loop time.
  SpringRect r([&](const FrameRect&) { ++applied; });
  r.setImmediately({4, 6, 70, 50});
  EXPECT_EQ(r.value(), (FrameRect{4, 6, 70, 50}));
  // Midway after 0.05 s, settled exactly by 1.05 s, with more than three frames applied.
  r.animateTo({130, 6, 70, 50});
  loop().advance(0.05);
  EXPECT_GT(r.value().x, 4);
  EXPECT_LT(r.value().x, 130);
  loop().advance(1.0);
  EXPECT_EQ(r.value(), (FrameRect{130, 6, 70, 50}));
  EXPECT_FALSE(r.animating());
  EXPECT_GT(applied, 3);
}

// ---- pan button ----

class PanButtonModelTest : public test::HomeTest {
 protected:
  // Empties the shared app store and highlight so each test starts without entries or recording.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
  }
  // A default binding turned off, so the test can see which bindings get re-enabled.
  static settings::BindAction disabled() {
    settings::BindAction a = settings::defaultBindAction();
    a.enabled = false;
    return a;
  }
};

TEST_F(PanButtonModelTest, RecordingStartsOnThePillAndTheNextPressClearsAndReenablesMoveBindings) {
  auto& apps = settings::sharedApps();
  auto& hi = sharedBtnHighlighted();
  // Button 3 is the pan button for the global entry "" and for "follows". "locked" uses it too but
  // has btnLock set, and "other" uses button 4.
  apps.a.modify([&](settings::AppMap& m) {
    auto& g = m[""];
    g.panBtn = 3;
    g.btn[3][0][settings::ActGes::Move][settings::ActDir::Up] = disabled();
    g.btn[3][0x10][settings::ActGes::Move][settings::ActDir::Left] = disabled();
    g.btn[3][0][settings::ActGes::Click][settings::ActDir::None] = disabled();
    m["follows"].panBtn = 3;
    m["follows"].btn[3][0][settings::ActGes::Move][settings::ActDir::Down] = disabled();
    m["locked"].panBtn = 3;
    m["locked"].btnLock = true;
    m["other"].panBtn = 4;
  });
  // The first argument is press (true) or release, and the second is whether the press is over the
  // pill.
  panButtonPress(true, false, hi, apps, "", true);
  EXPECT_FALSE(hi.h.get().btn) << "not over the pill: nothing";
  panButtonPress(false, true, hi, apps, "", true);
  EXPECT_FALSE(hi.h.get().btn) << "a release: nothing";
  // A press over the pill starts recording: the highlight holds kNoPanButton, and the pill turns
  // muted accent.
  panButtonPress(true, true, hi, apps, "", true);
  EXPECT_EQ(hi.h.get().btn, kNoPanButton);
  EXPECT_EQ(panPillColor(hi.h.get(), apps.a.get().at(""), apps.a.get()), ColorRole::mutedAccent);
  // The next press ends recording with kNoPanButton. Entries that were on button 3 and not locked
  // lose it, and their Move bindings on button 3 are re-enabled under every modifier. Click
  // bindings stay off, and the locked entry and button 4 stay as they were.
  panButtonPress(true, false, hi, apps, "", true);
  EXPECT_FALSE(hi.h.get().btn);
  const auto& m = apps.a.get();
  EXPECT_EQ(m.at("").panBtn, kNoPanButton);
  EXPECT_TRUE(m.at("").btn.at(3).at(0).at(settings::ActGes::Move).at(settings::ActDir::Up).enabled);
  EXPECT_TRUE(m.at("").btn.at(3).at(0x10).at(settings::ActGes::Move).at(settings::ActDir::Left).enabled);
  EXPECT_FALSE(m.at("").btn.at(3).at(0).at(settings::ActGes::Click).at(settings::ActDir::None).enabled);
  EXPECT_EQ(m.at("follows").panBtn, kNoPanButton);
  EXPECT_TRUE(m.at("follows").btn.at(3).at(0).at(settings::ActGes::Move).at(settings::ActDir::Down).enabled);
  EXPECT_EQ(m.at("locked").panBtn, 3u);
  EXPECT_EQ(m.at("other").panBtn, 4u);
}

TEST_F(PanButtonModelTest, AnEntryWithItsOwnPanButtonIsYellowish) {
  auto& apps = settings::sharedApps();
  auto& hi = sharedBtnHighlighted();
  apps.a.modify([](settings::AppMap& m) {
    m[""].panBtn = 3;
    m["app"].panBtn = 4;
  });
  // An entry whose pan button differs from the global one is drawn muted yellow.
  EXPECT_EQ(panPillColor(hi.h.get(), apps.a.get().at("app"), apps.a.get()), ColorRole::mutedYellow);
  // The last argument false limits the change to the "app" entry, so the global button 3 stays.
  panButtonPress(true, true, hi, apps, "app", false);
  panButtonPress(true, true, hi, apps, "app", false);
  EXPECT_EQ(apps.a.get().at("app").panBtn, kNoPanButton);
  EXPECT_EQ(apps.a.get().at("").panBtn, 3u) << "an application entry leaves the global one";
  EXPECT_EQ(panPillColor(hi.h.get(), apps.a.get().at("app"), apps.a.get()), ColorRole::mutedYellow);
  EXPECT_EQ(panPillColor(hi.h.get(), apps.a.get().at(""), apps.a.get()), ColorRole::primary);
}

// ---- icon strip ----

TEST(IconStrip, KeysSortByLowerCasedNameAndHints) {
  settings::AppMap m;
  // Builds an entry holding only a file URL.
  auto at = [](const char* path) {
    settings::AnApp a;
    a.url = coding::Url{path, std::nullopt};
    return a;
  };
  m[""] = at("file:///System/Finder.app/");
  m["com.z"] = at("file:///Applications/zebra.app/");
  m["com.b"] = at("file:///Applications/Banana.app/");
  m["com.a"] = at("file:///Applications/apple.app/");
  m["root"] = at("file:///");
  auto keys = sortedAppKeys(m);
  // By the names shown: apple, Banana, Finder, root (its key), zebra.
  EXPECT_EQ(keys, (std::vector<std::string>{"com.a", "com.b", "", "root", "com.z"}));
  EXPECT_EQ(appCellHint("com.b", m["com.b"]), "Banana");
  EXPECT_EQ(appCellHint("root", m["root"]), "root");
}

// ---- small helpers ----

class HelperTest : public test::HomeTest {};

TEST_F(HelperTest, NegatedBindingTimerLanguagesAndHelpTable) {
  // Reads and writes both go through negation.
  bool b = true;
  auto n = negatedBinding({[&] { return b; }, [&](bool v) { b = v; }});
  n.set(true);
  EXPECT_FALSE(b);
  EXPECT_TRUE(n.get());

  int fired = 0;
  // A repeating 1 s timer that invalidates itself on its third firing, so 5 s of loop time fire it
  // three times.
  auto t = mainRunLoopTimer(1.0, true, [&](platform::Timer& self) {
    if (++fired == 3) self.invalidate();
  });
  loop().advance(5);
  EXPECT_EQ(fired, 3) << "the block may invalidate the timer it receives";

  // Keeps the code before the region ("de_CH" gives "de"). A missing identifier and "Base" give
  // empty.
  EXPECT_EQ(languageCodeForIdentifier(std::nullopt), "");
  EXPECT_EQ(languageCodeForIdentifier(std::string("de_CH")), "de");
  EXPECT_EQ(languageCodeForIdentifier(std::string("Base")), "");

  // "Base" becomes the first "System" entry with empty codes. The rest sort by display name, each
  // written in its own language. An unknown identifier shows itself with a capital first letter.
  auto list = localizationList({"Base", "fr", "de", "en", "xq"});
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], (LanguageEntry{"System", "", ""}));
  EXPECT_EQ(list[1].displayName, "Deutsch");
  EXPECT_EQ(list[2].displayName, "English");
  EXPECT_EQ(list[3].displayName, "Français") << "upper-case first letter in its own language";
  EXPECT_EQ(list[4], (LanguageEntry{"Xq", "xq", "xq"})) << "unknown: the identifier itself";
  // Even an empty list yields the System entry.
  EXPECT_EQ(localizationList(std::vector<std::string>{}).size(), 1u);
  EXPECT_EQ(localizationList({"Base", "de"}).size(), 2u);

  // Each topic maps to a localisation key, and helpText returns the localised text for it.
  EXPECT_EQ(std::string(helpTopicKey(HelpTopic::scrollSmooth)), "Help scroll smooth");
  EXPECT_EQ(std::string(helpTopicKey(HelpTopic::url)), "Help url");
  EXPECT_EQ(helpText(HelpTopic::hideIcon), localized("Help hide icon"));
  helpText(HelpTopic::pan);
  // Two lookups leave the build counter at 1, so lookups share one built table.
  EXPECT_EQ(helpTableBuilds(), 1);
  // Five button tabs, each paired with a colour role, from muted accent first to tertiary last.
  EXPECT_EQ(buttonTabDescriptions().size(), 5u);
  EXPECT_EQ(buttonTabDescriptions().front().second, ColorRole::mutedAccent);
  EXPECT_EQ(buttonTabDescriptions().back().second, ColorRole::tertiary);
}

}  // namespace
}  // namespace nv::ui
