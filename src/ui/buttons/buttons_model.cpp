/*
 * Models the button bindings list and the edits made from it. bindingsListModel merges an
 * exception's bindings with the global entry's (key "") into one section per gesture, each row
 * either the exception's own, editable, or the global one shown grey and read-only; rowRefOf turns
 * a row into a RowRef whose Binding reads and writes the store slot by slot. An edit to a global
 * row is carried to every unlocked exception whose slot still equals the old global binding, each
 * keeping its own enabled flag. Store changes go through sharedApps().a.modify, mostly one call
 * per field, and each call looks its entry up again by key, so an entry that is gone is skipped.
 */
#include "ui/buttons/buttons_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/text_case.h"
#include "actions/open_target.h"
#include "engine/held_buttons.h"
#include "engine/key_monitor.h"
#include "platform/runloop/main_loop.h"
#include "settings/binding_descriptions.h"
#include "settings/binding_edits.h"
#include "vocabulary/vocabulary_tables.h"

namespace nv::ui::buttons {

namespace {

using settings::sharedApps;

// nullptr for a missing key; the global entry is found under "".
const AnApp* entryOf(const AppMap& apps, const std::string& key) {
  auto it = apps.find(key);
  return it == apps.end() ? nullptr : &it->second;
}
const AnApp* entryOf(const std::string& key) { return entryOf(sharedApps().a.get(), key); }

// One published access of the store on the entry under key; nothing when it is gone.
template <class F>
void editEntry(const std::string& key, F&& edit) {
  // The first lookup avoids a store write for a missing entry; the lambda looks the key up again
  // in the map modify hands it.
  if (!entryOf(key)) return;
  sharedApps().a.modify([&](AppMap& map) {
    auto it = map.find(key);
    if (it != map.end()) edit(it->second);
  });
}

// nullptr when the entry or any level of the binding path is missing.
const BindAction* slotOf(const std::string& key, const RowKey& k) {
  const AnApp* e = entryOf(key);
  return e ? settings::findButtonBinding(e->btn, k.btn, k.mod, k.ges, k.dir) : nullptr;
}

// Writes value into an existing slot path (the direction level may be new); dropped otherwise.
void storeIntoSlot(const std::string& key, const RowKey& k, const BindAction& value) {
  const AnApp* e = entryOf(key);
  if (!e) return;
  // The button, modifier and gesture levels must already exist; only the direction is inserted or
  // replaced, so a whole new path is dropped.
  auto b = e->btn.find(k.btn);
  if (b == e->btn.end() || !b->second.count(k.mod) || !b->second.at(k.mod).count(k.ges)) return;
  editEntry(key, [&](AnApp& e) {
    auto b = e.btn.find(k.btn);
    if (b == e.btn.end()) return;
    auto m = b->second.find(k.mod);
    if (m == b->second.end()) return;
    auto g = m->second.find(k.ges);
    if (g == m->second.end()) return;
    g->second.insert_or_assign(k.dir, value);
  });
}

template <class F>
void editSlot(const std::string& key, const RowKey& k, F&& edit) {
  // Unlike storeIntoSlot, the direction must exist too and is never created.
  if (!slotOf(key, k)) return;
  editEntry(key, [&](AnApp& e) {
    auto& map = e.btn;
    auto b = map.find(k.btn);
    if (b == map.end()) return;
    auto m = b->second.find(k.mod);
    if (m == b->second.end()) return;
    auto g = m->second.find(k.ges);
    if (g == m->second.end()) return;
    auto d = g->second.find(k.dir);
    if (d != g->second.end()) edit(d->second);
  });
}

actions::ActionId idOf(std::string_view name) { return actions::actionIdsByName().find(name)->second; }

void writeFlags(const RowRef& row, actions::ActionId id) {
  // An action without a flags entry gets default ActionFlags; each flag is its own get, change and
  // set, so an own row makes three store writes.
  auto flags = actions::actionFlagsFor(id).value_or(actions::ActionFlags{});
  auto b = row.binding.get();
  b.clickTh = flags.clickTh;
  row.binding.set(b);
  b = row.binding.get();
  b.clickThEn = flags.clickThEn;
  row.binding.set(b);
  b = row.binding.get();
  b.multiShot = flags.multiShot;
  row.binding.set(b);
}

// Writes one field of the row's binding as a whole value.
template <class F>
void writeField(const RowRef& row, F&& change) {
  auto b = row.binding.get();
  change(b);
  row.binding.set(b);
}

// Sets the flag of the row's binding to its opposite; the exceptions that followed the global
// binding take the same new value (not their own opposite: "Url" bindings compare equal whatever
// their flags, so an inversion could turn one against the global entry).
void toggleFlag(const RowRef& row, bool BindAction::*flag) {
  // Rows without delete enabled are the grey global rows inside an exception; toggling them does
  // nothing.
  if (!row.delEn) return;
  const BindAction current = row.binding.get();
  const bool now = !(current.*flag);
  // On a global row, each unlocked exception whose slot equals the binding before the flip gets
  // the same new value: clickTh false in both becomes true in both.
  if (row.appid.empty()) {
    for (const auto& key : settings::unlockedButtonExceptionKeys()) {
      const BindAction* b = slotOf(key, row.key);
      if (!b || !settings::bindActionEqual(current, *b)) continue;
      editSlot(key, row.key, [&](BindAction& x) { x.*flag = now; });
    }
  }
  // Read again so the set starts from the store's current binding.
  auto b = row.binding.get();
  b.*flag = now;
  row.binding.set(b);
}

}  // namespace

// ---- rows ----

BtnHilited hilitedOf(const RowKey& key) { return BtnHilited{key.btn, key.mod, key.ges, key.dir}; }

// The same four fields as a highlight, so a row and its highlight hash alike.
std::size_t rowIdentity(const RowKey& key) { return hilitedOf(key).hash(); }

const char* actGesName(ActGes g) {
  switch (g) {
    case ActGes::Click: return "Click";
    case ActGes::LongPress: return "LongPress";
    case ActGes::Move: return "Move";
    case ActGes::Scroll: return "Scroll";
  }
  // Reached only by a value outside the listed enumerators.
  return "Click";
}

const char* actDirName(ActDir d) {
  switch (d) {
    case ActDir::Up: return "Up";
    case ActDir::Left: return "Left";
    case ActDir::None: return "None";
    case ActDir::Right: return "Right";
    case ActDir::Down: return "Down";
    case ActDir::SclL: return "SclL";
    case ActDir::SclR: return "SclR";
  }
  return "None";
}

std::string rowFieldId(const RowKey& key) {
  // For example button 2, modifier 0, Click, None gives "2_0_Click_None".
  return std::to_string(key.btn) + "_" + std::to_string(key.mod) + "_" + actGesName(key.ges) + "_" + actDirName(key.dir);
}

std::size_t BindingsListModel::rowCount() const {
  std::size_t n = 0;
  for (const auto& s : sections) n += s.size();
  return n;
}

BindingsListModel bindingsListModel(const AppMap& apps, const std::string& id, const BtnHilited& h,
                                    BindingsListShape shape) {
  BindingsListModel m;
  const AnApp* sel = entryOf(apps, id);
  const AnApp* global = entryOf(apps, "");
  // Without the entry or the global entry the model is the hint alone, with empty sections.
  if (!sel || !global) {
    m.newItemHint = true;
    return m;
  }
  if (sel->btn.empty() && shape.hintWhenEmpty) {
    m.newItemHint = true;
    return m;
  }
  // The union of both entries' buttons, ascending; rows within a section come out by button, then
  // modifier, then direction.
  std::set<std::uint64_t> buttons;
  for (const auto* e : {sel, global})
    for (const auto& [b, _] : e->btn) buttons.insert(b);

  for (std::size_t si = 0; si < kSectionOrder.size(); ++si) {
    const ActGes ges = kSectionOrder[si];
    // Only Scroll and Move have direction levels; Click and LongPress rows use ActDir::None alone.
    const bool directional = ges == ActGes::Scroll || ges == ActGes::Move;
    for (auto btn : buttons) {
      std::set<std::uint64_t> mods;
      for (const auto* e : {sel, global}) {
        auto it = e->btn.find(btn);
        if (it != e->btn.end())
          for (const auto& [mod, _] : it->second) mods.insert(mod);
      }
      for (auto mod : mods) {
        std::set<ActDir, settings::ActDirLess> dirs;
        if (directional) {
          for (const auto* e : {sel, global}) {
            auto b = e->btn.find(btn);
            if (b == e->btn.end()) continue;
            auto md = b->second.find(mod);
            if (md == b->second.end()) continue;
            auto g = md->second.find(ges);
            if (g == md->second.end()) continue;
            for (const auto& [dir, _] : g->second) dirs.insert(dir);
          }
        } else {
          dirs.insert(ActDir::None);
        }
        for (auto dir : dirs) {
          const RowKey key{btn, mod, ges, dir};
          // A Move binding counts only while enabled: a disabled own Move binding lets the global
          // one show, and a disabled global one hides the row.
          const bool moveNeedsEnabled = ges == ActGes::Move;
          const BindAction* own = settings::findButtonBinding(sel->btn, btn, mod, ges, dir);
          const BindAction* glob = settings::findButtonBinding(global->btn, btn, mod, ges, dir);
          BindingRowInfo row;
          row.key = key;
          row.identity = rowIdentity(key);
          // Highlighted only when all four fields match the highlight; primary when the global
          // slot holds an equal binding, mutedYellow when it differs or is missing.
          if (own && (!moveNeedsEnabled || own->enabled)) {
            row.own = true;
            row.appid = id;
            row.binding = *own;
            row.highlighted = h.btn && *h.btn == btn && h.mod == mod && h.ges == ges && h.dir == dir;
            row.normColor = glob && settings::bindActionEqual(*glob, *own) ? ColorRole::primary : ColorRole::mutedYellow;
            row.delEn = true;
          } else if (glob && (!moveNeedsEnabled || glob->enabled)) {
            row.own = false;
            row.appid = "";
            row.binding = *glob;
            row.highlighted = false;
            row.normColor = ColorRole::tertiary;
            row.delEn = false;
          } else {
            // Neither entry has a usable binding here: no row.
            continue;
          }
          m.sections[si].push_back(std::move(row));
        }
      }
    }
  }
  const auto has = [&](ActGes g) {
    for (std::size_t i = 0; i < kSectionOrder.size(); ++i)
      if (kSectionOrder[i] == g) return !m.sections[i].empty();
    return false;
  };
  const bool click = has(ActGes::Click), scroll = has(ActGes::Scroll), lng = has(ActGes::LongPress),
             move = has(ActGes::Move);
  // A divider follows a section only when it and a later one both have rows; Click and Move
  // sections alone give {true, false, false}.
  m.dividers = {click && (scroll || lng || move), scroll && (lng || move), lng && move};
  // Timing rows only when the shape allows them and the highlight is a LongPress slot.
  m.longPressTiming = shape.timingRows && h.btn.has_value() && h.ges == ActGes::LongPress;
  return m;
}

// ---- row texts ----

std::string bindingTriggerLabel(std::uint64_t btn, std::uint64_t mod) {
  // The low byte of mod gives the modifier symbols; with bit 0x8000 set, bits 8 to 13 name the
  // button held first.
  std::string out = settings::modifierSymbols(static_cast<std::uint32_t>(mod & 0xFF), 0);
  if ((mod & 0x8000) == 0) {
    switch (btn) {
      case 0: return out + "Left";
      case 1: return out + "Right";
      case 29: return out + "Wheel tilt \u2192";
      case 30: return out + "Wheel tilt \u2190";
      case 31: return out + "Thumbwheel";
      default: return out + localized("Button ") + std::to_string(btn);
    }
  }
  // For example mod 0x8100 gives u = 1 and U = "R ", so button 0 reads "Button R + L"; u = 5 with
  // button 29 reads "B5 + whl tilt →".
  const std::uint64_t u = (mod >> 8) & 0x3F;
  const std::string U = u == 0 ? "L " : u == 1 ? "R " : std::to_string(u) + " ";
  std::string longPrefix, shortPrefix;
  if (u == 31) {
    longPrefix = shortPrefix = "Thumb + ";
  } else {
    longPrefix = "Button " + U + "+ ";
    shortPrefix = u <= 1 ? U + "+ " : "B" + U + "+ ";
  }
  switch (btn) {
    case 0: return out + longPrefix + "L";
    case 1: return out + longPrefix + "R";
    case 29: return out + shortPrefix + "whl tilt \u2192";
    case 30: return out + shortPrefix + "whl tilt \u2190";
    case 31: return out + shortPrefix + "Thumb";
    default: return out + longPrefix + std::to_string(btn);
  }
}

const std::map<ActGes, std::map<ActDir, std::string>>& gestureDirectionSuffixes() {
  // Built once, on first use; every gesture in kSectionOrder gets all seven directions (empty
  // suffix by default), so the at() calls in rowTitle find each pair, and Move's map is replaced
  // whole.
  static const auto* table = [] {
    using D = ActDir;
    auto* t = new std::map<ActGes, std::map<ActDir, std::string>>;
    const D all[] = {D::Up, D::Down, D::Left, D::Right, D::None, D::SclL, D::SclR};
    for (auto g : kSectionOrder)
      for (auto d : all) (*t)[g][d] = "";
    (*t)[ActGes::Move] = {{D::Up, " \u2191"},   {D::Down, " \u2193"}, {D::Left, " \u2190"}, {D::Right, " \u2192"},
                          {D::None, ""},        {D::SclL, " <<"},     {D::SclR, " >>"}};
    (*t)[ActGes::LongPress][D::None] = " \u25CE";
    (*t)[ActGes::Scroll][D::Up] = " \u2195\uFE0E\u2191";
    (*t)[ActGes::Scroll][D::Down] = " \u2195\uFE0E\u2193";
    (*t)[ActGes::Scroll][D::Left] = " \u2195\uFE0E\u2190";
    (*t)[ActGes::Scroll][D::Right] = " \u2195\uFE0E\u2192";
    return t;
  }();
  return *table;
}

std::string rowTitle(const RowKey& key) {
  return bindingTriggerLabel(key.btn, key.mod) + gestureDirectionSuffixes().at(key.ges).at(key.dir);
}

bool isUrlAction(const BindAction& b) { return !b.isHotkey && b.actionSel == idOf("Url"); }

// Offered when the action enables it; on Scroll rows only for hotkeys.
bool clickThroughOffered(ActGes ges, const BindAction& b) { return b.clickThEn && (ges != ActGes::Scroll || b.isHotkey); }

bool multiShotOffered(std::uint64_t btn, ActGes ges, const BindAction& b) {
  // Only on long-press and move rows or buttons 29 and 30, and only for hotkeys or Mod Clicks.
  const bool where = ges == ActGes::LongPress || ges == ActGes::Move || btn == 29 || btn == 30;
  return where && (b.isHotkey || b.actionSel == idOf("Mod Clicks"));
}

bool editorBoxShown(bool highlighted, const BindAction& b) { return highlighted && isUrlAction(b); }

LiveKeys currentLiveKeys() {
  const auto& k = engine::sharedKeyBind();
  return LiveKeys{k.raw.get(), k.key.get(), k.keyDownCount.get(), k.modAllUp.get()};
}

LabelText hotkeyLabel(bool highlighted, const LiveKeys& keys, ActGes ges, const BindAction& b, ColorRole normColor,
                      std::uint8_t targetKind) {
  // While the highlighted row waits for a key and a modifier or key is held, the live combination
  // shows; key 0xFFFF adds no key name.
  if (highlighted && (!keys.modAllUp || keys.keyDownCount > 0)) {
    std::string text = settings::modifierSymbols(static_cast<std::uint32_t>(keys.raw >> 16), keys.key);
    if (keys.key != 0xFFFF) text += settings::keyName(keys.key);
    return {text, ColorRole::primary};
  }
  return {withDrawableMarks(settings::bindingDescription(ges, b, targetKind)), highlighted ? ColorRole::mutedAccent : normColor};
}

std::uint8_t targetKindOf(const BindAction& b) {
  // Only Url bindings have a target kind; every other binding gets 0.
  if (!isUrlAction(b)) return 0;
  return static_cast<std::uint8_t>(actions::resolveOpenTarget(b.appName));
}

// ---- row editing ----

Binding<BindAction> ownRowBinding(std::string appid, RowKey key) {
  // Reads the slot afresh on each get, the default action when it is missing; sets go through
  // storeIntoSlot.
  return {[appid, key] {
            const BindAction* b = slotOf(appid, key);
            return b ? *b : settings::defaultBindAction();
          },
          [appid, key](BindAction v) { storeIntoSlot(appid, key, v); }};
}

// For grey global rows inside an exception: sets are discarded.
Binding<BindAction> constantBinding(BindAction value) {
  return {[value] { return value; }, [](BindAction) {}};
}

RowRef rowRefOf(const BindingRowInfo& info) {
  // Own rows bind to the store; others hold the row's copy of the binding.
  return RowRef{info.appid, info.key, info.own ? ownRowBinding(info.appid, info.key) : constantBinding(info.binding),
                info.highlighted, info.delEn};
}

void selectMenuAction(const RowRef& row, actions::ActionId id) {
  if (!row.delEn) return;
  // The binding before the edit, so carryOverFromGlobal finds the exceptions that still equal it.
  const BindAction old = row.binding.get();
  // Each field is its own write, in this order.
  writeField(row, [](BindAction& b) { b.isHotkey = false; });
  writeField(row, [&](BindAction& b) { b.actionSel = id; });
  writeField(row, [](BindAction& b) { b.hotkeyKey = 0; });
  writeField(row, [](BindAction& b) { b.hotkeyMod = 0; });
  writeFlags(row, id);
  carryOverFromGlobal(row, old);
}

void selectModClick(const RowRef& row, const std::string& combination, const std::string& kind) {
  const auto& masks = actions::modSymbolMasks();
  const auto& kinds = actions::clickKinds();
  auto m = masks.find(combination);
  auto k = kinds.find(kind);
  // An unknown combination or kind name changes nothing.
  if (!row.delEn || m == masks.end() || k == kinds.end()) return;
  const BindAction old = row.binding.get();
  const auto id = idOf("Mod Clicks");
  writeField(row, [](BindAction& b) { b.isHotkey = false; });
  writeField(row, [&](BindAction& b) { b.actionSel = id; });
  writeField(row, [&](BindAction& b) { b.hotkeyMod = m->second; });
  writeField(row, [&](BindAction& b) { b.hotkeyKey = static_cast<std::uint16_t>(k->second); });
  writeFlags(row, id);
  carryOverFromGlobal(row, old);
}

void selectAppLaunch(const RowRef& row, const std::string& appName) {
  if (!row.delEn) return;
  const BindAction old = row.binding.get();
  const auto id = idOf("App Launch");
  writeField(row, [&](BindAction& b) { b.appName = appName; });
  writeField(row, [](BindAction& b) { b.isHotkey = false; });
  writeField(row, [&](BindAction& b) { b.actionSel = id; });
  writeField(row, [](BindAction& b) { b.hotkeyKey = 0; });
  writeField(row, [](BindAction& b) { b.hotkeyMod = 0; });
  writeFlags(row, id);
  carryOverFromGlobal(row, old);
}

void carryOverFromGlobal(const RowRef& row, const BindAction& old) {
  // Only edits to a global row carry over; each unlocked exception whose slot equals old takes the
  // whole new binding, then gets its own enabled flag back.
  if (!row.appid.empty()) return;
  for (const auto& key : settings::unlockedButtonExceptionKeys()) {
    const BindAction* b = slotOf(key, row.key);
    if (!b || !settings::bindActionEqual(old, *b)) continue;
    const bool enabled = b->enabled;
    storeIntoSlot(key, row.key, row.binding.get());
    editSlot(key, row.key, [&](BindAction& x) { x.enabled = enabled; });
  }
}

void toggleClickThrough(const RowRef& row) { toggleFlag(row, &BindAction::clickTh); }
void toggleMultiShot(const RowRef& row) { toggleFlag(row, &BindAction::multiShot); }

void deleteBinding(const RowRef& row) {
  if (!row.delEn) return;
  auto& hi = settings::sharedBtnHighlighted();
  // Deleting the highlighted row clears the highlight.
  if (row.highlighted) hi.h.modify([](BtnHilited& h) { h.btn.reset(); });
  const auto& k = row.key;
  // Deleting a global binding also deletes it from unlocked exceptions whose slot equals it.
  if (row.appid.empty()) {
    const BindAction current = row.binding.get();
    for (const auto& key : settings::unlockedButtonExceptionKeys()) {
      const BindAction* b = slotOf(key, k);
      if (b && settings::bindActionEqual(current, *b)) settings::removeBindingEntry(key, k.btn, k.mod, k.ges, k.dir);
    }
  }
  settings::removeBindingEntry(row.appid, k.btn, k.mod, k.ges, k.dir);
}

void selectRow(const RowRef& row) {
  if (!row.delEn) return;
  settings::sharedBtnHighlighted().h.set(hilitedOf(row.key));
}

void propagateEditedBinding(const RowKey& key, const std::optional<BindAction>& old) {
  const BindAction* g = slotOf("", key);
  // Nothing without a global slot or an old value; exceptions equal to old take the global binding
  // as it now is, keeping their enabled flag.
  if (!g || !old) return;
  const BindAction global = *g;
  for (const auto& k : settings::unlockedButtonExceptionKeys()) {
    const BindAction* b = slotOf(k, key);
    if (!b || !settings::bindActionEqual(*old, *b)) continue;
    const bool enabled = b->enabled;
    storeIntoSlot(k, key, global);
    editSlot(k, key, [&](BindAction& x) { x.enabled = enabled; });
  }
}

void schedulePropagation(const std::string& appid, const RowKey& key, std::optional<BindAction> old) {
  if (!appid.empty()) return;
  // Only for global edits; the nested post runs the propagation on a later turn of the main loop
  // than a single post would.
  platform::mainLoop().post([key, old] { platform::mainLoop().post([key, old] { propagateEditedBinding(key, old); }); });
}

// ---- the action menu ----

std::span<const actions::MenuItem> menuTableFor(ActGes ges) {
  switch (ges) {
    case ActGes::Scroll: return actions::btnSclMenu();
    case ActGes::Move: return actions::gesMenu();
    // Click and LongPress rows share the click menu.
    default: return actions::clickMenu();
  }
}

std::vector<ActionMenuEntry> actionMenuEntries(ActGes ges, const BindAction& b) {
  std::vector<ActionMenuEntry> out;
  const auto table = menuTableFor(ges);
  const auto modClicks = idOf("Mod Clicks"), appLaunch = idOf("App Launch");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& item = table[i];
    ActionMenuEntry e;
    // The index counts separators too, so it is the position in the table.
    e.index = i;
    e.act = item.act;
    if (item.isSeparator()) {
      e.kind = ActionMenuEntry::Divider;
    } else {
      e.kind = item.act == modClicks   ? ActionMenuEntry::ModClicks
               : item.act == appLaunch ? ActionMenuEntry::AppLaunch
                                       : ActionMenuEntry::Action;
      e.title = localized(item.titleKey);
      e.hint = localized(item.hintKey);
      // Marked only for a non-hotkey binding whose action is this item.
      e.marked = !b.isHotkey && b.actionSel == item.act;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<ModComboMenu> modClicksMenu(const BindAction& b) {
  const bool isModClick = !b.isHotkey && b.actionSel == idOf("Mod Clicks");
  std::vector<ModComboMenu> out;
  for (const auto& name : actions::modSymbolNamesByValue()) {
    const auto mask = actions::modSymbolMasks().at(name);
    ModComboMenu m;
    // A kind is marked only inside the marked combination.
    m.combination = {name, isModClick && b.hotkeyMod == mask};
    for (const auto& kind : actions::clickKindNamesByValue()) {
      const auto n = actions::clickKinds().at(kind);
      m.kinds.push_back({kind, m.combination.marked && static_cast<std::int64_t>(b.hotkeyKey) == n});
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<MenuChoice> appLaunchMenu(const BindAction& b, const std::vector<actions::Application>& apps) {
  // The order of the application pickers: Unicode lower case ("éclair" before "Ésprit").
  return appLaunchMenu(b, actions::LaunchList(nullptr, apps));
}

std::vector<MenuChoice> appLaunchMenu(const BindAction& b, const actions::LaunchList& apps) {
  const bool launches = !b.isHotkey && b.actionSel == idOf("App Launch");
  std::vector<MenuChoice> out;
  out.reserve(apps.size());
  // Marked by name, so every application with the bound name is marked.
  apps.forEach([&](const actions::Application& a) { out.push_back({a.name, launches && b.appName == a.name}); });
  return out;
}

// ---- header ----

void copyGlobalEntryToApp(const std::string& id) {
  // The global entry is read afresh for every field.
  const auto copy = [&](auto field) {
    // A missing global entry skips that field.
    const AnApp* g = entryOf("");
    if (!g) return;
    auto value = g->*field;
    editEntry(id, [&](AnApp& e) { e.*field = value; });
  };
  copy(&AnApp::btn);
  copy(&AnApp::leftCTEn);
  copy(&AnApp::rightCTEn);
  copy(&AnApp::panInertia);
  copy(&AnApp::panInvert);
  copy(&AnApp::panCT);
  copy(&AnApp::panBtn);
  copy(&AnApp::panMod);
}

void clearAppButtonSettings(const std::string& id) {
  editEntry(id, [](AnApp& e) { e.btn.clear(); });
  // All five flags go false here, pan momentum and pan click-through included.
  for (BoolField f : {&AnApp::leftCTEn, &AnApp::rightCTEn, &AnApp::panInertia, &AnApp::panInvert, &AnApp::panCT})
    editEntry(id, [f](AnApp& e) { e.*f = false; });
  // 32 leaves the entry with no pan button.
  editEntry(id, [](AnApp& e) { e.panBtn = 32; });
  editEntry(id, [](AnApp& e) { e.panMod = 0; });
}

void toggleAppFlag(const std::string& id) {
  editEntry(id, [](AnApp& e) { e.enabled = !e.enabled; });
}

void toggleButtonLock(const std::string& id) {
  editEntry(id, [](AnApp& e) { e.btnLock = !e.btnLock; });
}

void clearButtonHighlight() {
  settings::sharedBtnHighlighted().h.modify([](BtnHilited& h) { h.btn.reset(); });
}

// ---- click-through and pan ----

namespace {
void propagate(const std::string& uiAppId, BoolField field, bool byClick, bool samePanButton) {
  // Only edits of the global entry made by a click propagate.
  if (!uiAppId.empty() || !byClick) return;
  const auto keys = settings::unlockedButtonExceptionKeys();
  for (const auto& key : keys) {
    // The global entry is read afresh for each exception.
    const AnApp* g = entryOf("");
    const AnApp* e = entryOf(key);
    if (!g || !e) continue;
    // Pan flags reach only exceptions using the global entry's pan button.
    if (samePanButton && e->panBtn != g->panBtn) continue;
    const bool value = g->*field;
    editEntry(key, [&](AnApp& x) { x.*field = value; });
  }
}
}  // namespace

void propagateGlobalFlag(const std::string& uiAppId, BoolField field, bool byClick) {
  propagate(uiAppId, field, byClick, false);
}
void propagateGlobalPanFlag(const std::string& uiAppId, BoolField field, bool byClick) {
  propagate(uiAppId, field, byClick, true);
}

bool differsFromGlobal(const AppMap& apps, const std::string& id, BoolField field) {
  const AnApp* e = entryOf(apps, id);
  const AnApp* g = entryOf(apps, "");
  // False when either entry is missing.
  return e && g && e->*field != g->*field;
}

// ---- sizes ----

Binding<bool> entryFlagBinding(BoolField field) {
  return {[field] {
            const auto& m = settings::sharedApps().a.get();
            // Reads the entry the window edits, false when it is missing; a set on a missing id
            // changes nothing.
            auto it = m.find(sharedUIApp().id.get());
            return it != m.end() && it->second.*field;
          },
          [field](bool v) {
            const std::string id = sharedUIApp().id.get();
            settings::sharedApps().a.modify([&](AppMap& m) {
              auto it = m.find(id);
              if (it != m.end()) it->second.*field = v;
            });
          }};
}

void selectEntry(const std::string& id) {
  // The highlight and held buttons are cleared before the window switches entries.
  clearButtonHighlight();
  engine::clearHeldButtons();
  sharedUIApp().id = id;
}

void toggleHelpShown() {
  auto& shown = settings::sharedOptions().showDescription;
  shown = !shown.get();
}

Binding<std::int64_t> millisecondsBinding(SecondsField field, std::int64_t low, std::int64_t high) {
  // Milliseconds back to seconds: 250 stores 0.25.
  return {[field, low, high] { return shownMilliseconds((settings::sharedOptions().*field).get(), low, high); },
          [field](std::int64_t v) { settings::sharedOptions().*field = static_cast<double>(v) / 1000; }};
}

std::int64_t shownMilliseconds(double seconds, std::int64_t low, std::int64_t high) {
  // For example 0.2509 s gives 250.9, truncated to 250; NaN fails the comparison and gives low.
  const double ms = std::trunc(seconds * 1000);
  if (!(ms >= static_cast<double>(low))) return low;  // also not a number
  if (ms > static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(ms);
}

double helpPaneHeight(double screenHeight, double descHeight) {
  // For example a 900 screen with a 400 description gives min(277.75, 400) = 277.75; never
  // negative.
  return std::max(0.0, std::min((screenHeight - 344.5) * 0.5, descHeight));
}

// For example 365 gives 150, capped at 100; below 65 gives 0.
double disabledCoverSpacer(double coveredHeight) { return std::max(0.0, std::min((coveredHeight - 65) / 2, 100.0)); }

}  // namespace nv::ui::buttons
