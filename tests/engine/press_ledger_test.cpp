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
