/*
 * Tests of event taps: callbacks attached at the Hid, Session or AnnotatedSession location that
 * see events on their way to the session and may pass, change, replace or swallow them. Injected
 * or posted events are queued and delivered only when the main loop runs, passing taps by location
 * and then placement, each filtered by its mask against the event as it arrives. A tap takes part
 * only while valid, enabled and with its run loop source in the main loop. A proxy lets a callback
 * post behind its own tap, and control::reset starts a new stream in which old taps and proxies do
 * nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine_file.h"
#include "platform/accessibility/trust.h"
#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "support/temp_home.h"

namespace nv::platform::events {
namespace {

// Events in these tests carry a tag in a field no real event uses.
constexpr EventField kTag = 200;

Event tagged(EventType t, std::int64_t tag) {
  Event e(t);
  // Events without the tag read 0 there, as unset fields do.
  e.setIntegerValueField(kTag, tag);
  return e;
}

std::vector<std::int64_t> tagsOf(const std::vector<Event>& events) {
  std::vector<std::int64_t> out;
  for (const auto& e : events) out.push_back(e.integerValueField(kTag));
  return out;
}

class EventTapTest : public test::HomeTest {
 protected:
  using Then = std::function<TapResult(TapProxy, EventType, Event&)>;

  // A tap that writes "name:tag" to the log for every event it sees, then does what then says
  // (passes by default); switched on with its source in the main loop.
  EventTapRef tap(std::string name, TapLocation location, TapPlacement placement = TapPlacement::TailAppend,
                  EventMask mask = kMaskAllEvents, Then then = {}, TapOptions options = TapOptions::Default) {
    // A disable notice is logged as name:notice followed by its type's integer value, which
    // appears as notice-2 for the timeout and notice-1 for user input.
    auto t = createTap(location, placement, options, mask,
                       [this, name, then](TapProxy proxy, EventType type, Event& e) {
                         if (type == type::kTapDisabledByTimeout || type == type::kTapDisabledByUserInput)
                           log.push_back(name + ":notice" + std::to_string(static_cast<std::int32_t>(type)));
                         else
                           log.push_back(name + ":" + std::to_string(e.integerValueField(kTag)));
                         // With no then given, the event passes unchanged.
                         return then ? then(proxy, type, e) : TapResult::pass();
                       });
    EXPECT_TRUE(t);
    // A failed creation is reported by the EXPECT and leaves the caller a null ref with nothing
    // added to the loop.
    if (t) t->runLoopSource()->addToMainLoop();
    return t;
  }

  void inject(EventType t, std::int64_t tag) { control::injectHidEvent(tagged(t, tag)); }

  std::vector<std::string> log;
};

TEST_F(EventTapTest, EventsPassTheTapsOfEachLocationInPlacementOrderThenReachTheSession) {
  // Placement orders the taps within one location: H0, inserted at the head after H1, runs first,
  // and S0 runs before S1 and S2.
  tap("H1", TapLocation::Hid);
  tap("S1", TapLocation::Session);
  tap("A1", TapLocation::AnnotatedSession);
  tap("H0", TapLocation::Hid, TapPlacement::HeadInsert);
  tap("S2", TapLocation::Session);
  tap("S0", TapLocation::Session, TapPlacement::HeadInsert);

  inject(type::kLeftMouseDown, 1);
  // Posting at Session skips every Hid tap, and posting at AnnotatedSession skips the Session taps
  // too, yet all three events reach the session in order.
  post(TapLocation::Session, tagged(type::kLeftMouseDown, 2));
  post(TapLocation::AnnotatedSession, tagged(type::kLeftMouseDown, 3));
  EXPECT_TRUE(log.empty()) << "delivery waits for the main loop";
  loop().runUntilIdle();

  EXPECT_EQ(log, (std::vector<std::string>{"H0:1", "H1:1", "S0:1", "S1:1", "S2:1", "A1:1",  //
                                           "S0:2", "S1:2", "S2:2", "A1:2",                  //
                                           "A1:3"}));
  EXPECT_EQ(tagsOf(control::sessionEvents()), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(EventTapTest, ACallbackPassesChangesReplacesOrSwallowsTheEvent) {
  struct Case {
    const char* what;
    Then first;
    std::vector<std::string> seen;
    std::vector<std::int64_t> reaching;
  };
  const Case cases[] = {
      {"pass", [](TapProxy, EventType, Event&) { return TapResult::pass(); }, {"first:1", "second:1"}, {1}},
      {"change in place",
       [](TapProxy, EventType, Event& e) {
         // Later taps and the session see the changed tag 10.
         e.setIntegerValueField(kTag, 10);
         return TapResult::pass();
       },
       {"first:1", "second:10"},
       {10}},
      {"replace",
       [](TapProxy, EventType, Event& e) {
         e.setIntegerValueField(kTag, 99);  // a change to the handed event does not count
         // The replacement continues in the handed event's place, so its tag 20 reaches the second
         // tap and the session.
         return TapResult::replace(tagged(type::kKeyDown, 20));
       },
       {"first:1", "second:20"},
       {20}},
      {"swallow", [](TapProxy, EventType, Event&) { return TapResult::swallow(); }, {"first:1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    auto first = tap("first", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, c.first);
    auto second = tap("second", TapLocation::Session);
    inject(type::kKeyDown, 1);
    loop().runUntilIdle();
    EXPECT_EQ(log, c.seen);
    // takeSessionEvents empties the delivered list, so each case starts with none.
    EXPECT_EQ(tagsOf(control::takeSessionEvents()), c.reaching);
    // Invalidating both taps keeps them out of the next case's log.
    first->invalidate();
    second->invalidate();
  }
}

TEST_F(EventTapTest, APostedEventIsItsOwnCopyAndEachTapSeesItAsTheOneBeforeLeftIt) {
  auto first = tap("first", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, [](TapProxy, EventType, Event& e) {
    e.setIntegerValueField(kTag, e.integerValueField(kTag) + 1);
    return TapResult::pass();
  });
  std::vector<std::int64_t> secondSaw;
  // This tap is created directly, without the fixture's logging.
  auto second = createTap(TapLocation::Session, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                          [&](TapProxy, EventType, Event& e) {
                            secondSaw.push_back(e.integerValueField(kTag));
                            e.setIntegerValueField(kTag, e.integerValueField(kTag) * 10);
                            return TapResult::pass();
                          });
  second->runLoopSource()->addToMainLoop();
  Event e = tagged(type::kKeyDown, 1);
  // injectHidEvent queues its own copy of e.
  control::injectHidEvent(e);
  e.setIntegerValueField(kTag, 5);  // after the post: the queued copy keeps 1
  control::injectHidEvent(e);
  loop().runUntilIdle();
  // The second tap sees the first tap's +1 and the session sees its ×10: 1 becomes 2 and then 20,
  // and 5 becomes 6 and then 60.
  EXPECT_EQ(secondSaw, (std::vector<std::int64_t>{2, 6}));
  EXPECT_EQ(tagsOf(control::takeSessionEvents()), (std::vector<std::int64_t>{20, 60}));
  // The caller's event is untouched by either tap.
  EXPECT_EQ(e.integerValueField(kTag), 5);
}

TEST_F(EventTapTest, AnEventPostedThroughAProxyEntersBehindItsTap) {
  TapProxy saved;
  tap("H0", TapLocation::Hid);
  tap("H1", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, [&](TapProxy proxy, EventType, Event& e) {
    if (e.integerValueField(kTag) == 1) {
      saved = proxy;
      // A proxy post enters just behind H1, so H0 and H1 skip event 2 while H2 and S0 see it.
      EXPECT_TRUE(proxy.post(tagged(type::kScrollWheel, 2)));
    }
    return TapResult::pass();
  });
  tap("H2", TapLocation::Hid);
  tap("S0", TapLocation::Session);
  inject(type::kScrollWheel, 1);
  loop().runUntilIdle();
  // Inserted at the head after the proxy was handed out: still ahead of H1, so it never sees
  // what comes through H1's proxy.
  tap("H-1", TapLocation::Hid, TapPlacement::HeadInsert);

  // Later, from queued work, through the saved proxy.
  loop().post([&] { saved.post(tagged(type::kScrollWheel, 3)); });
  loop().runUntilIdle();

  // Event 3 takes the same path as event 2, and H-1 sees neither, because the saved proxy's entry
  // point stays behind H1.
  EXPECT_EQ(log, (std::vector<std::string>{"H0:1", "H1:1", "H2:1", "S0:1", "H2:2", "S0:2", "H2:3", "S0:3"}));
  EXPECT_EQ(tagsOf(control::sessionEvents()), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(EventTapTest, ASessionTapsProxyPostsPastEveryHidTap) {
  tap("H0", TapLocation::Hid);
  tap("S0", TapLocation::Session, TapPlacement::TailAppend, kMaskAllEvents, [](TapProxy proxy, EventType, Event& e) {
    // S0 swallows event 1 and posts 2 behind itself, so H0 never sees 2, only S1 does, and only 2
    // reaches the session.
    if (e.integerValueField(kTag) == 1) proxy.post(tagged(type::kScrollWheel, 2));
    return TapResult::swallow();
  });
  tap("S1", TapLocation::Session);
  inject(type::kScrollWheel, 1);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"H0:1", "S0:1", "S1:2"}));
  EXPECT_EQ(tagsOf(control::sessionEvents()), (std::vector<std::int64_t>{2}));
}

TEST_F(EventTapTest, TapsThatAreOffOrOutOfTheMainLoopAreSkipped) {
  auto disabled = tap("disabled", TapLocation::Hid);
  disabled->enable(false);
  auto detached = tap("detached", TapLocation::Hid);
  detached->runLoopSource()->removeFromMainLoop();
  // This tap's source is never added to the main loop, so its callback does not run.
  auto neverAttached = createTap(TapLocation::Hid, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                                 [&](TapProxy, EventType, Event&) {
                                   log.push_back("neverAttached");
                                   return TapResult::pass();
                                 });
  auto invalidated = tap("invalidated", TapLocation::Hid);
  invalidated->invalidate();
  EventTapRef later;
  // An earlier callback switching a later tap off takes effect for the same event.
  tap("switcher", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, [&](TapProxy, EventType, Event&) {
    // later is switched off before this event reaches it, so the same event already skips it.
    later->enable(false);
    return TapResult::pass();
  });
  later = tap("later", TapLocation::Session);
  tap("last", TapLocation::Session);

  inject(type::kKeyDown, 1);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"switcher:1", "last:1"}));

  // Switched back on, each tap takes part again.
  log.clear();
  disabled->enable(true);
  detached->runLoopSource()->addToMainLoop();
  invalidated->enable(true);  // an invalidated tap stays out for good
  invalidated->runLoopSource()->addToMainLoop();
  // later is enabled again, but switcher switches it off on every event before it is reached, so
  // it stays out of the log.
  later->enable(true);
  inject(type::kKeyDown, 2);
  loop().runUntilIdle();
  // disabled and detached come before switcher because they were appended at Hid earlier.
  EXPECT_EQ(log, (std::vector<std::string>{"disabled:2", "detached:2", "switcher:2", "last:2"}));
}

TEST_F(EventTapTest, RunLoopSourcesAreAddedOnceAndRemovedOnce) {
  auto t = createTap(TapLocation::Session, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                     [](TapProxy, EventType, Event&) { return TapResult::pass(); });
  ASSERT_TRUE(t);
  auto source = t->runLoopSource();
  // runLoopSource returns the same source on each call.
  EXPECT_EQ(t->runLoopSource(), source);
  EXPECT_FALSE(source->isInMainLoop());
  source->removeFromMainLoop();  // not there: nothing happens
  source->addToMainLoop();
  // The second add is not counted, so one remove takes the source out.
  source->addToMainLoop();
  EXPECT_TRUE(source->isInMainLoop());
  source->removeFromMainLoop();
  EXPECT_FALSE(source->isInMainLoop());
}

TEST_F(EventTapTest, ATapSeesOnlyTheTypesOfItsMaskAsTheyAreWhenTheEventReachesIt) {
  tap("buttons", TapLocation::Hid, TapPlacement::TailAppend, 0x6000000);  // other down and up
  tap("keys", TapLocation::Hid, TapPlacement::TailAppend, 0x1C00);        // key down, up, flags
  // moveToDrag turns a move into kOtherMouseDragged, and the Session taps test their masks against
  // the new type: moves misses event 4 and drags sees it.
  tap("moveToDrag", TapLocation::Hid, TapPlacement::TailAppend, maskBit(type::kMouseMoved),
      [](TapProxy, EventType, Event& e) {
        e.setType(type::kOtherMouseDragged);
        return TapResult::pass();
      });
  tap("moves", TapLocation::Session, TapPlacement::TailAppend, maskBit(type::kMouseMoved));
  tap("drags", TapLocation::Session, TapPlacement::TailAppend, maskBit(type::kOtherMouseDragged));

  inject(type::kOtherMouseDown, 1);
  inject(type::kFlagsChanged, 2);
  // A scroll matches none of these masks.
  inject(type::kScrollWheel, 3);
  inject(type::kMouseMoved, 4);
  inject(type::kTapDisabledByTimeout, 5);  // beyond any mask
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"buttons:1", "keys:2", "moveToDrag:4", "drags:4"}));
  // Events that no tap wanted still reach the session: all five arrive.
  EXPECT_EQ(control::sessionEvents().size(), 5u);
}

TEST_F(EventTapTest, AListenOnlyTapSeesEventsButCannotChangeThem) {
  tap("listener", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents,
      [](TapProxy, EventType, Event& e) {
        e.setIntegerValueField(kTag, 50);
        return TapResult::swallow();
      },
      TapOptions::ListenOnly);
  // The ListenOnly tap's change and swallow are both ignored, so after sees tag 1 and event 1
  // reaches the session.
  tap("after", TapLocation::Session);
  inject(type::kKeyUp, 1);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"listener:1", "after:1"}));
  EXPECT_EQ(tagsOf(control::sessionEvents()), (std::vector<std::int64_t>{1}));
}

TEST_F(EventTapTest, ASlowCallbackLosesItsTapUntilItsHandlerSwitchesItBackOn) {
  EventTapRef scroll;
  bool slow = true;
  scroll = tap("scroll", TapLocation::Session, TapPlacement::TailAppend, maskBit(type::kScrollWheel),
               [&](TapProxy, EventType type, Event& e) {
                 if (type == type::kTapDisabledByTimeout) {
                   scroll->enable(true);  // what every live tap's handler does
                   return TapResult::pass();
                 }
                 e.setIntegerValueField(kTag, 77);
                 if (slow) loop().advance(1.5);  // the callback blocks past the time-out
                 return TapResult::swallow();
               });

  // The stalled callback's change to 77 and its swallow are both dropped. The event goes on, the
  // tap is switched off, and the timeout notice then lets the handler switch it back on.
  inject(type::kScrollWheel, 1);
  loop().runUntilIdle();
  // The system did not wait: the event went on as it came, and the notice followed.
  EXPECT_EQ(tagsOf(control::takeSessionEvents()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(log, (std::vector<std::string>{"scroll:1", "scroll:notice-2"}));
  EXPECT_TRUE(scroll->isEnabled());

  slow = false;
  inject(type::kScrollWheel, 2);
  loop().runUntilIdle();
  // Event 2 is handled within the limit, so the swallow holds.
  EXPECT_TRUE(control::sessionEvents().empty()) << "the re-enabled tap swallows again";

  // A callback within the limit keeps its tap; so does any callback with the watchdog off.
  log.clear();
  // A timeout of 0 is the watchdog switched off: despite the 1.5 s stall the event is swallowed
  // and no notice is logged.
  control::setTapTimeout(0);
  slow = true;
  inject(type::kScrollWheel, 3);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"scroll:3"}));
  EXPECT_TRUE(control::sessionEvents().empty());
}

TEST_F(EventTapTest, TheSystemsDisableNoticesReachTheHandlerWhateverItsMask) {
  auto keys = tap("keys", TapLocation::Session, TapPlacement::TailAppend, maskBit(type::kKeyDown));
  // disableTapByTimeout switches the tap off at once; its notice waits for the loop and reaches
  // the handler although the mask holds only kKeyDown.
  control::disableTapByTimeout(keys);
  EXPECT_FALSE(keys->isEnabled());
  loop().runUntilIdle();
  keys->enable(true);
  control::disableTapByUserInput(keys);
  loop().runUntilIdle();
  // The timeout notice logs as -2 and the user-input notice as -1, in the order they were raised.
  EXPECT_EQ(log, (std::vector<std::string>{"keys:notice-2", "keys:notice-1"}));

  // A notice needs the tap's source in the main loop to arrive.
  log.clear();
  keys->runLoopSource()->removeFromMainLoop();
  control::disableTapByTimeout(keys);
  loop().runUntilIdle();
  EXPECT_TRUE(log.empty());
}

TEST_F(EventTapTest, EventsPostedFromACallbackFollowTheCurrentOneInsteadOfNestingInIt) {
  tap("first", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, [](TapProxy, EventType, Event& e) {
    // The post inside the callback is queued behind event 1, so event 1 reaches second before
    // first sees event 2.
    if (e.integerValueField(kTag) == 1) post(TapLocation::Hid, tagged(type::kKeyDown, 2));
    return TapResult::pass();
  });
  tap("second", TapLocation::Session);
  inject(type::kKeyDown, 1);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "second:1", "first:2", "second:2"}));
}

TEST_F(EventTapTest, NoTapIsCreatedWithoutAccessibilityTrust) {
  accessibility::control::setTrusted(false);
  auto refused = createTap(TapLocation::Session, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                           [](TapProxy, EventType, Event&) { return TapResult::pass(); });
  // Without trust, createTap returns null and tapCount stays 0.
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(tapCount(), 0u);

  accessibility::control::setTrusted(true);
  EXPECT_NE(createTap(TapLocation::Session, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents,
                      [](TapProxy, EventType, Event&) { return TapResult::pass(); }),
            nullptr);
  // Even with trust, a tap with an empty callback is refused.
  EXPECT_EQ(createTap(TapLocation::Session, TapPlacement::TailAppend, TapOptions::Default, kMaskAllEvents, {}),
            nullptr);
}

TEST_F(EventTapTest, TheActiveTapListHoldsOurTapsAndThoseTheMachineDeclares) {
  // The machine description declares four taps besides ours; the third has no tapping process and
  // the fourth has location 9.
  test::writeMachineDescription(R"(
    <key>EventTaps</key><array>
      <dict><key>tappingProcess</key><integer>4242</integer><key>eventsOfInterest</key><integer>16384</integer>
            <key>path</key><string>/usr/local/bin/tapper</string></dict>
      <dict><key>tappingProcess</key><integer>515</integer><key>listenOnly</key><true/>
            <key>location</key><integer>0</integer><key>processBeingTapped</key><integer>77</integer>
            <key>enabled</key><false/></dict>
      <dict><key>eventsOfInterest</key><integer>4</integer></dict>
      <dict><key>tappingProcess</key><integer>616</integer><key>location</key><integer>9</integer></dict>
    </array>)");
  auto on = tap("on", TapLocation::Session, TapPlacement::TailAppend, 0x400000);
  auto off = tap("off", TapLocation::Hid, TapPlacement::HeadInsert, 0x1C00);
  off->enable(false);
  auto gone = tap("gone", TapLocation::Hid);
  gone->invalidate();

  // Four entries are listed: our enabled and disabled taps and the 4242 and 515 declarations,
  // while the invalidated tap and the other two declarations are absent.
  auto list = tapList();
  ASSERT_TRUE(list);
  const auto self = static_cast<std::int32_t>(::getpid());
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ(tapCount(), 4u);
  // Entries are looked up by process and mask, so the order of the list does not matter.
  auto find = [&](std::int32_t pid, EventMask mask) -> const TapInformation* {
    for (const auto& t : *list)
      if (t.tappingProcess == pid && t.eventsOfInterest == mask) return &t;
    return nullptr;
  };
  auto* mine = find(self, 0x400000);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->eventTapID, on->id());
  EXPECT_EQ(mine->tapPoint, TapLocation::Session);
  EXPECT_EQ(mine->options, TapOptions::Default);
  EXPECT_TRUE(mine->enabled);
  // The disabled tap is still listed, marked as not enabled.
  ASSERT_TRUE(find(self, 0x1C00));
  EXPECT_FALSE(find(self, 0x1C00)->enabled);

  auto* other = find(4242, 16384);
  ASSERT_TRUE(other);
  // Fields a declaration leaves out take defaults: Session location, Default options, no tapped
  // process, and enabled.
  EXPECT_EQ(other->tapPoint, TapLocation::Session);
  EXPECT_EQ(other->options, TapOptions::Default);
  EXPECT_EQ(other->processBeingTapped, 0);
  EXPECT_TRUE(other->enabled);
  // Without eventsOfInterest the mask is all events; location 0 reads as Hid and listenOnly as
  // ListenOnly.
  auto* passive = find(515, kMaskAllEvents);
  ASSERT_TRUE(passive);
  EXPECT_EQ(passive->tapPoint, TapLocation::Hid);
  EXPECT_EQ(passive->options, TapOptions::ListenOnly);
  EXPECT_EQ(passive->processBeingTapped, 77);
  EXPECT_FALSE(passive->enabled);
}

TEST_F(EventTapTest, TheActiveTapListCanFailAsTheSystemsDoes) {
  // A count error makes tapCount fail while tapList still works; a records error makes tapList
  // fail and tapCount report 0.
  test::writeMachineDescription("<key>EventTapListError</key><string>count</string>");
  EXPECT_FALSE(tapCount());
  EXPECT_TRUE(tapList());
  test::writeMachineDescription("<key>EventTapListError</key><string>records</string>");
  EXPECT_EQ(tapCount(), 0u);
  EXPECT_FALSE(tapList());
}

TEST_F(EventTapTest, MouseEventsMoveTheCursorAsTheyEnterOthersDoNot) {
  warpCursor({10, 20});
  EXPECT_EQ(cursorLocation(), (Point{10, 20}));
  tap("swallow", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents,
      [](TapProxy, EventType, Event&) { return TapResult::swallow(); });
  Event scroll(type::kScrollWheel);
  scroll.setLocation({300, 300});
  // The scroll carries a location yet leaves the cursor where it was.
  control::injectHidEvent(scroll);
  loop().runUntilIdle();
  EXPECT_EQ(cursorLocation(), (Point{10, 20}));
  // A mouse event moves the cursor as it enters, before the Hid tap swallows it.
  control::injectHidEvent(Event::mouse(std::nullopt, type::kOtherMouseDragged, {55, 66}, 2));
  loop().runUntilIdle();
  EXPECT_EQ(cursorLocation(), (Point{55, 66}));
}

// A handler keeps the proxy it was handed and replaces it only when another tap's comes.
TEST_F(EventTapTest, ProxiesAreTheSameOnlyForOneTapOfOneStream) {
  // keeper returns a callback that records every proxy it is handed into the given vector.
  auto keeper = [](std::vector<TapProxy>& into) {
    return [&into](TapProxy p, EventType, Event&) {
      into.push_back(p);
      return TapResult::pass();
    };
  };
  std::vector<TapProxy> first, second, hid, later;
  tap("first", TapLocation::Session, TapPlacement::TailAppend, kMaskAllEvents, keeper(first));
  tap("second", TapLocation::Session, TapPlacement::TailAppend, kMaskAllEvents, keeper(second));
  tap("hid", TapLocation::Hid, TapPlacement::HeadInsert, kMaskAllEvents, keeper(hid));
  inject(type::kKeyDown, 1);
  inject(type::kKeyDown, 2);
  loop().runUntilIdle();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(hid.size(), 2u);
  // Two events through one tap give the same proxy, while proxies of different taps or a default
  // proxy differ, and two default proxies match.
  EXPECT_TRUE(first[0].sameAs(first[1]));
  EXPECT_TRUE(hid[0].sameAs(hid[1]));
  EXPECT_FALSE(first[0].sameAs(second[0]));
  EXPECT_FALSE(first[0].sameAs(hid[0]));
  EXPECT_FALSE(first[0].sameAs(TapProxy()));
  EXPECT_TRUE(TapProxy().sameAs(TapProxy()));

  // A fresh stream numbers its taps afresh: the same place in it is still another tap.
  control::reset();
  // After reset, a tap at the same place in the new stream hands out a proxy with the same
  // location but not the same identity.
  log.clear();
  tap("first again", TapLocation::Session, TapPlacement::TailAppend, kMaskAllEvents, keeper(later));
  tap("second again", TapLocation::Session);
  tap("hid again", TapLocation::Hid, TapPlacement::HeadInsert);
  inject(type::kKeyDown, 3);
  loop().runUntilIdle();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].location(), first[0].location());
  EXPECT_FALSE(later[0].sameAs(first[0]));
}

TEST_F(EventTapTest, TapsAndProxiesOfAFormerStreamDoNothing) {
  TapProxy proxy;
  auto old = tap("old", TapLocation::Hid, TapPlacement::TailAppend, kMaskAllEvents, [&](TapProxy p, EventType, Event&) {
    proxy = p;
    return TapResult::pass();
  });
  inject(type::kKeyDown, 1);
  loop().runUntilIdle();
  ASSERT_TRUE(proxy.isValid());

  control::reset();
  // Reset invalidates the saved proxy, and posting through it fails.
  EXPECT_FALSE(proxy.isValid());
  EXPECT_FALSE(proxy.post(tagged(type::kKeyDown, 2)));
  // Re-adding and enabling the old tap does not bring it back: event 3 reaches the session with no
  // old entry logged.
  old->runLoopSource()->addToMainLoop();
  old->enable(true);
  inject(type::kKeyDown, 3);
  loop().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"old:1"}));
  EXPECT_EQ(tagsOf(control::sessionEvents()), (std::vector<std::int64_t>{3}));
  // A default proxy cannot post either.
  EXPECT_FALSE(TapProxy().post(tagged(type::kKeyDown, 4)));
}

}  // namespace
}  // namespace nv::platform::events
