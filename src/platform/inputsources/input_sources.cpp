/*
 * Models keyboard input sources per platform home: the installed list read once from the machine
 * description, the selected id, and the notices posted to the distributed centre when either
 * changes. Each mutation works on State under its mutex and then posts its notices with the lock
 * released. repairSelection keeps the selected id on an enabled, select-capable keyboard source,
 * or clears it when there is none. layoutKeyName reads only the selected id and maps a few key
 * codes to text.
 */
#include "platform/inputsources/input_sources.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"
#include "platform/workspace/workspace.h"

namespace nv::platform::inputsources {

namespace {

bool selectable(const InputSource& s) { return s.enabled && s.selectCapable && s.category == kKeyboardCategory; }

struct State {
  State();
  std::mutex mutex;
  std::vector<InputSource> sources;
  std::optional<std::string> current;

  // Moves the selection to a selectable source when the selected one no longer is; returns
  // whether it moved. Caller holds the lock.
  bool repairSelection() {
    auto it = std::find_if(sources.begin(), sources.end(), [&](const InputSource& s) { return current && s.id == *current; });
    // The current source keeps the selection only while it is selectable; otherwise the first
    // selectable one in list order takes it. E.g. with [A, B, C], A selected then disabled, and B
    // selectable, current becomes "B" and true is returned.
    if (it != sources.end() && selectable(*it)) return false;
    auto first = std::find_if(sources.begin(), sources.end(), selectable);
    // With no selectable source the selection becomes empty, which counts as a move only if
    // something was selected.
    std::optional<std::string> next = first == sources.end() ? std::nullopt : std::optional(first->id);
    bool moved = next != current;
    current = next;
    return moved;
  }
};

State::State() {
  auto machine = Machine::current();
  plist_t list = machine.node("InputSources");
  if (list) {
    std::set<std::string> seen;
    for (plist_t entry : plist_read::elements(list)) {
      auto id = plist_read::text(entry, "id");
      // Entries without an id, with an empty one, or repeating an earlier id are dropped; the
      // first occurrence wins.
      if (!id || id->empty() || !seen.insert(*id).second) continue;
      InputSource s;
      s.id = *id;
      s.localizedName = plist_read::text(entry, "name");
      s.category = plist_read::text(entry, "category").value_or(kKeyboardCategory);
      s.selectCapable = plist_read::boolean(entry, "selectCapable").value_or(true);
      s.enabled = plist_read::boolean(entry, "enabled").value_or(true);
      sources.push_back(std::move(s));
    }
  } else {
    // Each default keeps the struct's other defaults, so all three are enabled, select-capable
    // keyboard sources, and U.S. is selected when CurrentInputSource is absent or names none of
    // them.
    sources = {{"com.apple.keylayout.US", "U.S."},
               {"com.apple.CharacterPaletteIM", "Emoji & Symbols"},
               {"com.apple.PressAndHold", "PressAndHold"}};
  }
  current = machine.text("CurrentInputSource");
  // Runs after CurrentInputSource is read, so a missing, unknown or unselectable id is replaced by
  // the first selectable source.
  repairSelection();
}

PerHome<State>& states() {
  static PerHome<State> s;
  return s;
}

void notify(const char* name) {
  workspace::Notification n;
  n.name = name;
  workspace::distributedNotificationCenter().post(std::move(n));
}

}  // namespace

std::vector<InputSource> createInputSourceList(const Filter& filter, bool includeAllInstalled) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  std::vector<InputSource> out;
  for (const auto& src : s->sources) {
    // Filters apply in turn; e.g. selectCapable = true without includeAllInstalled keeps the
    // enabled, select-capable sources of any category.
    if (!includeAllInstalled && !src.enabled) continue;
    if (filter.selectCapable && src.selectCapable != *filter.selectCapable) continue;
    if (filter.category && src.category != *filter.category) continue;
    if (filter.id && src.id != *filter.id) continue;
    out.push_back(src);
  }
  return out;
}

std::optional<InputSource> currentKeyboardInputSource() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  if (!s->current) return std::nullopt;
  for (const auto& src : s->sources)
    if (src.id == *s->current) return src;
  return std::nullopt;
}

bool selectInputSource(const std::string& id) {
  auto s = states().get();
  bool changed;
  {
    std::lock_guard lock(s->mutex);
    auto it = std::find_if(s->sources.begin(), s->sources.end(), [&](const InputSource& x) { return x.id == id; });
    if (it == s->sources.end() || !selectable(*it)) return false;
    // Selecting the source that is already selected returns true without a notice.
    changed = s->current != id;
    s->current = id;
  }
  // Posted after the lock is released, so the mutex is not held during the post.
  if (changed) notify(kNotifySelectedKeyboardInputSourceChanged);
  return true;
}

std::optional<std::string> layoutKeyName(std::uint16_t keyCode) {
  std::string layout;
  {
    auto s = states().get();
    std::lock_guard lock(s->mutex);
    if (!s->current) return std::nullopt;
    // Only the id is copied out; the lookup below needs no other state, so the lock is released
    // first.
    layout = *s->current;
  }
  switch (keyCode) {
    case 10: {
      // The key left of 1 on ISO keyboards; layouts not listed type what the U.S. one does.
      static const std::pair<std::string_view, std::string_view> iso[] = {
          {"com.apple.keylayout.German", "^"},        {"com.apple.keylayout.Austrian", "^"},
          {"com.apple.keylayout.French", "@"},        {"com.apple.keylayout.Belgian", "@"},
      };
      for (const auto& [id, text] : iso)
        if (layout == id) return std::string(text);
      // Also returned for a selected id that is not a keyboard layout at all.
      return "§";
    }
    case 93: return "¥";
    case 94: return "_";
    case 95: return "Num ,";
    default: return std::nullopt;
  }
}

namespace control {

void setInputSources(std::vector<InputSource> sources) {
  auto s = states().get();
  bool moved;
  {
    std::lock_guard lock(s->mutex);
    s->sources = std::move(sources);
    moved = s->repairSelection();
  }
  // The enabled-sources notice is posted on every replacement, even when the list is unchanged.
  notify(kNotifyEnabledKeyboardInputSourcesChanged);
  if (moved) notify(kNotifySelectedKeyboardInputSourceChanged);
}

bool setEnabled(const std::string& id, bool enabled) {
  auto s = states().get();
  bool moved;
  {
    std::lock_guard lock(s->mutex);
    auto it = std::find_if(s->sources.begin(), s->sources.end(), [&](const InputSource& x) { return x.id == id; });
    if (it == s->sources.end()) return false;
    // An unchanged state returns true with no notice and no repair.
    if (it->enabled == enabled) return true;
    it->enabled = enabled;
    moved = s->repairSelection();
  }
  notify(kNotifyEnabledKeyboardInputSourcesChanged);
  if (moved) notify(kNotifySelectedKeyboardInputSourceChanged);
  return true;
}

bool switchTo(const std::string& id) { return selectInputSource(id); }

void reset() { states().reset(); }

}  // namespace control

}  // namespace nv::platform::inputsources
