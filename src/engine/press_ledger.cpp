#include "engine/press_ledger.h"

namespace nv::engine {

namespace {
constexpr std::uint32_t kStampBits = 0xFFFFFF;
std::size_t slot(InFlight what) { return static_cast<std::size_t>(what); }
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
    if (p.phase == Phase::DownFromUser || p.phase == Phase::ReleasePosted) p.uncertain = true;
}

std::uint32_t PressLedger::posted(InFlight what, std::uint64_t button) {
  auto& p = presses_[button];
  if (what == InFlight::ProgramRelease && p.phase == Phase::DownFromUser) p.phase = Phase::ReleasePosted;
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

bool PressLedger::passUserRelease(std::uint64_t button) const { return phase(button) != Phase::ReleasedByProgram; }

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
