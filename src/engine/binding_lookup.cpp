/*
 * Finds the binding a held button and modifier word select in a button map, and summarizes what
 * that button and word can still lead to. A lookup tries the exact modifier key first, then falls
 * back to the heaviest key whose named modifiers are all held and whose chord byte matches. The
 * result also carries the held modifiers the chosen key leaves unnamed. The click, move and scroll
 * lookups and the summary all read the button map of the entry under curApp.appKey.
 */
#include <bit>

#include "actions/shell_state.h"
#include "engine/held_buttons.h"
#include "settings/apps.h"

namespace nv::engine {

using settings::ActDir;
using settings::ActGes;
using settings::ButtonBindings;
using settings::ModBtnBindings;

namespace {

// A key k names a subset of the held word: every modifier it names is held and its chord byte
// equals the press's (a plain key matches only plain presses).
bool isSubsetCandidate(std::uint64_t mod, std::uint64_t k) { return ((mod ^ k) & (k | kChordButtonBits)) == 0; }
// The weight is the number of set bits, so a key naming more modifiers outranks one naming fewer.
int weight(std::uint64_t k) { return std::popcount(k); }

// Walks modifier key, gesture, direction. Returns null when any level is absent, so callers need
// no separate existence check.
const settings::BindAction* at(const ModBtnBindings& mods, std::uint64_t k, ActGes g, ActDir d) {
  auto m = mods.find(k);
  if (m == mods.end()) return nullptr;
  auto ge = m->second.find(g);
  if (ge == m->second.end()) return nullptr;
  auto di = ge->second.find(d);
  return di == ge->second.end() ? nullptr : &di->second;
}

bool hasGesture(const ModBtnBindings& mods, std::uint64_t k, ActGes g) {
  auto m = mods.find(k);
  return m != mods.end() && m->second.count(g) != 0;
}

// The button map of the entry under curApp.appKey; a key naming no entry binds nothing.
const ButtonBindings& currentButtonMap() {
  // A shared empty map, so a key naming no entry can still be returned by reference.
  static const ButtonBindings empty;
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find(actions::curApp().appKey);
  return it == apps.end() ? empty : it->second.btn;
}

}  // namespace

// With no key equal to mod, the heaviest subset key that binds this gesture and direction wins.
// For held mod 0x06 where keys 0x04 and 0x06 exist only at other gestures, key 0x04 is chosen, and
// the remainder 0x02 is returned as the modifiers the binding leaves unused.
FoundBinding lookUpBinding(const ButtonBindings& btn, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir) {
  auto b = btn.find(button);
  if (b == btn.end()) return {};
  // An exact match uses every held modifier, so its remainder is 0.
  if (const auto* exact = at(b->second, mod, ges, dir)) return {*exact, 0};
  const settings::BindAction* best = nullptr;
  std::uint64_t bestKey = 0;
  for (const auto& [k, gestures] : b->second) {
    if (!isSubsetCandidate(mod, k)) continue;
    const auto* found = at(b->second, k, ges, dir);
    if (!found) continue;
    // Strictly greater weight replaces: among equal weights the first in map order stays.
    if (!best || weight(k) > weight(bestKey)) {
      best = found;
      bestKey = k;
    }
  }
  if (!best) return {};
  return {*best, bestKey ^ mod};
}

// Summarizes what can follow the press of button under mod: whether it starts some chord, its long
// press, whether moves or scrolls are bound, and the modifiers left over.
BindingMap bindingMapOf(const ButtonBindings& btn, std::uint64_t button, std::uint64_t mod) {
  BindingMap out;
  for (const auto& [b2, mods] : btn) {
    for (const auto& [k, gestures] : mods) {
      // A chord key holds the first button of the chord in its second byte. Any button whose map
      // has such a key naming this button marks this button as one that can start a chord.
      if ((k & kChordBit) != 0 && ((k >> 8) & 0x7F) == button) out.hasModBtn = true;
    }
  }
  auto b = btn.find(button);
  if (b == btn.end()) return out;
  const auto& mods = b->second;
  bool hasMove = hasGesture(mods, mod, ActGes::Move);
  bool hasScroll = hasGesture(mods, mod, ActGes::Scroll);
  // An exact key that has any long-press gesture ends the search. Move and scroll then count only
  // at the exact key, and nothing is left over.
  if (hasGesture(mods, mod, ActGes::LongPress)) {
    if (const auto* lp = at(mods, mod, ActGes::LongPress, ActDir::None)) out.longPress = *lp;
    out.hasGesOrLongPress = out.longPress.has_value() || hasMove;
    out.hasScroll = hasScroll;
    out.remainMod = 0;
    return out;
  }
  std::optional<std::uint64_t> best;
  for (const auto& [k, gestures] : mods) {
    if (!isSubsetCandidate(mod, k)) continue;
    // Strictly greater weight replaces, as in lookUpBinding. Move and scroll are counted from
    // every subset key, not only from the chosen one.
    if (gestures.count(ActGes::LongPress) != 0 && (!best || weight(k) > weight(*best))) best = k;
    if (!hasMove) hasMove = gestures.count(ActGes::Move) != 0;
    if (!hasScroll) hasScroll = gestures.count(ActGes::Scroll) != 0;
  }
  if (best) {
    if (const auto* lp = at(mods, *best, ActGes::LongPress, ActDir::None)) out.longPress = *lp;
    out.hasGesOrLongPress = out.longPress.has_value() || hasMove;
    // remainMod is set even when the chosen key has no ActDir::None long press, which leaves
    // longPress empty.
    out.remainMod = *best ^ mod;
  } else {
    out.hasGesOrLongPress = hasMove;
  }
  out.hasScroll = hasScroll;
  return out;
}

// The three lookups differ only in gesture: a click is looked up with no direction.
FoundBinding clickBinding(std::uint64_t button, std::uint64_t mod) {
  return lookUpBinding(currentButtonMap(), button, mod, ActGes::Click, ActDir::None);
}
FoundBinding directionBinding(std::uint64_t button, std::uint64_t mod, ActDir dir) {
  return lookUpBinding(currentButtonMap(), button, mod, ActGes::Move, dir);
}
FoundBinding scrollBinding(std::uint64_t button, std::uint64_t mod, ActDir dir) {
  return lookUpBinding(currentButtonMap(), button, mod, ActGes::Scroll, dir);
}
BindingMap bindingMapFor(std::uint64_t button, std::uint64_t mod) {
  return bindingMapOf(currentButtonMap(), button, mod);
}

}  // namespace nv::engine
