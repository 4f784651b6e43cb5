/*
 * Turns diverted HID++ controls into posted session events, and runs the haptic requests that the
 * held-button engine asks for. Button reports are compared with the slot's btnState in the no-UI
 * mice table, so only changes become other-mouse up or down events; releaseHeldButtons clears
 * whatever a departed device left pressed. Thumb-wheel reports are read through the saved option
 * entry that the slot's optIndex points at, and become button-31 drags, pixel scrolls or magnify
 * gestures. gTouched and gCarry keep state between reports, and resetDivertedControls clears them
 * together with the button-10 flag. Haptic work reads the UI table on the main thread and sends
 * from the global queue.
 */
#include "devices/diverted_controls.h"

#include <cmath>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/feature_requests.h"
#include "platform/events/event_tap.h"
#include "settings/apps.h"

namespace nv::devices {

namespace ev = platform::events;

namespace {
// Records whether the previous thumb-wheel report had the touch bit set; a change in it decides
// whether button 31 is pressed or released.
bool gTouched = false;
// Holds the fractional drag left over from the last move report, which is added to the next one so
// truncation loses no motion; it is zeroed at each new touch.
double gCarry = 0.0;

void postButton(ev::EventType type, unsigned button, ev::Point at) {
  auto e = ev::Event::mouse(ev::SourceState::HidSystem, type, at, button);
  ev::post(ev::TapLocation::Session, e);
}
// Reads a signed 16-bit rotation from bytes 4 and 5, high byte first; for example 0xFF 0xFE gives
// -2.
std::int16_t rotationOf(const Report& r) { return static_cast<std::int16_t>((r[4] << 8) | r[5]); }
// Rounds away from zero, so any nonzero scroll amount yields at least one point: 0.3 becomes 1 and
// -0.3 becomes -1.
double awayFromZero(double v) { return v >= 0 ? std::ceil(v) : std::floor(v); }
// Rounds halves away from zero on both signs: 2.5 becomes 3 and -2.5 becomes -3.
double halfAwayFromZero(double v) { return v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5); }
}  // namespace

// The flag is a function-local static, so it exists before its first use; it is set while button
// 10 is down, and playHapticFeedback reads it to drop kind-0 feedback.
std::atomic<bool>& button10Held() {
  static std::atomic<bool> held{false};
  return held;
}
double& thumbWheelCarry() { return gCarry; }
void resetDivertedControls() {
  button10Held() = false;
  gTouched = false;
  gCarry = 0.0;
}

// Reads four control IDs from bytes 4-11 and keeps those that buttonForCid maps to a button. This
// set is compared with the buttons recorded as down for the slot: each button gone now gets an up
// event and each new one a down event, all at the cursor, and then the new set is recorded.
// Example: recorded {4,5} and report {5,6} give up for 4 and down for 6.
void postDivertedButtons(int slot, const Report& r) {
  if (slot < 0 || slot > 3) return;
  const ev::Point p = ev::cursorLocation();
  std::set<unsigned> now;
  for (int at = 4; at <= 10; at += 2)
    if (auto b = buttonForCid(static_cast<std::uint16_t>((r[at] << 8) | r[at + 1]))) now.insert(*b);
  // The old state is copied rather than referenced, because the table is modified afterwards and
  // both loops must see the state as it was before this report.
  const std::set<unsigned> before = sharedMiceNoUI().m.get()[slot].btnState;
  for (unsigned b : before) {
    if (now.count(b)) continue;
    postButton(ev::type::kOtherMouseUp, b, p);
    // The button-10 flag clears 10 ms after the release is posted, which keeps kind-0 haptic
    // feedback suppressed for that short time afterwards.
    if (b == 10) platform::mainLoop().postAfter(0.01, [] { button10Held() = false; });
  }
  for (unsigned b : now) {
    if (before.count(b)) continue;
    postButton(ev::type::kOtherMouseDown, b, p);
    if (b == 10) button10Held() = true;
  }
  sharedMiceNoUI().m.modify([&](auto& m) { m[slot].btnState = now; });
}

// Posts an up event for every button still recorded as down on the slot, then empties the record
// so no press stays open; it does nothing when no button is held.
void releaseHeldButtons(int slot) {
  if (slot < 0 || slot > 3) return;
  const auto held = sharedMiceNoUI().m.get()[slot].btnState;
  if (held.empty()) return;
  const ev::Point p = ev::cursorLocation();
  for (unsigned b : held) {
    postButton(ev::type::kOtherMouseUp, b, p);
    if (b == 10) platform::mainLoop().postAfter(0.01, [] { button10Held() = false; });
  }
  sharedMiceNoUI().m.modify([&](auto& m) { m[slot].btnState.clear(); });
}

// Settings come from the saved entry that the slot's optIndex points at, and an index out of range
// drops the report. A missing inversion entry counts as not inverted, and a missing speed counts
// as 1.0.
void onThumbWheelEvent(int slot, const Report& r) {
  using settings::TWUsage;
  if (slot < 0 || slot > 3) return;
  const int o = sharedMiceUI().m.get()[slot].optIndex;
  const auto& saved = settings::sharedMiceOpt().m.get();
  if (o < 0 || static_cast<std::size_t>(o) >= saved.size()) return;
  const auto& M = saved[o];
  const TWUsage u = M.twUsage;
  auto inv = [&](TWUsage use) {
    auto it = M.twDirInv.find(use);
    return it != M.twDirInv.end() && it->second;
  };
  auto speed = [&](TWUsage use) {
    auto it = M.twSpeed.find(use);
    return it != M.twSpeed.end() ? it->second : 1.0;
  };
  const double rot = rotationOf(r);
  auto& link = program();
  const ev::Point cursor = ev::cursorLocation();
  switch (u) {
    case TWUsage::None: return;
    case TWUsage::Button: {
      // Bit 1 of byte 9 is the touch flag; while touched, only a report whose byte 8 equals 2
      // counts as movement.
      const bool touched = (r[9] & 0x02) != 0;
      bool press = false, move = false, release = false;
      if (touched) {
        press = !gTouched;
        move = r[8] == 2;
        gTouched = true;
      } else {
        release = gTouched;
        gTouched = false;
      }
      // A touch beginning posts button 31 down and drops the leftover carry, and a touch ending
      // posts it up; only the reports in between move.
      if (press) {
        gCarry = 0;
        postButton(ev::type::kOtherMouseDown, 31, cursor);
      } else if (release) {
        postButton(ev::type::kOtherMouseUp, 31, cursor);
      } else if (move) {
        // Direction is negated unless inverted. Example: rot 3, speed 0.5, not inverted, carry 0.4
        // gives d = -12 + 0.4 = -11.6, so the step is -11 and the carry becomes -0.6.
        const double s = inv(u) ? 1.0 : -1.0;
        const double d = s * rot * 8.0 * speed(TWUsage::Button) + gCarry;
        const double step = std::trunc(d);
        gCarry = d - step;
        // The quirk threshold follows the button speed, at 24 per unit of speed.
        link.setQuirkThreshold(speed(TWUsage::Button) * 24.0);
        if (step != 0) {
          auto e = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kMouseMoved, cursor, 31);
          // Tagged as this program's own event, the drag moves along X only, with Y forced to 0.
          e.setIntegerValueField(ev::field::kSender, kOwnEventMarker);
          e.setIntegerValueField(ev::field::kMouseDeltaX, static_cast<std::int64_t>(step));
          e.setIntegerValueField(ev::field::kMouseDeltaY, 0);
          ev::post(ev::TapLocation::Session, e);
        }
      }
      return;
    }
    case TWUsage::HScroll:
    case TWUsage::VScroll: {
      if (rot == 0) return;
      // Each rotation unit is worth 100 points times the speed, and the vertical speed is also
      // scaled by the hi-res factor. Example: rot 1, vertical speed 1 and factor 0.5 give 50
      // points, fixed 5.0 and 5 lines.
      const double sign = inv(u) ? -100.0 : 100.0;
      const double v = u == TWUsage::HScroll ? sign * (rot * speed(TWUsage::HScroll))
                                             : sign * (rot * (speed(TWUsage::VScroll) * link.hiResFactor()));
      const double points = awayFromZero(v);
      auto e = ev::Event::scrollWheel(ev::SourceState::HidSystem, ev::ScrollUnit::Pixel, 2, 0, 0);
      e.setFlags(link.curModFlags());
      e.setIntegerValueField(ev::field::kScrollIsContinuous, 0);
      e.setIntegerValueField(ev::field::kSender, kOwnEventMarker);
      const double fixed = points / 10.0;
      double lines = 0;
      // The line delta keeps the sign of fixed and is at least one line. Example: points -3 give
      // fixed -0.3, which rounds to 0, so lines becomes -1.
      if (fixed != 0) lines = (fixed > 0 ? 1 : -1) * std::max(1.0, std::fabs(halfAwayFromZero(fixed)));
      const bool h = u == TWUsage::HScroll;
      // Axis 1 carries the vertical deltas and axis 2 the horizontal ones; the unused axis gets
      // zeros in all three fields.
      e.setIntegerValueField(ev::field::kScrollDeltaAxis1, h ? 0 : static_cast<std::int64_t>(lines));
      e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, h ? 0 : static_cast<std::int64_t>(points));
      e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, h ? 0.0 : fixed);
      e.setIntegerValueField(ev::field::kScrollDeltaAxis2, h ? static_cast<std::int64_t>(lines) : 0);
      e.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, h ? static_cast<std::int64_t>(points) : 0);
      e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis2, h ? fixed : 0.0);
      ev::post(ev::TapLocation::Session, e);
      return;
    }
    // The zoom rate starts at 0.02 and is multiplied by cmdSclGain while the current modifiers
    // include that app entry's cmdSclMod. The entry is found under the current sclKey, or the
    // fallback entry when that misses.
    case TWUsage::Zoom: {
      const auto& apps = settings::sharedApps().a.get();
      auto it = apps.find(link.sclKey());
      if (it == apps.end()) it = apps.find("");
      double rate = 0.02;
      if (it != apps.end() && (link.curModFlags() & it->second.scl.cmdSclMod) != 0)
        rate = 0.02 * it->second.scl.cmdSclGain;
      double m = rot * rate;
      if (inv(u)) m = -m;
      m *= speed(TWUsage::Zoom);
      // A nonzero rotation records the cursor and the app under it, then posts a magnify step; a
      // zero rotation ends the gesture.
      if (rot != 0) {
        link.saveCursorPoint(cursor);
        link.updateAppUnderCursor(cursor);
        link.postMagnifyGesture(m);
      } else {
        link.postMagnifyEnd();
      }
      return;
    }
  }
}

// The control ID is bytes 4-5, or bytes 6-7 when it equals 0x0034. A zero ID, a saved index out of
// range, or a key without a binding at entry 0 does nothing; otherwise the binding runs with the
// current modifier flags.
void onDivertedControl(int savedIndex, const Report& r) {
  std::uint16_t c = static_cast<std::uint16_t>((r[4] << 8) | r[5]);
  if (c == 0x0034) c = static_cast<std::uint16_t>((r[6] << 8) | r[7]);
  if (c == 0) return;
  const auto& keyboards = settings::sharedLogiKeysOpt().k.get();
  if (savedIndex < 0 || static_cast<std::size_t>(savedIndex) >= keyboards.size()) return;
  const auto& key = keyboards[savedIndex].key;
  auto it = key.find(c);
  if (it == key.end()) return;
  auto b = it->second.find(0);
  if (b == it->second.end()) return;
  program().runKeyBinding(b->second, program().curModFlags());
}

// Kinds outside 0-3 are ignored. Slots whose mouse is valid, has haptics and has this kind enabled
// are collected on the main thread, and then each plays its pattern on the global queue.
void playHapticFeedback(int kind) {
  if (kind < 0 || kind > 3) return;
  if (kind == 0 && button10Held()) return;
  // The table belongs to the main thread; the engine calls from there.
  auto slots = onMain([kind] {
    std::vector<int> out;
    const auto& mice = sharedMiceUI().m.get();
    for (int i = 0; i < 4; ++i)
      if (mice[i].valid && mice[i].hasHaptic && kind < static_cast<int>(mice[i].patternEn.size()) &&
          mice[i].patternEn[kind])
        out.push_back(i);
    return out;
  });
  for (int i : slots) platform::globalQueue().async([i, kind] { playPattern(i, kind); });
}

// Looks up the slot's waveform for the kind on the main thread, and sends it only when both the
// slot and the kind index are in range.
void playPattern(int slot, int kind) {
  auto waveform = onMain([slot, kind]() -> std::optional<std::uint8_t> {
    if (slot < 0 || slot > 3) return std::nullopt;
    const auto& pattern = sharedMiceUI().m.get()[slot].pattern;
    if (kind < 0 || kind >= static_cast<int>(pattern.size())) return std::nullopt;
    return pattern[kind];
  });
  if (waveform) playHaptic(slot, *waveform);
}

}  // namespace nv::devices
