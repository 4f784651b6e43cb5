#include "engine/key_tap.h"

#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"
#include "engine/accel_override.h"
#include "engine/delivered_input.h"
#include "engine/program.h"
#include "engine/engine_state.h"
#include "engine/key_monitor.h"
#include "engine/smooth_scroll.h"
#include "actions/clicks.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "actions/shell_state.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"

namespace nv::engine {

namespace events = platform::events;
using events::TapResult;

namespace {
constexpr std::uint64_t kLookupMask = 0x9E;
constexpr std::uint64_t kFnFlag = 0x800000;
constexpr std::uint64_t kCapsLockFlag = 0x10000;
constexpr std::uint64_t kQuirkFlag = 0x20000000;
constexpr std::uint16_t kCapsLockKey = 57;

struct State {
  std::map<std::uint16_t, settings::BindAction> pending;
  std::uint64_t phys = 0;
  std::uint64_t last = 0;
};
State& state() {
  static State* s = new State();
  return *s;
}

// The key map of the current application's entry; the global entry when that entry is gone.
const settings::KeyBindings* currentKeyMap() {
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find(actions::curApp().appKey);
  if (it == apps.end()) it = apps.find("");
  return it == apps.end() ? nullptr : &it->second.key;
}

// Stored maps may hold any value a settings file carried: an action that is not in the table
// binds nothing.
bool usable(const settings::BindAction& b) { return b.isHotkey || actions::actionName(b.actionSel).has_value(); }

const settings::BindAction* find(const settings::KeyBindings& map, std::uint16_t key, std::uint64_t mod) {
  auto k = map.find(key);
  if (k == map.end()) return nullptr;
  auto m = k->second.find(mod);
  if (m == k->second.end() || !usable(m->second)) return nullptr;
  return &m->second;
}

std::int64_t modClicksId() {
  static const std::int64_t id = *actions::actionId("Mod Clicks");
  return id;
}

void releasePending(const settings::BindAction& binding);
void releaseKey(std::uint16_t keyCode) {
  auto it = state().pending.find(keyCode);
  if (it == state().pending.end()) return;
  settings::BindAction binding = std::move(it->second);
  state().pending.erase(it);
  releasePending(binding);
}

TapResult bindKeyDown(const events::TapProxy& proxy, events::Event& event) {
  auto autorepeat = event.integerValueField(events::field::kKeyboardAutorepeat);
  event.setFlags(event.flags() | heldModFlags());
  auto keyCode = static_cast<std::uint16_t>(event.integerValueField(events::field::kKeyboardKeycode));
  std::uint64_t mods = event.flags() >> 16;
  // Keys whose events always carry Fn are looked up as if Fn were not held.
  if (auto f = actions::keyCodeFlags().find(keyCode); f != actions::keyCodeFlags().end() && (f->second & kFnFlag))
    mods &= ~std::uint64_t{0x80};

  const auto* map = currentKeyMap();
  if (!map) return TapResult::pass();
  std::uint64_t extra = 0;
  // A click held with the key: pressed now, released with the key (an extra modifier the user
  // holds goes along with it, it does not make the press a whole click).
  const std::uint64_t clickPhase = 1;
  const settings::BindAction* found = find(*map, keyCode, mods & kLookupMask);
  if (!found) {
    found = find(*map, keyCode, 0);
    extra = (mods & kLookupMask) << 16;
  }
  if (!found) return TapResult::pass();

  settings::BindAction binding = *found;  // the map may change under the hooks
  // A fresh press of a key whose release was missed ends what that press holds first.
  if (autorepeat == 0 && state().pending.count(keyCode)) releaseKey(keyCode);
  if (autorepeat != 0 && state().pending.count(keyCode)) binding = state().pending[keyCode];
  state().pending[keyCode] = binding;
  if (binding.isHotkey) {
    auto down = events::Event::keyboard(events::SourceState::HidSystem, binding.hotkeyKey, true);
    down.setFlags(binding.hotkeyMod | extra);
    actions::markOwnEvent(down);
    proxy.post(down);
  } else if (binding.actionSel == modClicksId()) {
    if (autorepeat != 0) return TapResult::swallow();
    auto at = events::cursorLocation();
    actions::updateAppUnderCursor(at.x, at.y);
    actions::postModClick(binding.hotkeyMod, extra, binding.hotkeyKey, clickPhase, true);
  } else {
    program().runAction(binding.actionSel, false, extra, 0, binding.appName);
  }
  return TapResult::swallow();
}

TapResult keyDown(const events::TapProxy& proxy, events::Event& event) {
  auto result = bindKeyDown(proxy, event);
  // What became of the press, for its release (a repeat is no press of its own).
  if (event.integerValueField(events::field::kKeyboardAutorepeat) == 0)
    keyPressDecided(static_cast<std::uint16_t>(event.integerValueField(events::field::kKeyboardKeycode)),
                    !result.isSwallow());
  return result;
}

// Posts the release of what a pressed key's binding holds, to the session (the taps pass the
// program's own events), and forgets the key.
void releasePending(const settings::BindAction& binding) {
  if (binding.isHotkey) {
    auto up = events::Event::keyboard(events::SourceState::HidSystem, binding.hotkeyKey, false);
    up.setFlags(binding.hotkeyMod);
    actions::postOwnEvent(up);
    // The same record as the release of the modifier that the hot key names.
    up.setType(events::type::kFlagsChanged);
    up.setIntegerValueField(events::field::kKeyboardKeycode, actions::modifierKeyCode(binding.hotkeyMod));
    up.setFlags(0x100);
    actions::postOwnEvent(up);
  } else if (binding.actionSel == modClicksId()) {
    actions::postModClick(binding.hotkeyMod, 0, binding.hotkeyKey, 2, false);
  }
}

TapResult keyUp(events::Event& event) {
  event.setFlags(event.flags() | heldModFlags());
  auto keyCode = static_cast<std::uint16_t>(event.integerValueField(events::field::kKeyboardKeycode));
  // A key-up the applications must get: its down reached them, though this tap had swallowed it
  // (its callback ran so long that the system let the down go on) or never saw it.
  const bool downAtApplications = keyDownAtApplications(keyCode);
  if (!state().pending.count(keyCode)) {
    // Only a key the applications got is released to them: not one the key monitor recorded,
    // nor one whose release the program made already.
    const bool goesOn = keyReleaseGoesOn(keyCode);
    keyReleaseSeen(keyCode);
    return goesOn ? TapResult::pass() : TapResult::swallow();
  }
  keyReleaseSeen(keyCode);
  releaseKey(keyCode);
  return downAtApplications ? TapResult::pass() : TapResult::swallow();
}

TapResult flagsChanged(events::Event& event) {
  auto& s = state();
  auto keyCode = static_cast<std::uint16_t>(event.integerValueField(events::field::kKeyboardKeycode));
  if (keyCode == ownEventKeyCode) setHeldModFlags(event.flags());
  else s.phys = event.flags();
  std::uint64_t cur = (s.phys | heldModFlags()) & ~kQuirkFlag;
  setCurModFlags(cur);

  const auto& apps = settings::sharedApps().a.get();
  if (auto g = apps.find(""); g != apps.end() && g->second.cursorMod != 0) {
    std::uint64_t want = g->second.cursorMod & 0xFFFFFFFF;
    accelOverride().useAppRes = ((cur ^ want) & 0x9E0000) == 0;
    applyAccelerationOverride();
  }

  releaseZoomOfModifier(s.last, cur);
  s.last = cur;

  if (keyCode == kCapsLockKey && program().capslockNotif()) {
    bool on = (cur & kCapsLockFlag) != 0;
    platform::mainLoop().post([on] { showCapsLockNotice(on); });
  }
  event.setFlags(cur);
  return TapResult::pass();
}
}  // namespace

TapResult keyBindingTap(events::TapProxy proxy, events::EventType type, events::Event& event) {
  // The program's own keys pass untouched: no binding applies to its output.
  if (actions::isOwnEvent(event)) return TapResult::pass();
  switch (type) {
    case events::type::kKeyDown: return keyDown(proxy, event);
    case events::type::kKeyUp: return keyUp(event);
    case events::type::kFlagsChanged: return flagsChanged(event);
    case events::type::kTapDisabledByTimeout:
      // Releases that arrive while the tap is off are never seen: end what bound keys hold.
      releaseHeldKeys();
      program().switchTap(EngineTap::keyTap, true);
      followProgramModifiers();
      [[fallthrough]];
    default:
      setCurModFlags(0);
      event.setFlags(0);
      return TapResult::pass();
  }
}

const std::map<std::uint16_t, settings::BindAction>& pendingKeyUps() { return state().pending; }

void releaseHeldKeys() {
  // Their presses were swallowed: the releases still to come are swallowed too.
  while (!state().pending.empty()) releaseKey(state().pending.begin()->first);
}
void followProgramModifiers() { setHeldModFlags(actions::programModifierFlags()); }

std::uint64_t physModFlags() { return state().phys; }
std::uint64_t virtModFlags() { return heldModFlags(); }

void showCapsLockNotice(bool on) {
  program().showNotification(on ? "capslock.fill" : "capslock");
}

void resetKeyTap() {
  state() = State{};
  setCurModFlags(0);
  setHeldModFlags(0);
}

}  // namespace nv::engine
