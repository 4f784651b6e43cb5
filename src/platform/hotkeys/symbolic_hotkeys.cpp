/*
 * Keeps, per platform home, a table of symbolic hot keys built from the machine description on
 * first use, and answers lookups, enable switches and test edits against it. Every public call
 * fetches the home's State, locks its mutex and works on the keys map. setSymbolicHotKeyEnabled
 * also appends to a log that control::enableChanges returns.
 */
#include "platform/hotkeys/symbolic_hotkeys.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string>

#include "base/plist_tree.h"
#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"

namespace nv::platform::hotkeys {

namespace {

struct Entry {
  HotKeyValue value;
  bool enabled = true;
};

struct State {
  State();
  std::mutex mutex;
  std::map<std::int32_t, Entry> keys;
  std::vector<std::pair<std::int32_t, bool>> changes;
};

State::State() {
  auto machine = Machine::current();  // owns the node read below
  plist_t dict = machine.node("SymbolicHotKeys");
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) {
    // With no dictionary, or a value of another type, the table holds only the header's default
    // for hot key 70.
    keys[70] = {{'d', 2, 0x140000}, true};
    return;
  }
  plist::forEachEntry(dict, [&](const std::string& name, plist_t node) {
    std::int32_t id = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    auto keyCode = plist_read::integer(node, "keyCode");
    // An entry is skipped when its name is not wholly a decimal integer ("70a" fails), or when its
    // keyCode is missing or outside 0–65535.
    if (ec != std::errc() || end != name.data() + name.size() || !keyCode || *keyCode < 0 || *keyCode > 0xFFFF)
      return true;
    Entry e;
    e.value.keyCode = static_cast<std::uint16_t>(*keyCode);
    // Only the low 16 bits of character are kept, so 0x1FFFF becomes 0xFFFF.
    e.value.character = static_cast<std::uint16_t>(plist_read::integer(node, "character").value_or(0xFFFF) & 0xFFFF);
    e.value.modifiers = static_cast<std::uint64_t>(plist_read::integer(node, "modifiers").value_or(0));
    e.enabled = plist_read::boolean(node, "enabled").value_or(true);
    // Names that parse to the same number, such as "70" and "070", share one slot, so one
    // overwrites the other.
    keys[id] = e;
    return true;
  });
}

PerHome<State>& states() {
  static auto* s = new PerHome<State>();
  return *s;
}

}  // namespace

std::optional<HotKeyValue> symbolicHotKeyValue(std::int32_t hotKey) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto it = s->keys.find(hotKey);
  if (it == s->keys.end()) return std::nullopt;
  return it->second.value;
}

bool isSymbolicHotKeyEnabled(std::int32_t hotKey) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto it = s->keys.find(hotKey);
  return it != s->keys.end() && it->second.enabled;
}

bool setSymbolicHotKeyEnabled(std::int32_t hotKey, bool enabled) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto it = s->keys.find(hotKey);
  if (it == s->keys.end()) return false;
  it->second.enabled = enabled;
  // Logged even when enabled already had that value.
  s->changes.emplace_back(hotKey, enabled);
  return true;
}

namespace control {
void setHotKey(std::int32_t hotKey, HotKeyValue value, bool enabled) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  s->keys[hotKey] = {value, enabled};
}
std::vector<std::pair<std::int32_t, bool>> enableChanges() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return s->changes;
}
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::hotkeys
