// The ledger of presses on its own: sequences of what the user, the program and the system do with
// one button, against the stream the applications get. The gates and the watch are played here as
// the program's wiring plays them: a release reaches the applications only when the gate lets it
// on, and the watch records what got there.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/press_ledger.h"

namespace nv::engine {
namespace {

constexpr std::uint64_t kButton = 4;

// D: the user's press, U: the user's release, P: the program's release of the user's press,
// d and u: a press and release of the program's own.
class Stream {
 public:
  void step(const std::string& what) {
    if (what == "press") {
      got_ += 'D';
      ledger_.userPressReached(kButton);
    } else if (what == "release") {
      if (!ledger_.passUserRelease(kButton)) return;
      got_ += 'U';
      ledger_.userReleaseReached(kButton);
    } else if (what == "time-out" || what == "sleep") {
      // The program releases the press it holds: posted now, decided as it arrives.
      inFlight_.push_back(ledger_.posted(InFlight::ProgramRelease, kButton));
    } else if (what == "arrive") {
      const auto stamp = take();
      if (ledger_.passProgramRelease(kButton, stamp)) {
        got_ += 'P';
        ledger_.programReleaseReached(kButton);
      }
      ledger_.settled(InFlight::ProgramRelease, kButton, stamp);
    } else if (what == "arrive unseen") {
      // Past every gate and the watch while the system had them off.
      got_ += 'P';
      ledger_.settled(InFlight::ProgramRelease, kButton, take());
    } else if (what == "release unseen") {
      got_ += 'U';
    } else if (what == "swallowed press") {
      // A tap of the program's swallows it: the applications never get it.
      ledger_.tapSawPress(kButton, false);
    } else if (what == "release seen") {
      ledger_.tapSawRelease(kButton);
    } else if (what == "release past the taps") {
      // Its callback ran too long: it goes on as it came, to the gates.
      if (!ledger_.passUserRelease(kButton)) return;
      got_ += 'U';
      ledger_.userReleaseReached(kButton);
    } else if (what == "watch off") {
      ledger_.watchWasOff();
    } else if (what == "quit") {
      for (auto b : ledger_.takeUnreleasedPresses()) {
        EXPECT_EQ(b, kButton);
        got_ += 'P';
        // The watch sees the program's up of no press of its own.
        EXPECT_FALSE(ledger_.ownReleaseReached(b));
      }
    } else if (what == "own press") {
      got_ += 'd';
      ledger_.ownPressReached(kButton);
    } else if (what == "own release") {
      got_ += 'u';
      EXPECT_TRUE(ledger_.ownReleaseReached(kButton));
    } else {
      ADD_FAILURE() << "no step " << what;
    }
  }
  const std::string& got() const { return got_; }
  const PressLedger& ledger() const { return ledger_; }

 private:
  std::uint32_t take() {
    if (inFlight_.empty()) {
      ADD_FAILURE() << "nothing in flight";
      return 0;
    }
    const auto stamp = inFlight_.front();
    inFlight_.pop_front();
    return stamp;
  }
  PressLedger ledger_;
  std::deque<std::uint32_t> inFlight_;
  std::string got_;
};

TEST(PressLedgerTest, EachPressGetsOneReleaseWhoeverSendsIt) {
  const struct {
    std::vector<std::string> steps;
    const char* stream;
  } cases[] = {
      {{"press", "release"}, "DU"},
      // The program's release got there first: the user's is dropped.
      {{"press", "time-out", "arrive", "release"}, "DP"},
      {{"press", "sleep", "arrive", "release", "press", "release"}, "DPDU"},
      // The user's got there first: the program's is dropped, also behind a new press.
      {{"press", "time-out", "release", "arrive"}, "DU"},
      {{"press", "time-out", "release", "press", "arrive", "release"}, "DUDU"},
      {{"press", "time-out", "time-out", "arrive", "arrive", "release"}, "DP"},
      // The quit releases what nothing else does, once.
      {{"press", "quit"}, "DP"},
      {{"press", "quit", "quit"}, "DP"},
      {{"press", "time-out", "arrive", "quit"}, "DP"},
      {{"press", "time-out", "quit", "arrive"}, "DP"},
      {{"press", "time-out", "release", "quit", "arrive"}, "DU"},
      // The program's release passed while every tap was off: it counts all the same.
      {{"press", "time-out", "arrive unseen", "quit"}, "DP"},
      {{"press", "time-out", "arrive unseen", "release"}, "DP"},
      // The user's release passed while every tap was off: the program's after it is dropped,
      // and a press held across that time is released by the user's release still to come.
      {{"press", "release unseen", "watch off", "time-out", "arrive"}, "DU"},
      {{"press", "watch off", "time-out", "arrive", "release"}, "DU"},
      {{"press", "watch off", "time-out", "arrive", "quit"}, "DP"},
      {{"press", "watch off", "release", "time-out", "arrive"}, "DU"},
      // A press the applications got before the program saw it still gets its release.
      {{"release"}, "U"},
      {{"release", "press", "time-out", "arrive", "release"}, "UDP"},
      // The release of a press a tap swallowed is dropped, also after the program released an
      // earlier press; one a tap let on goes on.
      {{"swallowed press", "release past the taps"}, ""},
      {{"press", "time-out", "arrive", "swallowed press", "release past the taps"}, "DP"},
      {{"press", "release", "swallowed press", "release past the taps", "press", "release"}, "DUDU"},
      // A tap saw that release and swallowed it, yet it went on (its callback ran too long).
      {{"press", "time-out", "arrive", "swallowed press", "release seen", "release past the taps"}, "DP"},
      {{"swallowed press", "release seen", "release past the taps", "press", "release"}, "DU"},
      // Swallowed while the watch was off: perhaps it went on all the same, so its release does.
      {{"swallowed press", "watch off", "release past the taps"}, "U"},
      {{"swallowed press", "watch off", "release seen", "release past the taps"}, "U"},
      {{"press", "time-out", "arrive", "swallowed press", "watch off", "release past the taps"}, "DP"},
      // The program's own presses are apart from the user's.
      {{"press", "own press", "own release", "release"}, "DduU"},
      {{"own press", "press", "time-out", "arrive", "own release", "release"}, "dDPu"},
  };
  for (const auto& c : cases) {
    Stream s;
    std::string steps;
    for (const auto& step : c.steps) {
      s.step(step);
      steps += step + ", ";
    }
    EXPECT_EQ(s.got(), c.stream) << steps;
    EXPECT_FALSE(s.ledger().inFlight(InFlight::ProgramRelease, kButton)) << steps;
  }
}

// What the taps ask of a release no held record accounts for, and of a press, with the watch and
// without it (then the taps' own decisions stand for what reached the applications).
TEST(PressLedgerTest, TheTapsDecideByWhatTheyAndTheWatchSaw) {
  enum Before { Nothing, LetOn, Swallowed, SeenThere, ReleasedAtTimeOut };
  const struct {
    const char* what;
    Before before;
    bool watched;
    bool pressReached;
    bool releaseGoesOn;
  } cases[] = {
      {"a press before the start, watched", Nothing, true, false, false},
      {"a press before the start", Nothing, false, false, true},
      {"let on, unseen by the watch", LetOn, true, false, false},
      {"let on, nothing watches", LetOn, false, true, true},
      {"swallowed, watched", Swallowed, true, false, false},
      {"swallowed", Swallowed, false, false, false},
      {"seen at the applications", SeenThere, true, true, true},
      {"released by the program at a time-out, watched", ReleasedAtTimeOut, true, false, false},
      {"released by the program at a time-out", ReleasedAtTimeOut, false, false, false},
  };
  for (const auto& c : cases) {
    PressLedger l;
    switch (c.before) {
      case Nothing: break;
      case LetOn: l.tapSawPress(kButton, true); break;
      case Swallowed: l.tapSawPress(kButton, false); break;
      case SeenThere:
        l.tapSawPress(kButton, false);  // its callback ran too long: it went on all the same
        l.userPressReached(kButton);
        break;
      case ReleasedAtTimeOut: {
        l.tapSawPress(kButton, true);
        if (c.watched) l.userPressReached(kButton);
        const auto stamp = l.posted(InFlight::ProgramRelease, kButton);
        if (c.watched) {
          ASSERT_TRUE(l.passProgramRelease(kButton, stamp));
          l.programReleaseReached(kButton);
        }
        l.settled(InFlight::ProgramRelease, kButton, stamp);
        break;
      }
    }
    EXPECT_EQ(l.pressReached(kButton, c.watched), c.pressReached) << c.what;
    EXPECT_EQ(l.releaseGoesOn(kButton, c.watched), c.releaseGoesOn) << c.what;
    // Once a tap saw the release, the pair is done: a new press starts afresh.
    l.tapSawRelease(kButton);
    l.tapSawPress(kButton, true);
    EXPECT_EQ(l.releaseGoesOn(kButton, false), true) << c.what << ", then pressed again";
  }
}

// What the taps and the quit ask of it along the way.
TEST(PressLedgerTest, AnswersWhereThePressStands) {
  PressLedger l;
  EXPECT_FALSE(l.downAtApplications(kButton));
  l.userPressReached(kButton);
  EXPECT_TRUE(l.downAtApplications(kButton));
  const auto stamp = l.posted(InFlight::ProgramRelease, kButton);
  EXPECT_TRUE(l.inFlight(InFlight::ProgramRelease, kButton));
  EXPECT_FALSE(l.inFlight(InFlight::Press, kButton)) << "each kind counted apart";
  EXPECT_TRUE(l.downAtApplications(kButton)) << "until the program's release got there";
  EXPECT_TRUE(l.takeUnreleasedPresses().empty()) << "its release is on its way";
  EXPECT_TRUE(l.passProgramRelease(kButton, stamp));
  l.programReleaseReached(kButton);
  l.settled(InFlight::ProgramRelease, kButton, stamp);
  EXPECT_FALSE(l.inFlight(InFlight::ProgramRelease, kButton));
  EXPECT_FALSE(l.downAtApplications(kButton));
  EXPECT_EQ(l.phase(kButton), PressLedger::Phase::ReleasedByProgram);
  EXPECT_FALSE(l.passUserRelease(kButton));
  EXPECT_TRUE(l.passUserRelease(kButton + 1)) << "another button";
}

}  // namespace
}  // namespace nv::engine
