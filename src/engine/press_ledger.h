#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Where each press stands at the applications, per button (or per key): the user's press and the
// program's own. Bookkeeping only, without taps or loop: the watch of delivered input tells it what
// reached the applications, the program what it posted, the gates ask it what to let on.
//
// A user's press goes Up -> DownFromUser when it reaches the applications. The program may then
// release it (a time-out, a sleep, the quit): ReleasePosted while that release is on its way,
// ReleasedByProgram once it got there. The user's own release of that press is then one too many
// and is dropped; the user's release that got there first makes the program's one too many.
//
// The watch is switched off now and then (the system switches every tap off when it stalls): what
// passed meanwhile is not known, so a press held across that time may have been released already.
// The program's release of such a press is dropped (the user's, if still to come, releases it).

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
  enum class Phase { Up, DownFromUser, ReleasePosted, ReleasedByProgram };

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
  // released that press already.
  bool passProgramRelease(std::uint64_t button, std::uint32_t stamp);
  bool passUserRelease(std::uint64_t button) const;

  Phase phase(std::uint64_t button) const;
  // The applications hold the user's press (also while the program's release is on its way).
  bool downAtApplications(std::uint64_t button) const;
  bool ownDownAtApplications(std::uint64_t button) const;
  // The user's presses the applications hold that nothing of the program's releases: the quit
  // releases them, and records them released.
  std::vector<std::uint64_t> takeUnreleasedPresses();

  void reset() { presses_.clear(); }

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
};

}  // namespace nv::engine
