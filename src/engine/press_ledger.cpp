#include "engine/press_ledger.h"

namespace nv::engine {

namespace {
constexpr std::uint32_t kStampBits = 0xFFFFFF;
std::size_t slot(InFlight what) { return static_cast<std::size_t>(what); }
}

void PressLedger::tapSawPress(std::uint64_t button, bool letOn) {
  auto& p = presses_[button];
  if (p.phase == Phase::DownFromUser || p.phase == Phase::ReleasePosted) return;
  // The applications' last press of the button was released by the program: a press they do not
  // get leaves it so, and the release of either that goes on all the same is dropped.
  if (!letOn && p.phase == Phase::ReleasedByProgram) return;
  p.phase = letOn ? Phase::DownAtTaps : Phase::Swallowed;
  p.uncertain = false;
}

void PressLedger::tapSawRelease(std::uint64_t button) {
  auto it = presses_.find(button);
  if (it == presses_.end()) return;
  auto& ph = it->second.phase;
  // A press swallowed while the watch was off may have gone on all the same: its release is not
  // held back.
  if (ph == Phase::Swallowed) ph = it->second.uncertain ? Phase::Up : Phase::SwallowedReleased;
  else if (ph == Phase::DownAtTaps || ph == Phase::ReleasedEarly) ph = Phase::Up;
}

bool PressLedger::releaseGoesOn(std::uint64_t button, bool watched) const {
  if (watched) return downAtApplications(button);
  const auto ph = phase(button);
  // A release after the pair a tap swallowed is one the taps know nothing of: it goes on, as one
  // of a press made before the start would.
  return ph != Phase::Swallowed && ph != Phase::ReleasedEarly && ph != Phase::ReleasePosted &&
         ph != Phase::ReleasedByProgram;
}

bool PressLedger::pressReached(std::uint64_t button, bool watched) const {
  if (watched) return inFlight(InFlight::Press, button) || downAtApplications(button);
  return phase(button) == Phase::DownAtTaps || downAtApplications(button);
}

bool PressLedger::anySwallowedHeld() const {
  for (const auto& [button, p] : presses_)
    if (p.phase == Phase::Swallowed) return true;
  return false;
}

void PressLedger::gateLetProgramReleaseOn(std::uint64_t button) {
  // Recorded as released once the watch sees it: the second gate decides it afresh when the
  // system let it past the first as it came.
  gateRelease_ = button + 1;
}

bool PressLedger::takeGateRelease(bool isUp, std::uint64_t button) {
  const bool was = isUp && gateRelease_ == button + 1;
  gateRelease_ = 0;
  return was;
}

void PressLedger::userPressReached(std::uint64_t button) {
  auto& p = presses_[button];
  p.phase = Phase::DownFromUser;
  p.generation = (p.generation + 1) & kStampBits;
  p.uncertain = false;
}

void PressLedger::userReleaseReached(std::uint64_t button) {
  auto& p = presses_[button];
  p.phase = Phase::Up;
  p.uncertain = false;
}

void PressLedger::programReleaseReached(std::uint64_t button) {
  auto& p = presses_[button];
  if (p.phase == Phase::DownFromUser || p.phase == Phase::ReleasePosted) p.phase = Phase::ReleasedByProgram;
}

void PressLedger::ownPressReached(std::uint64_t button) { presses_[button].ownDown = true; }

bool PressLedger::ownReleaseReached(std::uint64_t button) {
  auto& p = presses_[button];
  if (p.ownDown) {
    p.ownDown = false;
    return true;
  }
  programReleaseReached(button);
  return false;
}

void PressLedger::watchWasOff() {
  for (auto& [button, p] : presses_)
    if (p.phase == Phase::DownFromUser || p.phase == Phase::ReleasePosted || p.phase == Phase::Swallowed)
      p.uncertain = true;
}

std::uint32_t PressLedger::posted(InFlight what, std::uint64_t button) {
  auto& p = presses_[button];
  if (what == InFlight::ProgramRelease && p.phase == Phase::DownFromUser) p.phase = Phase::ReleasePosted;
  // Nothing watches: the release goes past the taps, and nothing drops it.
  if (what == InFlight::ProgramRelease && p.phase == Phase::DownAtTaps) p.phase = Phase::ReleasedEarly;
  ++p.inFlight[slot(what)];
  return p.generation;
}

void PressLedger::settled(InFlight what, std::uint64_t button, std::uint32_t stamp) {
  auto& p = presses_[button];
  int& n = p.inFlight[slot(what)];
  if (n > 0) --n;
  // Still posted and not dropped: it passed every gate while they were off, unseen.
  if (what == InFlight::ProgramRelease && n == 0 && p.phase == Phase::ReleasePosted && p.generation == stamp)
    p.phase = Phase::ReleasedByProgram;
}

bool PressLedger::inFlight(InFlight what, std::uint64_t button) const {
  auto it = presses_.find(button);
  return it != presses_.end() && it->second.inFlight[slot(what)] > 0;
}

void PressLedger::forgetInFlight(InFlight what) {
  for (auto& [button, p] : presses_) p.inFlight[slot(what)] = 0;
}

bool PressLedger::passProgramRelease(std::uint64_t button, std::uint32_t stamp) {
  auto it = presses_.find(button);
  if (it == presses_.end()) return false;
  auto& p = it->second;
  if (p.phase != Phase::ReleasePosted || p.generation != stamp) return false;
  if (p.uncertain) {
    // Perhaps released by the user already; if not, the user's release still to come does it.
    p.phase = Phase::DownFromUser;
    return false;
  }
  return true;
}

bool PressLedger::passUserRelease(std::uint64_t button) const {
  // Also the release of a press a tap swallowed that went past a tap that was off: the
  // applications never got that press.
  const auto ph = phase(button);
  if (ph == Phase::Swallowed) return presses_.at(button).uncertain;
  return ph != Phase::ReleasedByProgram && ph != Phase::SwallowedReleased;
}

PressLedger::Phase PressLedger::phase(std::uint64_t button) const {
  auto it = presses_.find(button);
  return it == presses_.end() ? Phase::Up : it->second.phase;
}

bool PressLedger::downAtApplications(std::uint64_t button) const {
  const auto ph = phase(button);
  return ph == Phase::DownFromUser || ph == Phase::ReleasePosted;
}

bool PressLedger::ownDownAtApplications(std::uint64_t button) const {
  auto it = presses_.find(button);
  return it != presses_.end() && it->second.ownDown;
}

std::vector<std::uint64_t> PressLedger::takeUnreleasedPresses() {
  std::vector<std::uint64_t> out;
  for (auto& [button, p] : presses_) {
    if (p.phase != Phase::DownFromUser) continue;
    out.push_back(button);
    p.phase = Phase::ReleasedByProgram;
  }
  return out;
}

}  // namespace nv::engine
