/*
 * Applies key-binding edits to the per-application map, each as a plain function on the map the
 * caller passes in. Private helpers look up, point into or remove a binding two levels deep (key,
 * then modifier). Edits of the global entry first capture the old global binding, then change the
 * global map, then visit the unlocked exceptions from unlockedIds. Only exceptions whose binding
 * still equals the captured one are changed. The header switches at the end touch only the named
 * entry.
 */
#include "ui/keys/key_map_edits.h"

#include <vector>

namespace nv::ui::keys {

using settings::KeyBindings;

namespace {

// Returns a copy, so the result stays valid across later edits of the map; a missing key or
// modifier level gives none.
std::optional<BindAction> bindingIn(const KeyBindings& map, std::uint64_t key, std::uint64_t mod) {
  auto k = map.find(key);
  if (k == map.end()) return std::nullopt;
  auto m = k->second.find(mod);
  if (m == k->second.end()) return std::nullopt;
  return m->second;
}

// The pointer refers into the map in place and is null when either level is missing; each caller
// uses it before changing that map again.
BindAction* bindingPtr(KeyBindings& map, std::uint64_t key, std::uint64_t mod) {
  auto k = map.find(key);
  if (k == map.end()) return nullptr;
  auto m = k->second.find(mod);
  return m == k->second.end() ? nullptr : &m->second;
}

// Both missing, or both present and equal.
bool sameBinding(const std::optional<BindAction>& a, const std::optional<BindAction>& b) {
  if (!a || !b) return !a && !b;
  return settings::bindActionEqual(*a, *b);
}

// Removing the last modifier of a key also removes the key level, so no empty level is left.
void removeBinding(KeyBindings& map, std::uint64_t key, std::uint64_t mod) {
  auto k = map.find(key);
  if (k == map.end()) return;
  k->second.erase(mod);
  if (k->second.empty()) map.erase(k);
}

// The exceptions that follow the global entry's key bindings, in map order.
std::vector<std::string> unlockedIds(const AppMap& apps) {
  // The empty id is the global entry itself and is skipped; a disabled entry still counts, since
  // only keyLock is tested.
  std::vector<std::string> out;
  for (const auto& [id, app] : apps)
    if (!id.empty() && !app.keyLock) out.push_back(id);
  return out;
}

KeyBindings* keyMapOf(AppMap& apps, const std::string& id) {
  auto e = apps.find(id);
  return e == apps.end() ? nullptr : &e->second.key;
}

}  // namespace

std::optional<BindAction> keyBinding(const AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod) {
  auto e = apps.find(id);
  if (e == apps.end()) return std::nullopt;
  return bindingIn(e->second.key, key, mod);
}

void addGeneralKeyRow(AppMap& apps, const std::string& id) {
  const settings::ModKeyBindings placeholder{{0, settings::defaultBindAction()}};
  // A missing entry gets nothing here, but for the global id the loop below still runs.
  if (auto* map = keyMapOf(apps, id)) (*map)[kKeylessKey] = placeholder;
  if (!id.empty()) return;
  // A disabled exception gets the row too: only the lock keeps global additions out.
  for (const auto& other : unlockedIds(apps)) apps[other].key[kKeylessKey] = placeholder;
}

void deleteKeyRow(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod) {
  auto* own = keyMapOf(apps, id);
  if (!own) return;
  if (id.empty()) {
    // The global binding is read before anything is removed, because the exceptions are compared
    // against it.
    const auto glob = bindingIn(*own, key, mod);
    for (const auto& other : unlockedIds(apps)) {
      auto& map = apps[other].key;
      if (!sameBinding(bindingIn(map, key, mod), glob)) continue;
      removeBinding(map, key, mod);
    }
  }
  removeBinding(*keyMapOf(apps, id), key, mod);
}

void editKeyBinding(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod,
                    const std::function<void(BindAction&)>& change) {
  auto* own = keyMapOf(apps, id);
  if (!own) return;
  // old is captured before change runs, so propagation can tell which exceptions still held the
  // binding being replaced.
  const auto old = bindingIn(*own, key, mod);
  if (auto* b = bindingPtr(*own, key, mod)) change(*b);
  if (id.empty()) propagateGlobalKeyBinding(apps, key, mod, old);
}

void propagateGlobalKeyBinding(AppMap& apps, std::uint64_t key, std::uint64_t mod, const std::optional<BindAction>& old) {
  const auto now = keyBinding(apps, "", key, mod);
  for (const auto& other : unlockedIds(apps)) {
    auto& map = apps[other].key;
    if (!sameBinding(bindingIn(map, key, mod), old)) continue;
    auto k = map.find(key);
    // An exception without a level for key is left alone. Example: old none, now X, an exception
    // holding {key: {1: Z}} becomes {key: {1: Z, mod: X}}, while one with no key level stays
    // without it.
    if (k == map.end()) continue;
    if (now)
      k->second[mod] = *now;
    else
      k->second.erase(mod);
    // A binding removed here must not leave an empty key level behind for the views to meet.
    if (k->second.empty()) map.erase(k);
  }
}

void propagateUrlEdit(AppMap& apps, std::uint64_t key, std::uint64_t mod, const std::optional<BindAction>& urlOld) {
  const auto now = keyBinding(apps, "", key, mod);
  // Only existing bindings equal to urlOld are replaced; nothing is ever added.
  if (!now || !urlOld) return;
  for (const auto& other : unlockedIds(apps)) {
    auto* cur = bindingPtr(apps[other].key, key, mod);
    if (cur && settings::bindActionEqual(*urlOld, *cur)) *cur = *now;
  }
}

void chooseTriggerKey(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod, std::uint64_t newKey) {
  auto* own = keyMapOf(apps, id);
  if (!own) return;
  // Choosing the key a row already sits on, with no modifier, leaves everything as it is.
  if (newKey == key && mod == 0) return;
  const auto old = bindingIn(*own, key, mod);
  // Moves (or drops) the binding of one key map; old is what lands at the target.
  auto move = [&](KeyBindings& map) {
    // Example: moving the keyless row (0xFFFF, 0) to key 65 where 65 already has a binding drops
    // the keyless row and keeps 65's binding.
    if (bindingIn(map, newKey, 0)) {
      if (key == kKeylessKey) removeBinding(map, key, mod);
      return;
    }
    auto& target = map[newKey];
    if (old)
      target[0] = *old;
    else
      target.erase(0);
    if (target.empty()) map.erase(newKey);
    // Keeps the binding just written when source and target are the same position.
    if (!(newKey == key && mod == 0)) removeBinding(map, key, mod);
  };
  if (id.empty()) {
    // Which exceptions follow is decided before the global entry changes.
    std::vector<std::string> followers;
    for (const auto& other : unlockedIds(apps))
      if (sameBinding(bindingIn(apps[other].key, key, mod), old)) followers.push_back(other);
    move(*own);
    for (const auto& other : followers) move(apps[other].key);
    return;
  }
  move(*own);
}

void toggleKeysEntryEnabled(AppMap& apps, const std::string& id) {
  if (auto e = apps.find(id); e != apps.end()) e->second.enabled = !e->second.enabled;
}

void loadGlobalKeyBindings(AppMap& apps, const std::string& id) {
  auto e = apps.find(id);
  auto g = apps.find("");
  if (e == apps.end() || g == apps.end()) return;
  // Replaces every binding the entry held with the whole global map; with id "" it copies the
  // global entry onto itself.
  e->second.key = g->second.key;
}

void removeAllKeyBindings(AppMap& apps, const std::string& id) {
  if (auto e = apps.find(id); e != apps.end()) e->second.key.clear();
}

void toggleKeyLock(AppMap& apps, const std::string& id) {
  if (auto e = apps.find(id); e != apps.end()) e->second.keyLock = !e->second.keyLock;
}

}  // namespace nv::ui::keys
