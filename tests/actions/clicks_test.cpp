/*
 * Checks click synthesis by calling postModClick and related functions, running the fixture's loop
 * for a short span, and comparing what arrives with expected lists built by steps(). A phase-1
 * press is remembered as a HeldClick, which a matching phase-2 release or releaseHeldClick clears.
 * Kind 0 presses only modifiers, and their state goes into the global flags through the HID
 * connection. The last two tests cover the click-state pair and the raw-to-enum converters.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "actions/clicks.h"
#include "actions/event_types.h"
#include "actions/keystrokes.h"
#include "platform/hidpost/event_status.h"
#include "platform/machine/machine.h"
#include "synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ev = platform::events;

// Modifier flag bits as they appear in posted events; they are ORed, so kShift | kCmd is 0x120000.
constexpr std::uint64_t kCmd = 0x100000, kShift = 0x20000;

// A posted event as (time in ms, type, key code or button, flags).
using Step = std::tuple<int, std::int64_t, std::int64_t, std::uint64_t>;

// Rounds each arrival time to whole milliseconds by adding 0.5 before truncating, so 0.0496 s
// gives 50. Key and flags-changed events report their key code; all other events report their
// button number.
std::vector<Step> steps(const std::vector<test::Arrival>& arrivals) {
  std::vector<Step> out;
  for (const auto& a : arrivals) {
    const auto& e = a.event;
    bool key = e.type() == ev::type::kFlagsChanged || e.type() == ev::type::kKeyDown || e.type() == ev::type::kKeyUp;
    out.emplace_back(static_cast<int>(a.time * 1000 + 0.5), e.type(),
                     e.integerValueField(key ? ev::field::kKeyboardKeycode : ev::field::kButtonNumber), e.flags());
  }
  return out;
}

class ClickTest : public test::SynthesisTest {
 protected:
  ClickTest() { ev::warpCursor({300, 200}); }
};

TEST_F(ClickTest, ClicksOfEachKindPostModifierDownUpReleaseAsTheProgramsOwnEvents) {
  struct Case {
    const char* name;
    std::uint64_t mods, extra;
    std::uint32_t kind;
    std::vector<Step> expected;
  } cases[] = {
      {"Command left click", kCmd, 0, 1,
       {{0, 12, 55, kCmd}, {0, 1, 0, kCmd}, {0, 2, 0, kCmd}, {0, 12, 55, 0x100}}},
      {"Shift right click with held Command", kShift, kCmd, 2,
       {{0, 12, 56, kShift | kCmd}, {0, 3, 1, kShift | kCmd}, {0, 4, 1, kShift | kCmd}, {0, 12, 56, 0x100}}},
      // No modifiers: the flags-changed events still go out, for key 55 with no flags.
      {"plain middle click", 0, 0, 3, {{0, 12, 55, 0}, {0, 25, 2, 0}, {0, 26, 2, 0}, {0, 12, 55, 0x100}}},
      {"button 5", 0, 0, 6, {{0, 12, 55, 0}, {0, 25, 5, 0}, {0, 26, 5, 0}, {0, 12, 55, 0x100}}},
  };
  // The button number is the kind minus one: kind 1 gives 0, kind 3 gives 2, kind 6 gives 5. The
  // modifier key comes from mods and extra together, with Shift before Command, so the second case
  // presses and releases key 56.
  for (const auto& c : cases) {
    const double start = loop().now();
    postModClick(c.mods, c.extra, c.kind, 0, false);
    auto got = runFor(0.009);
    // Times are made relative to the case's start, so every step reading 0 means all four events
    // arrive within half a millisecond of it.
    for (auto& s : got) s.time -= start;
    EXPECT_EQ(steps(got), c.expected) << c.name;
    for (const auto& a : got) {
      if (a.event.type() != ev::type::kFlagsChanged) {
        EXPECT_EQ(a.event.location(), (ev::Point{300, 200})) << c.name;
      }
      EXPECT_TRUE(isOwnEvent(a.event)) << c.name;
    }
    EXPECT_TRUE(tap().isEnabled()) << c.name;
  }
}

TEST_F(ClickTest, HeldCommandRightClickTurnsMovesIntoDragsUntilReleased) {
  postModClick(kCmd, 0, 2, 1, false);
  // The press alone is recorded as held, with both flag fields kCmd; nothing is released until the
  // matching phase-2 call.
  EXPECT_EQ(heldClick(), (HeldClick{7, 1, kCmd, kCmd}));
  EXPECT_EQ(steps(runFor(0.005)), (std::vector<Step>{{0, 12, 55, kCmd}, {0, 3, 1, kCmd}}));

  postModClick(kCmd, 0, 2, 2, false);
  // A phase-2 call of the same kind clears the record at once, before the loop runs, and then
  // posts the button release followed by the flags-changed event with flags 0x100.
  EXPECT_EQ(heldClick(), HeldClick{});
  auto got = runFor(0.02);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].event.type(), ev::type::kRightMouseUp);
  EXPECT_EQ(got[0].event.flags(), kCmd);
  EXPECT_EQ(got[1].event.type(), ev::type::kFlagsChanged);
  EXPECT_EQ(got[1].event.flags(), 0x100u);
}

TEST_F(ClickTest, AQuickReleaseComesAfterItsPressAndAStrayReleasePostsNothing) {
  postModClick(kCmd, 0, 1, 1, false);
  postModClick(kCmd, 0, 1, 2, false);
  // A release of a press that is not held (another kind, or none at all).
  postModClick(kCmd, 0, 2, 2, false);
  // The kind-1 press already ended at the earlier call, so this repeated release finds nothing
  // held; only the first press and its release reach the loop, in order.
  postModClick(kCmd, 0, 1, 2, false);
  auto got = runFor(0.02);
  std::vector<std::pair<std::int64_t, std::uint64_t>> typesAndFlags;
  for (const auto& a : got) typesAndFlags.emplace_back(a.event.type(), a.event.flags());
  EXPECT_EQ(typesAndFlags, (std::vector<std::pair<std::int64_t, std::uint64_t>>{
                               {12, kCmd}, {1, kCmd}, {2, kCmd}, {12, 0x100}}));
}

TEST_F(ClickTest, AModClicksPressWithTheUsersShiftReleasesOnlyItsOwnModifier) {
  // The press takes its modifier key from mods and extra together, Shift before Command, giving
  // 56. The release has only kCmd, so it lets go of key 55 and leaves the user's Shift alone.
  postModClick(kCmd, kShift, 1, 1, false);
  postModClick(kCmd, 0, 1, 2, false);
  auto got = runFor(0.02);
  EXPECT_EQ(steps(got), (std::vector<Step>{{0, 12, 56, kCmd | kShift}, {0, 1, 0, kCmd | kShift},
                                           {0, 2, 0, kCmd | kShift}, {0, 12, 55, 0x100}}));
}

TEST_F(ClickTest, ModifierOnlyPressesSetTheGlobalStateThroughTheHidConnection) {
  // Kind 0 with phase 1 posts one flags-changed event keyed with ownKeyMarker and sets the global
  // flags. Phase 2 posts the same event with flags 0 and clears them.
  postModClick(kCmd | kShift, 0, 0, 1, false);
  auto got = runFor(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event.type(), ev::type::kFlagsChanged);
  EXPECT_EQ(got[0].event.integerValueField(ev::field::kKeyboardKeycode), ownKeyMarker);
  EXPECT_EQ(got[0].event.flags(), kCmd | kShift);
  EXPECT_EQ(platform::hidpost::control::globalModifierFlags(), kCmd | kShift);

  postModClick(kCmd | kShift, 0, 0, 2, false);
  got = runFor(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event.flags(), 0u);
  EXPECT_EQ(platform::hidpost::control::globalModifierFlags(), 0u);
}

TEST_F(ClickTest, ModifierOnlyPressWithoutModifiersOrAsAClickPostsNothing) {
  // Kind 0 needs nonzero mods and a phase of 1 or 2. No modifiers, phase 0, and phase 3 each post
  // nothing and leave the global flags at 0.
  postModClick(0, 0, 0, 1, false);
  postModClick(kCmd, 0, 0, 0, false);
  postModClick(kCmd, 0, 0, 3, false);
  EXPECT_TRUE(runFor(0.05).empty());
  EXPECT_EQ(platform::hidpost::control::globalModifierFlags(), 0u);
}

TEST_F(ClickTest, WithoutTheHidConnectionModifierPressesDoNothing) {
  platform::Machine::current().set("HIDEventStatusAvailable", plist_new_bool(0));
  postModClick(kCmd, 0, 0, 1, false);
  EXPECT_TRUE(runFor(0.05).empty());
  EXPECT_EQ(HIDPostManager::shared().systemHandle, 0u);
}

TEST_F(ClickTest, ReleasingHeldButtonsEndsAHeldPressAndClearsTheProgramsModifiers) {
  postModClick(kShift, 0, 0, 1, false);
  postModClick(kCmd, 0, 3, 1, false);
  runFor(0.05);
  ASSERT_EQ(heldClick().dragType, 27);

  // Releases come in this order: the button, then the click's modifier key 55 with flags 0x100,
  // then the modifier-only state as an ownKeyMarker event with flags 0.
  releaseHeldClick();
  EXPECT_EQ(heldClick(), HeldClick{});
  auto got = runFor(0.05);
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> seen;
  for (const auto& a : got)
    seen.emplace_back(a.event.type(),
                      a.event.type() == ev::type::kFlagsChanged ? a.event.integerValueField(ev::field::kKeyboardKeycode)
                                                                 : a.event.integerValueField(ev::field::kButtonNumber),
                      a.event.flags());
  EXPECT_EQ(seen, (std::vector<std::tuple<std::int64_t, std::int64_t, std::uint64_t>>{
                      {26, 2, kCmd}, {12, 55, 0x100}, {12, ownKeyMarker, 0}}));
  EXPECT_EQ(platform::hidpost::control::globalModifierFlags(), 0u);

  // Nothing is held any more: a second release posts nothing.
  releaseHeldClick();
  EXPECT_TRUE(runFor(0.05).empty());
}

TEST_F(ClickTest, SecondAndThirdClicksCarryTheirClickStates) {
  auto e = std::make_shared<ev::Event>(ev::Event::mouse(ev::SourceState::HidSystem, 1, {10, 20}, 0));
  // Posts two press-release pairs from the one event: click state 2 at once, then click state 3
  // after 50 ms.
  postSecondAndThirdClick(e);
  auto got = runFor(0.1);
  std::vector<std::tuple<int, std::int64_t, std::int64_t>> seen;
  for (const auto& a : got)
    seen.emplace_back(static_cast<int>(a.time * 1000 + 0.5), a.event.type(), a.event.integerValueField(ev::field::kClickState));
  EXPECT_EQ(seen, (std::vector<std::tuple<int, std::int64_t, std::int64_t>>{{0, 1, 2}, {0, 2, 2}, {50, 1, 3}, {50, 2, 3}}));
}

TEST_F(ClickTest, EventTypeNamesFailOutsideTheirValues) {
  // Each converter returns an empty result outside its known raw values, including gaps inside the
  // range: 40 is the last subtype, 41 and -1 fail, and 21, 35, 36 and 38 name no event type.
  EXPECT_EQ(cgEventSubTypeFromRaw(23), CGEventSubType::DockSwipe);
  EXPECT_EQ(cgEventSubTypeFromRaw(16), CGEventSubType::NavigationSwipe);
  EXPECT_EQ(cgEventSubTypeFromRaw(40), CGEventSubType::Count);
  EXPECT_FALSE(cgEventSubTypeFromRaw(41));
  EXPECT_FALSE(cgEventSubTypeFromRaw(-1));
  EXPECT_EQ(nsEventTypeFromRaw(30), NSEventType::DockControl);
  EXPECT_EQ(nsEventTypeFromRaw(37), NSEventType::DirectTouch);
  for (int raw : {0, 21, 35, 36, 38}) EXPECT_FALSE(nsEventTypeFromRaw(raw)) << raw;
  EXPECT_EQ(nxEventTypeFromRaw(0), NXEventType::NX_NULLEVENT);
  EXPECT_EQ(nxEventTypeFromRaw(28), NXEventType::NX_ZOOM);
  for (int raw : {16, 21, 29}) EXPECT_FALSE(nxEventTypeFromRaw(raw)) << raw;
}

}  // namespace
}  // namespace nv::actions
