#include "settings/binding_edits.h"

#include <optional>

#include "settings/apps.h"

namespace nv::settings {

namespace {

// The store is fetched afresh at every step: an observer of an earlier change may have replaced or
// edited the map, so no pointer into it is kept across a modification.
const AnApp* findEntry(const std::string& key) {
  const auto& map = sharedApps().a.get();
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// One in-place access of the store, editing the entry under key; nothing when it is gone.
template <class F>
void editEntry(const std::string& key, F&& edit) {
  if (!findEntry(key)) return;
  sharedApps().a.modify([&](AppMap& map) {
    auto it = map.find(key);
    if (it != map.end()) edit(it->second);
  });
}

const ModBtnBindings* level1(const AnApp& e, std::uint64_t button) {
  auto it = e.btn.find(button);
  return it == e.btn.end() ? nullptr : &it->second;
}
const GesBindings* level2(const AnApp& e, std::uint64_t button, std::uint64_t mod) {
  auto* l1 = level1(e, button);
  if (!l1) return nullptr;
  auto it = l1->find(mod);
  return it == l1->end() ? nullptr : &it->second;
}
const DirBindings* level3(const AnApp& e, std::uint64_t button, std::uint64_t mod, ActGes ges) {
  auto* l2 = level2(e, button, mod);
  if (!l2) return nullptr;
  auto it = l2->find(ges);
  return it == l2->end() ? nullptr : &it->second;
}

std::optional<BindAction> bindingOf(const std::string& key, std::uint64_t button, std::uint64_t mod, ActGes ges,
                                    ActDir dir) {
  const AnApp* e = findEntry(key);
  if (!e) return std::nullopt;
  const BindAction* b = findButtonBinding(e->btn, button, mod, ges, dir);
  return b ? std::optional<BindAction>(*b) : std::nullopt;
}

// Creates, one access each, the levels [button], [button][mod], [button][mod][ges] that are missing.
void createMissingLevels(const std::string& key, std::uint64_t button, std::uint64_t mod, ActGes ges) {
  const AnApp* e = findEntry(key);
  if (e && !level1(*e, button)) editEntry(key, [&](AnApp& x) { x.btn.try_emplace(button); });
  e = findEntry(key);
  if (e && level1(*e, button) && !level2(*e, button, mod))
    editEntry(key, [&](AnApp& x) { x.btn[button].try_emplace(mod); });
  e = findEntry(key);
  if (e && level2(*e, button, mod) && !level3(*e, button, mod, ges))
    editEntry(key, [&](AnApp& x) { x.btn[button][mod].try_emplace(ges); });
}

void setLeaf(const std::string& key, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir,
             const BindAction& action) {
  editEntry(key, [&](AnApp& x) { x.btn[button][mod][ges][dir] = action; });
}

// Removes the leaf when its levels exist, then drops the empty levels on the path, innermost first;
// each test is made whether or not a leaf went, so that empty levels left earlier go too.
void removeAndPrune(const std::string& key, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir) {
  const AnApp* e = findEntry(key);
  if (e && level3(*e, button, mod, ges)) editEntry(key, [&](AnApp& x) { x.btn[button][mod][ges].erase(dir); });

  e = findEntry(key);
  if (e) {
    auto* l3 = level3(*e, button, mod, ges);
    if (l3 && l3->empty()) editEntry(key, [&](AnApp& x) { x.btn[button][mod].erase(ges); });
  }
  e = findEntry(key);
  if (e) {
    auto* l2 = level2(*e, button, mod);
    if (l2 && l2->empty()) editEntry(key, [&](AnApp& x) { x.btn[button].erase(mod); });
  }
  e = findEntry(key);
  if (e) {
    auto* l1 = level1(*e, button);
    if (l1 && l1->empty()) editEntry(key, [&](AnApp& x) { x.btn.erase(button); });
  }
}

template <class Locked>
std::vector<std::string> unlockedExceptionKeys(Locked locked) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : sharedApps().a.get())
    if (!key.empty() && !locked(entry)) keys.push_back(key);
  return keys;
}

}  // namespace

const BindAction* findButtonBinding(const ButtonBindings& btn, std::uint64_t button, std::uint64_t mod, ActGes ges,
                                    ActDir dir) {
  auto b = btn.find(button);
  if (b == btn.end()) return nullptr;
  auto m = b->second.find(mod);
  if (m == b->second.end()) return nullptr;
  auto g = m->second.find(ges);
  if (g == m->second.end()) return nullptr;
  auto d = g->second.find(dir);
  return d == g->second.end() ? nullptr : &d->second;
}

void storeBindingEntry(const std::string& appKey, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir,
                       const BindAction& actionArg) {
  // The argument may refer into the store, which the edits below change.
  const BindAction action = actionArg;
  if (!findEntry(appKey)) return;
  createMissingLevels(appKey, button, mod, ges);

  if (appKey.empty()) {
    setLeaf(appKey, button, mod, ges, dir, action);
    for (const auto& key : unlockedButtonExceptionKeys()) {
      if (!findEntry(key) || bindingOf(key, button, mod, ges, dir)) continue;
      createMissingLevels(key, button, mod, ges);
      setLeaf(key, button, mod, ges, dir, action);
    }
    return;
  }

  // An exception takes over what the global entry already binds there.
  auto global = bindingOf("", button, mod, ges, dir);
  setLeaf(appKey, button, mod, ges, dir, global ? *global : action);
}

void removeBindingEntry(const std::string& appKey, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir) {
  if (!findEntry(appKey)) return;
  const auto removed = bindingOf(appKey, button, mod, ges, dir);
  removeAndPrune(appKey, button, mod, ges, dir);
  if (!appKey.empty()) return;

  for (const auto& key : unlockedButtonExceptionKeys()) {
    if (!findEntry(key)) continue;
    // Optional equality: two absent bindings are equal, an absent and a present one are not.
    if (bindingOf(key, button, mod, ges, dir) == removed) removeAndPrune(key, button, mod, ges, dir);
  }
}

std::vector<std::string> unlockedButtonExceptionKeys() {
  return unlockedExceptionKeys([](const AnApp& e) { return e.btnLock; });
}

std::vector<std::string> unlockedKeyExceptionKeys() {
  return unlockedExceptionKeys([](const AnApp& e) { return e.keyLock; });
}

}  // namespace nv::settings
