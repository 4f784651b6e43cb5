#include "engine/key_monitor.h"

#include <optional>
#include <string>
#include <type_traits>

#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"
#include "actions/clicks.h"
#include "actions/keystrokes.h"
#include "devices/keyboards.h"
#include "engine/button_monitor.h"
#include "engine/delivered_input.h"
#include "engine/key_tap.h"
#include "engine/program.h"
#include "settings/apps.h"
#include "settings/binding_edits.h"
#include "settings/device_options.h"
#include "settings/ui_highlights.h"

namespace nv::engine {

namespace events = platform::events;
using events::TapResult;
using settings::AppMap;
using settings::BindAction;
using settings::BtnHilited;
using settings::CidHilited;
using settings::KeyHilited;

namespace {
constexpr std::uint64_t kModifierFlags = 0x9E0000;
constexpr std::uint64_t kPlaceholderKey = 0xFFFF;

void tellKeyBindChanged() {
  keyBindChanges().modify([](std::uint64_t& n) { ++n; });
}

// A fresh KeyBind whose every change is told through keyBindChanges.
std::unique_ptr<KeyBind> observedKeyBind() {
  auto kb = std::make_unique<KeyBind>();
  kb->raw.observe(tellKeyBindChanged);
  kb->key.observe(tellKeyBindChanged);
  kb->keyDownCount.observe(tellKeyBindChanged);
  kb->modAllUp.observe(tellKeyBindChanged);
  kb->modLocked.observe(tellKeyBindChanged);
  return kb;
}

std::unique_ptr<KeyBind>& keyBindSlot() {
  static auto* s = new std::unique_ptr<KeyBind>(observedKeyBind());
  return *s;
}
bool& keyMonitorFlag() {
  static bool running = false;
  return running;
}
bool& recordingTapOn() {
  static bool on = false;
  return on;
}
bool recordingTapWanted() {
  // While a monitor has the key tap off, the releases of bound keys whose hold the program ended
  // come here, to be swallowed: their presses never reached the applications. So do the releases
  // of keys whose press this tap swallowed, after the highlight that recorded them has gone: with
  // no tap on they would reach the applications alone.
  if ((keyMonitorFlag() || buttonMonitorRunning()) && keyPressesSwallowedHeld()) return true;
  const bool keyRows = settings::sharedKeyHighlighted().h.get().key.has_value() ||
                       settings::sharedLogiKeybHighlighted().h.get().cid.has_value();
  return settings::sharedBtnHighlighted().h.get().btn.has_value() ||
         (keyRows && !settings::sharedPhyKeyHighlighted().usage.get());
}
void switchRecordingTap(bool on) {
  program().switchTap(EngineTap::keyMonitorTap, on);
}

std::string editedId() { return program().editedAppId(); }

std::int64_t idOf(const char* name) { return actions::actionId(name).value_or(-1); }

// ---- places in the stores (null when any level is missing) ----
// Each works on a store read (const, giving a const place) and on the value a store's change
// hands over (giving a place to write).
template <class T, class Of>
using ConstLike = std::conditional_t<std::is_const_v<Of>, const T, T>;

template <class Map, class Key>
auto child(Map& map, const Key& key) -> decltype(&map.begin()->second) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

template <class Bindings>
ConstLike<BindAction, Bindings>* keyPlace(Bindings& map, std::uint64_t key, std::uint64_t mod) {
  auto* k = child(map, key);
  return k ? child(*k, mod) : nullptr;
}
template <class Map>
ConstLike<BindAction, Map>* keyPlace(Map& apps, const std::string& id, std::uint64_t key, std::uint64_t mod) {
  auto* e = child(apps, id);
  return e ? keyPlace(e->key, key, mod) : nullptr;
}
template <class Map>
ConstLike<BindAction, Map>* buttonPlace(Map& apps, const std::string& id, const BtnHilited& h) {
  auto* e = child(apps, id);
  if (!e || !h.btn) return nullptr;
  auto* b = child(e->btn, *h.btn);
  auto* m = b ? child(*b, h.mod) : nullptr;
  auto* g = m ? child(*m, h.ges) : nullptr;
  return g ? child(*g, h.dir) : nullptr;
}
template <class Options>
ConstLike<BindAction, Options>* logiPlace(Options& k, const CidHilited& h) {
  if (!h.cid || h.optIdx < 0 || static_cast<std::size_t>(h.optIdx) >= k.size()) return nullptr;
  auto* c = child(k[static_cast<std::size_t>(h.optIdx)].key, *h.cid);
  return c ? child(*c, std::uint64_t{0}) : nullptr;
}

std::optional<BindAction> copyOf(const BindAction* b) { return b ? std::optional<BindAction>(*b) : std::nullopt; }
bool sameOptional(const std::optional<BindAction>& a, const std::optional<BindAction>& b) {
  if (!a || !b) return !a && !b;
  return settings::bindActionEqual(*a, *b);
}

bool runsUrl(const BindAction* b) { return b && !b->isHotkey && b->actionSel == idOf("Url"); }

// A highlighted row whose binding runs "Url": keys go to its text field.
bool urlRowHighlighted() {
  const auto& apps = settings::sharedApps().a.get();
  auto id = editedId();
  const auto& bh = settings::sharedBtnHighlighted().h.get();
  if (bh.btn && runsUrl(buttonPlace(apps, id, bh))) return true;
  const auto& kh = settings::sharedKeyHighlighted().h.get();
  if (kh.key && !kh.src && runsUrl(keyPlace(apps, id, *kh.key, kh.mod))) return true;
  const auto& logi = settings::sharedLogiKeysOpt().k.get();
  const auto& ch = settings::sharedLogiKeybHighlighted().h.get();
  return ch.cid && runsUrl(logiPlace(logi, ch));
}

// The fields a recorded combination writes, each as its own change of the store; the place is
// looked up again for each, and the write stops where it has gone.
template <class Store, class Locate>
void writeHotkey(Store& store, Locate locate, std::uint16_t keycode, std::uint64_t mod, bool clickThrough) {
  auto doNothing = idOf("Do Nothing");
  auto set = [&](auto field) {
    bool found = false;
    store.modify([&](auto& value) {
      if (BindAction* b = locate(value)) {
        field(*b);
        found = true;
      }
    });
    return found;
  };
  set([](BindAction& b) { b.isHotkey = true; }) && set([&](BindAction& b) { b.actionSel = doNothing; }) &&
      set([&](BindAction& b) { b.hotkeyKey = keycode; }) && set([&](BindAction& b) { b.hotkeyMod = mod; }) &&
      set([&](BindAction& b) { b.clickTh = clickThrough; }) && set([&](BindAction& b) { b.clickThEn = clickThrough; }) &&
      set([](BindAction& b) { b.multiShot = false; });
}

// Exceptions whose binding at the place equalled the global one before the write follow it.
template <class Locate>
void carryToExceptions(const std::vector<std::string>& keys, const std::optional<BindAction>& old, Locate locate) {
  auto& store = settings::sharedApps().a;
  const auto* global = locate(store.get(), std::string());
  if (!old || !global) return;
  BindAction now = *global;
  for (const auto& k : keys) {
    const auto* x = locate(store.get(), k);
    if (!x || !settings::bindActionEqual(*x, *old)) continue;
    store.modify([&](AppMap& m) {
      if (auto* b = locate(m, k)) *b = now;
    });
  }
}

void complete(std::uint16_t keycode, std::uint64_t kflags) {
  auto& apps = settings::sharedApps().a;
  auto id = editedId();
  std::uint64_t mod = sharedKeyBind().raw.get() | kflags;
  if (auto bh = settings::sharedBtnHighlighted().h.get(); bh.btn) {
    if (*bh.btn > 31) return;
    auto locate = [bh](auto& m, const std::string& key) { return buttonPlace(m, key, bh); };
    auto old = copyOf(locate(apps.get(), id));
    if (!old) return;
    writeHotkey(apps, [&](AppMap& m) { return locate(m, id); }, keycode, mod, true);
    if (id.empty()) carryToExceptions(settings::unlockedButtonExceptionKeys(), old, locate);
    return;
  }
  if (auto ch = settings::sharedLogiKeybHighlighted().h.get(); ch.cid) {
    writeHotkey(settings::sharedLogiKeysOpt().k, [ch](std::vector<settings::LogiKeyOpt>& k) { return logiPlace(k, ch); },
                keycode, mod, false);
    return;
  }
  if (auto kh = settings::sharedKeyHighlighted().h.get(); kh.key) {
    if (kh.src) {
      reassignKeyTrigger(keycode);
      return;
    }
    auto locate = [kh](auto& m, const std::string& key) { return keyPlace(m, key, *kh.key, kh.mod); };
    auto old = copyOf(locate(apps.get(), id));
    if (!old) return;
    writeHotkey(apps, [&](AppMap& m) { return locate(m, id); }, keycode, mod, false);
    if (id.empty()) carryToExceptions(settings::unlockedKeyExceptionKeys(), old, locate);
  }
}

// In this order, each through its setter; the tap follows all of them.
void clearKeyHighlights() {
  settings::sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
  settings::sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  settings::sharedPhyKeyHighlighted().usage = std::nullopt;
}

void resetKeyBind(KeyBind& kb) {
  kb.modLocked = false;
  kb.raw = 0;
  kb.key = 0xFFFF;
}

std::uint64_t keyFlags(std::uint16_t keycode) {
  auto f = actions::keyCodeFlags().find(keycode);
  return f == actions::keyCodeFlags().end() ? 0x100 : f->second;
}

// ---- key-map edits of reassignKeyTrigger ----
void removeKeyBinding(settings::KeyBindings& map, std::uint64_t key, std::uint64_t mod) {
  auto k = map.find(key);
  if (k == map.end()) return;
  k->second.erase(mod);
  if (k->second.empty()) map.erase(k);
}
void editEntry(const std::string& id, const std::function<void(settings::KeyBindings&)>& f) {
  settings::sharedApps().a.modify([&](AppMap& m) {
    if (auto e = m.find(id); e != m.end()) f(e->second.key);
  });
}
}  // namespace

KeyBind& sharedKeyBind() { return *keyBindSlot(); }
void renewSharedKeyBind() {
  keyBindSlot() = observedKeyBind();
  tellKeyBindChanged();
}
Published<std::uint64_t>& keyBindChanges() {
  static auto* changes = new Published<std::uint64_t>(0);
  return *changes;
}

namespace {
// A recorded modifier change reaches the applications only as far as it lets go of modifiers
// they hold (pressed before the recording began): they never get a modifier from it, nor keep
// one the user let go.
TapResult modifiersLetGo(events::Event& event) {
  const std::uint64_t held = modifiersAtApplications() & kModifierFlags;
  const std::uint64_t left = held & event.flags();
  if (left == held) return TapResult::swallow();
  event.setFlags((event.flags() & ~kModifierFlags) | left);
  return TapResult::pass();
}
}  // namespace

TapResult monitorKeyEvent(events::EventType type, events::Event& event) {
  // Before anything else: a row whose keys pass (one running "Url") must not leave the tap off
  // for the row highlighted next.
  if (type == events::type::kTapDisabledByTimeout) {
    keyMonitorTapDisabledBySystem();
    return TapResult::pass();
  }
  // The program's own keys and modifiers (a binding's, the releases of a quit) are not typed.
  if (actions::isOwnEvent(event) ||
      (type == events::type::kFlagsChanged &&
       event.integerValueField(events::field::kKeyboardKeycode) == actions::ownKeyMarker))
    return TapResult::pass();
  // Kept on for a release that went past it while the system had it off (the watch of delivered
  // input saw it reach the applications): nothing wants it now, and the event goes on as if it
  // were off.
  if (!recordingTapWanted()) {
    followHighlights();
    return TapResult::pass();
  }
  if (urlRowHighlighted()) return TapResult::pass();
  auto& kb = sharedKeyBind();
  if (type == events::type::kFlagsChanged) {
    auto flags = event.flags();
    if (!kb.modLocked.get()) kb.raw = flags;
    if (flags & kModifierFlags) {
      kb.modAllUp = false;
      return modifiersLetGo(event);
    }
    kb.modAllUp = true;
    if (kb.keyDownCount.get() == 0) resetKeyBind(kb);
    return modifiersLetGo(event);
  }
  if (event.integerValueField(events::field::kKeyboardAutorepeat) != 0) return TapResult::swallow();
  auto keycode = static_cast<std::uint16_t>(event.integerValueField(events::field::kKeyboardKeycode));
  if (event.type() == events::type::kKeyDown) {
    keyPressDecided(keycode, false);
    followHighlights();
    kb.key = keycode;
    kb.keyDownCount = kb.keyDownCount.get() + 1;
    kb.modLocked = true;
    return TapResult::swallow();
  }
  if (event.type() == events::type::kKeyUp) {
    keyReleaseSeen(keycode);
    followHighlights();
    if (kb.keyDownCount.get() > 0) {
      kb.keyDownCount = kb.keyDownCount.get() - 1;
      kb.key = keycode;
    }
    // A key the applications got before the recording began gets its release.
    const TapResult release = keyDownAtApplications(keycode) ? TapResult::pass() : TapResult::swallow();
    if (kb.keyDownCount.get() != 0) return release;
    kb.key = keycode;
    complete(keycode, keyFlags(keycode));
    // The completion may have replaced nothing of KeyBind; read it afresh all the same.
    auto& now = sharedKeyBind();
    if (now.modAllUp.get()) resetKeyBind(now);
    return release;
  }
  return TapResult::swallow();
}

void reassignKeyTrigger(std::uint16_t keycode) {
  auto& hl = settings::sharedKeyHighlighted().h;
  auto old = hl.get();
  if (!old.key) return;
  auto id = editedId();
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(id);
  // The row's entry and its key level must exist (and the global entry, for an exception).
  if (e == apps.end() || !e->second.key.count(*old.key)) return;
  auto g = apps.find("");
  if (!id.empty() && g == apps.end()) return;
  const std::uint64_t oldKey = *old.key, oldMod = old.mod;
  auto moved = copyOf(keyPlace(e->second.key, oldKey, oldMod));

  std::uint64_t newMod = sharedKeyBind().raw.get() >> 16;
  if (actions::keyCarriesFn(keycode)) newMod &= ~std::uint64_t{0x80};
  newMod &= 0x9E;
  const std::uint64_t newKey = keycode;
  hl = KeyHilited{newKey, newMod, false};
  if (newKey == oldKey && newMod == oldMod) return;

  const auto& globalKeys = settings::sharedApps().a.get().at("").key;
  bool destFree = !keyPlace(settings::sharedApps().a.get().at(id).key, newKey, newMod);
  if (destFree) {
    std::optional<BindAction> value = moved;
    if (!id.empty() && moved && !moved->isHotkey && moved->actionSel == idOf("Do Nothing"))
      if (auto* gb = keyPlace(globalKeys, newKey, newMod)) value = *gb;
    if (value) editEntry(id, [&](settings::KeyBindings& k) { k[newKey][newMod] = *value; });
    editEntry(id, [&](settings::KeyBindings& k) { removeKeyBinding(k, oldKey, oldMod); });
  } else if (oldKey == kPlaceholderKey) {
    if (id.empty()) {
      for (const auto& k : settings::unlockedKeyExceptionKeys()) {
        const auto& x = settings::sharedApps().a.get().at(k).key;
        if (sameOptional(copyOf(keyPlace(x, kPlaceholderKey, oldMod)), moved))
          editEntry(k, [&](settings::KeyBindings& m) { removeKeyBinding(m, kPlaceholderKey, oldMod); });
      }
    }
    editEntry(id, [&](settings::KeyBindings& k) { removeKeyBinding(k, kPlaceholderKey, oldMod); });
  }

  if (!id.empty()) return;
  for (const auto& k : settings::unlockedKeyExceptionKeys()) {
    const auto& x = settings::sharedApps().a.get().at(k).key;
    if (!sameOptional(copyOf(keyPlace(x, oldKey, oldMod)), moved)) continue;
    if (!keyPlace(x, newKey, newMod)) {
      editEntry(k, [&](settings::KeyBindings& m) {
        if (moved) m[newKey][newMod] = *moved;
        removeKeyBinding(m, oldKey, oldMod);
      });
    } else if (oldKey == kPlaceholderKey) {
      editEntry(k, [&](settings::KeyBindings& m) { removeKeyBinding(m, kPlaceholderKey, oldMod); });
    }
  }
}

void startKeyMonitor() {
  auto& running = keyMonitorFlag();
  if (running) return;
  running = true;
  clearKeyHighlights();
  renewSharedKeyBind();
  devices::sharedModKeyPressed().v.set({});
  program().switchTap(EngineTap::keyTap, false);
  awaitKeyReleasesOfMonitor();
}

void awaitKeyReleasesOfMonitor() {
  // What bound keys hold ends now: the key tap will not see their releases.
  releaseHeldKeys();
  followHighlights();
}

void stopKeyMonitor() {
  auto& running = keyMonitorFlag();
  if (!running) return;
  running = false;
  clearKeyHighlights();
  devices::sharedModKeyPressed().v.set({});
  program().switchTap(EngineTap::keyTap, true);
  followProgramModifiers();
  followHighlights();
}

bool keyMonitorRunning() { return keyMonitorFlag(); }

void connectKeyMonitorTapSwitch() { settings::setHighlightStoreObserver(followHighlights); }

void followHighlights() {
  const bool want = recordingTapWanted();
  if (want == recordingTapOn()) return;
  recordingTapOn() = want;
  switchRecordingTap(want);
}

bool keyMonitorTapOn() { return recordingTapOn(); }

void keyMonitorTapDisabledBySystem() {
  if (!recordingTapOn()) return;
  // What went past it meanwhile may have been the release it was kept on for.
  if (recordingTapWanted()) switchRecordingTap(true);
  else followHighlights();
}

void resetKeyMonitor() {
  keyMonitorFlag() = false;
  recordingTapOn() = false;
  renewSharedKeyBind();
}

}  // namespace nv::engine
