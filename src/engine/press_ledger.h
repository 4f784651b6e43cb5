#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Where each press stands, per button (or per key): the user's press and the program's own.
// Bookkeeping only, without taps or loop: the program's taps tell it what they let on or
// swallowed, the watch of delivered input what reached the applications, the program what it
// posted, a gate what it let on; the taps, the gates, the monitors and the quit ask it.
//
// A user's press a tap lets on is DownAtTaps, and DownFromUser once the watch saw it reach the
// applications (without the watch it stays DownAtTaps, and the taps go by that). The program may
// then release it (a time-out, a sleep, the quit): ReleasePosted while that release is on its way,
// ReleasedByProgram once it got there (ReleasedEarly when nothing watches). The user's own release
// of that press is then one too many and is dropped; the user's release that got there first makes
// the program's one too many. A press a tap swallowed is Swallowed until a tap sees its release,
// and SwallowedReleased after, until the next press.
//
// The watch is switched off now and then (the system switches every tap off when it stalls): what
// passed meanwhile is not known, so a press held across that time may have been released already.
// The program's release of such a press is dropped (the user's, if still to come, releases it).
// A press a tap swallowed meanwhile may have gone on all the same: its release is let on.

namespace nv::engine {

// The program's events of a button that are on their way to the applications, queued in the
// stream: input of the button queued before them must not overtake them.
enum class InFlight {
  // A press the taps posted behind input of the button still queued.
  Press,
  // The up of a click the program replayed.
  ReplayedUp,
  // The program's release of the user's press.
  ProgramRelease,
};

class PressLedger {
 public:
  enum class Phase {
    Up,
    Swallowed,
    // A tap saw the release of a press it swallowed: the applications got neither, and a release
    // that goes on all the same (its callback ran too long) is one they must not get.
    SwallowedReleased,
    DownAtTaps,
    DownFromUser,
    ReleasePosted,
    ReleasedByProgram,
    ReleasedEarly,
  };

  // A tap of the program's decided the user's press, or saw the user's release (whatever it did
  // with it). A press the applications hold, or whose release is on its way, stays as it stands:
  // the watch and the gates follow it.
  void tapSawPress(std::uint64_t button, bool letOn);
  void tapSawRelease(std::uint64_t button);
  // Whether a release of the user's that no held record accounts for goes on: watched, only to a
  // press the applications hold; otherwise unless the press was swallowed or released already.
  bool releaseGoesOn(std::uint64_t button, bool watched) const;
  // Whether the applications got (or are getting) the press: watched, what the watch saw, or a
  // press of the program's taps on its way; otherwise what the taps let on.
  bool pressReached(std::uint64_t button, bool watched) const;
  // Presses a tap swallowed whose release no tap has seen yet.
  bool anySwallowedHeld() const;

  // The watch saw it reach the applications.
  void userPressReached(std::uint64_t button);
  void userReleaseReached(std::uint64_t button);
  void programReleaseReached(std::uint64_t button);
  void ownPressReached(std::uint64_t button);
  // An up of the program's own: true when it ended one of its own presses; otherwise it was the
  // program's release of the user's press, recorded as such.
  bool ownReleaseReached(std::uint64_t button);
  // The watch was off for a while.
  void watchWasOff();

  // The program posts an event of the button; the stamp of the user's press it is posted for.
  std::uint32_t posted(InFlight what, std::uint64_t button);
  // That event went through the stream, let on or dropped. The program's release of the user's
  // press that no gate dropped reached the applications, also when nothing saw it there.
  void settled(InFlight what, std::uint64_t button, std::uint32_t stamp);
  bool inFlight(InFlight what, std::uint64_t button) const;
  // Forgets what is in flight of that kind (the stream it was posted to is gone).
  void forgetInFlight(InFlight what);

  // A gate's decisions: the program's release with that stamp goes on only while the press it was
  // posted for is down there and known to be; the user's release goes on unless the program
  // released that press already or a tap swallowed it.
  bool passProgramRelease(std::uint64_t button, std::uint32_t stamp);
  bool passUserRelease(std::uint64_t button) const;
  // A gate let the program's release of the button on, as an ordinary own event of the program's.
  // The next event the watch sees is that release when it is an up of the button; takeGateRelease
  // says so once, and forgets it whatever event it is asked for.
  void gateLetProgramReleaseOn(std::uint64_t button);
  bool takeGateRelease(bool isUp, std::uint64_t button);

  Phase phase(std::uint64_t button) const;
  // The applications hold the user's press (also while the program's release is on its way).
  bool downAtApplications(std::uint64_t button) const;
  bool ownDownAtApplications(std::uint64_t button) const;
  // The user's presses the applications hold that nothing of the program's releases: the quit
  // releases them, and records them released.
  std::vector<std::uint64_t> takeUnreleasedPresses();

  void reset() {
    presses_.clear();
    gateRelease_ = 0;
  }

 private:
  struct Press {
    Phase phase = Phase::Up;
    // Counts the user's presses that reached the applications: a release stamped with an older
    // one is not this press's.
    std::uint32_t generation = 0;
    // Held across a time the watch was off.
    bool uncertain = false;
    std::array<int, 3> inFlight{};
    bool ownDown = false;
  };
  std::map<std::uint64_t, Press> presses_;
  // The button (plus one) whose release a gate let on last.
  std::uint64_t gateRelease_ = 0;
};

}  // namespace nv::engine
