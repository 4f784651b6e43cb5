/*
 * Applies the Keys tab's presses and menu choices to the shared stores and pushes the device
 * changes on to the keyboards. The stores are the app map, three highlights (key row, special-key
 * id and physical usage), the saved Logitech records and live slots, and the substitution records.
 * Each accessor looks up its shared instance at call time, and each edit runs inside one modify
 * call, so it is published once. The select functions clear the other two kinds of highlight
 * first. keysContentShape and keysHeaderShape reduce the state to strings that the view compares
 * to decide whether to relayout.
 */
#include "ui/keys/keys_model.h"

#include <algorithm>
#include <sstream>

#include "devices/device_hooks.h"
#include "devices/key_mapping.h"
#include "devices/keyboard_setup.h"
#include "engine/key_monitor.h"
#include "platform/runloop/main_loop.h"
#include "settings/key_table.h"
#include "settings/ui_highlights.h"
#include "ui/ui_state.h"

namespace nv::ui::keys {

using settings::CidHilited;
using settings::KeyHilited;

namespace {

auto& apps() { return settings::sharedApps().a; }
auto& keyHi() { return settings::sharedKeyHighlighted().h; }
auto& cidHi() { return settings::sharedLogiKeybHighlighted().h; }
auto& phyHi() { return settings::sharedPhyKeyHighlighted(); }

// Only the id is reset and the highlight's other fields stay; each highlight test treats an empty
// id as nothing selected.
void clearCid() {
  cidHi().modify([](CidHilited& h) { h.cid.reset(); });
}
void clearKey() {
  keyHi().modify([](KeyHilited& h) { h.key.reset(); });
}

// One published change of the selected entry; nothing when it is gone.
void editSelected(void (*change)(AppMap&, const std::string&)) {
  apps().modify([&](AppMap& m) { change(m, sharedUIApp().id.get()); });
}

void editLogiRecord(int optIndex, const std::function<void(LogiKeyOpt&)>& change) {
  settings::sharedLogiKeysOpt().k.modify([&](std::vector<LogiKeyOpt>& all) {
    // An index outside the list leaves the records untouched; the bounds are checked against the
    // list being modified.
    if (optIndex >= 0 && static_cast<std::size_t>(optIndex) < all.size()) change(all[static_cast<std::size_t>(optIndex)]);
  });
}

const devices::LogiKeybUI& slotOf(int slot) { return devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)]; }

void editSlot(int slot, const std::function<void(devices::LogiKeybUI&)>& change) {
  devices::sharedLogiKeybsUI().k.modify([&](auto& arr) { change(arr[static_cast<std::size_t>(slot)]); });
}

// Changes record j as a whole, writes it once and applies it to its keyboard.
void editRecord(std::size_t j, const std::function<bool(settings::KeySub&)>& change) {
  auto& store = settings::sharedKeySubOpt().keySub;
  if (j >= store.get().size()) return;
  // The change works on a copy, so a change that returns false writes nothing and sends no
  // mapping.
  settings::KeySub copy = store.get()[j];
  if (!change(copy)) return;
  store.modify([&](std::vector<settings::KeySub>& all) {
    // The size is checked again inside the modify before the copy replaces the record.
    if (j < all.size()) all[j] = copy;
  });
  // The keyboard gets exactly the record that the store now holds.
  devices::applyKeyMapping(copy);
}

}  // namespace

// ---- the tab ----

void selectKeysTabEntry(const std::string& id) {
  // The highlights name rows by key and mask alone, so one left over from the old entry would
  // select the same pair in the new entry.
  clearKey();
  clearCid();
  phyHi().usage = std::nullopt;
  engine::renewSharedKeyBind();
  sharedUIApp().id = id;
}

void clearKeyHighlights() {
  clearCid();
  phyHi().usage = std::nullopt;
  clearKey();
}

Binding<std::string> keysTabEntryBinding() {
  return {[] { return sharedUIApp().id.get(); }, [](std::string v) { sharedUIApp().id = std::move(v); }};
}

const settings::AnApp* selectedKeysEntry() {
  const auto& all = apps().get();
  auto e = all.find(sharedUIApp().id.get());
  return e == all.end() ? nullptr : &e->second;
}

void keysTabLeft(bool quitting) {
  if (quitting || devices::deviceLayerStopping()) return;
  devices::divertLogiKeybKeysAsync();
}

KeysSections keysSections() {
  KeysSections out;
  // Rows are built for every entry, but the device sections below are filled only for the global
  // entry (the empty id).
  const auto id = sharedUIApp().id.get();
  out.rows = generalKeyRows(apps().get(), id);
  const auto* entry = selectedKeysEntry();
  out.disabledNotice = entry && !entry->enabled;
  out.global = id.empty();
  if (!out.global) return out;
  const auto& slotList = devices::sharedLogiKeybsUI().k.get();
  out.nonStandardTitle = std::any_of(slotList.begin(), slotList.end(), [](const auto& s) { return s.valid; });
  if (out.nonStandardTitle) out.cards = cardSlots(slotList, settings::sharedLogiKeysOpt().k.get());
  out.substitutionOn = settings::sharedKeySubOpt().subGlobalEn.get();
  // Only keyboards whose service matches a saved record get a block.
  if (out.substitutionOn)
    for (const auto& e : devices::sharedKeyData().k.get())
      if (auto j = substitutionRecordOf(e)) out.blocks.push_back(*j);
  return out;
}

// Only what changes the layout is encoded: the id, whether the entry is enabled, and for each row
// its key, mask, ownership, colour and whether its Url editor shows. Bools print as 0 or 1, so an
// own primary row for key 36 and mask 0 with no editor reads "r36/0/100;".
std::string keysContentShape() {
  std::ostringstream s;
  const auto id = sharedUIApp().id.get();
  s << "id:" << id << ';';
  if (const auto* e = selectedKeysEntry()) s << "en:" << e->enabled << ';';
  const auto& all = apps().get();
  const auto kh = keyHi().get();
  for (const auto& r : generalKeyRows(all, id)) {
    const bool editor = highlightedHalf(kh, r.key, r.mod) == Half::action && showsUrlEditor(keyBinding(all, r.appid, r.key, r.mod));
    s << 'r' << r.key << '/' << r.mod << '/' << r.own << static_cast<int>(r.color) << editor << ';';
  }
  if (!id.empty()) return s.str();
  const auto& slotList = devices::sharedLogiKeybsUI().k.get();
  const auto& saved = settings::sharedLogiKeysOpt().k.get();
  for (int i = 0; i < 4; ++i) s << 'v' << slotList[static_cast<std::size_t>(i)].valid;
  const auto ch = cidHi().get();
  for (int slot : cardSlots(slotList, saved)) {
    const auto& sl = slotList[static_cast<std::size_t>(slot)];
    const auto* opt = savedRecord(sl, saved);
    const auto bright = brightnessRow(sl.backLight, sl.backLightOptions);
    // Each card adds its product name, battery, whether the effect menu shows, its brightness
    // levels and title (-1 and empty with no brightness row), and the state of its add button.
    s << "c" << slot << '/' << sl.name.product << '/' << sl.battery << '/' << effectMenuShown(sl.backLight) << '/'
      << (bright ? bright->levels : -1) << '/' << (bright && bright->title ? bright->title : "") << '/'
      << addSpecialKeyEnabled(*opt);
    for (const auto& [cid, _] : opt->key) {
      // The editor shows only when the cid highlight names both this key and this card's record.
      const bool editor = ch.cid && *ch.cid == cid && ch.optIdx == sl.optIndex && showsUrlEditor(specialKeyBinding(*opt, cid));
      s << 'q' << cid << editor;
    }
    s << ';';
  }
  const auto& sub = settings::sharedKeySubOpt();
  s << "sub:" << sub.subGlobalEn.get() << ';';
  if (sub.subGlobalEn.get()) {
    for (const auto& e : devices::sharedKeyData().k.get()) {
      const auto j = substitutionRecordOf(e);
      // Unlike keysSections, every service is encoded here, as -1 and 0 rows when it has no
      // record, so a record that appears changes the shape.
      s << 'b' << e.service << '/' << (j ? static_cast<long long>(*j) : -1LL) << '/'
        << (j ? substitutionRowCount(sub.keySub.get()[*j]) : 0) << ';';
    }
  }
  return s.str();
}

std::string keysHeaderShape() {
  const auto& id = sharedUIApp().id.get();
  const auto* e = selectedKeysEntry();
  // No header is shown for the global entry or a missing one; otherwise the id is followed by 1 or
  // 0 for enabled, so "abc" gives "abc1".
  if (id.empty() || !e) return "";
  return id + (e->enabled ? "1" : "0");
}

// ---- the exception header ----

void toggleSelectedEntryEnabled() { editSelected(toggleKeysEntryEnabled); }
void loadGlobalIntoSelectedEntry() { editSelected(loadGlobalKeyBindings); }
void removeAllFromSelectedEntry() { editSelected(removeAllKeyBindings); }
void toggleSelectedKeyLock() { editSelected(toggleKeyLock); }

// ---- key bindings ----

BindingAccess generalRowAccess(const std::string& appid, std::uint64_t key, std::uint64_t mod) {
  // Both lambdas capture the row by value and look the binding up on each call, so an access stays
  // valid across changes to the map.
  return {[appid, key, mod] { return keyBinding(apps().get(), appid, key, mod); },
          [appid, key, mod](const std::function<void(BindAction&)>& change) {
            apps().modify([&](AppMap& all) { editKeyBinding(all, appid, key, mod, change); });
          }};
}

BindingAccess urlEditorAccess(const std::string& appid, std::uint64_t key, std::uint64_t mod) {
  return {[appid, key, mod] { return keyBinding(apps().get(), appid, key, mod); },
          [appid, key, mod](const std::function<void(BindAction&)>& change) {
            apps().modify([&](AppMap& all) {
              // The code walks from entry to key to mask, and if any of them is gone the edit is
              // dropped rather than creating a binding; no other entry is touched.
              auto e = all.find(appid);
              if (e == all.end()) return;
              auto kk = e->second.key.find(key);
              if (kk == e->second.key.end()) return;
              auto mm = kk->second.find(mod);
              if (mm != kk->second.end()) change(mm->second);
            });
          }};
}

BindingAccess specialKeyAccess(int optIndex, std::uint16_t cid) {
  // A missing record reads as no binding, and an edit reaches the record only when it already
  // binds cid.
  return {[optIndex, cid]() -> std::optional<BindAction> {
            const auto* r = logiRecord(optIndex);
            return r ? specialKeyBinding(*r, cid) : std::nullopt;
          },
          [optIndex, cid](const std::function<void(BindAction&)>& change) {
            editLogiRecord(optIndex, [&](LogiKeyOpt& r) {
              if (auto* b = specialKeyBindingPtr(r, cid)) change(*b);
            });
          }};
}

Half rowHalf(const KeyRowRef& row) { return highlightedHalf(keyHi().get(), row.key, row.mod); }

std::optional<BindAction> rowBinding(const KeyRowRef& row) { return keyBinding(apps().get(), row.appid, row.key, row.mod); }

bool rowShowsUrlEditor(const KeyRowRef& row) { return rowHalf(row) == Half::action && showsUrlEditor(rowBinding(row)); }

void selectKeyRow(const KeyRowRef& row, bool src) {
  // Inherited rows cannot be selected, so a press on one leaves the highlights as they are.
  if (!row.delEn) return;
  clearCid();
  phyHi().usage = std::nullopt;
  // The whole highlight is replaced, so the half being chosen is set anew.
  keyHi() = KeyHilited{row.key, row.mod, src};
}

void deleteGeneralKeyRow(const KeyRowRef& row) {
  const auto h = keyHi().get();
  // The highlight goes first so that it cannot name the deleted pair, which may come back as an
  // inherited row with the same key and mask.
  if (h.key && *h.key == row.key && h.mod == row.mod) clearKey();
  apps().modify([&](AppMap& all) { deleteKeyRow(all, row.appid, row.key, row.mod); });
}

std::vector<KeyMenuEntry> triggerMenuEntries(const KeyRowRef& row) {
  const auto& all = apps().get();
  auto e = all.find(row.appid);
  const settings::KeyBindings empty;
  // An entry that is gone gives an empty map, so every key is enabled.
  const auto& map = e == all.end() ? empty : e->second.key;
  const auto h = keyHi().get();
  std::vector<KeyMenuEntry> out;
  for (const auto& t : triggerKeyMenu()) {
    if (t.divider()) {
      out.push_back({true, "", false, false, 0});
      continue;
    }
    out.push_back({false, t.name, triggerKeyAccent(t.code, h), !triggerKeyTaken(t.code, map), t.code});
  }
  return out;
}

void chooseRowTrigger(const KeyRowRef& row, std::uint16_t code) {
  // With mask 0 and src false, the moved row is selected on its action half.
  keyHi() = KeyHilited{code, 0, false};
  apps().modify([&](AppMap& all) { chooseTriggerKey(all, row.appid, row.key, row.mod, code); });
}

void addGeneralKeyRowToSelected() {
  const auto id = sharedUIApp().id.get();
  apps().modify([&](AppMap& all) { addGeneralKeyRow(all, id); });
  clearCid();
  phyHi().usage = std::nullopt;
  // The new row is keyless (kKeylessKey, mask 0), and it is selected on its key half.
  keyHi() = KeyHilited{kKeylessKey, 0, true};
}

void scheduleUrlEditPropagation(const std::string& appid, std::uint64_t key, std::uint64_t mod,
                                std::optional<BindAction> old) {
  // An exception's row returns at once. The two nested posts run the propagation two main-loop
  // turns later, after the Url fields' commits, which run one turn after the fields leave the
  // window; old is captured by value for that later run.
  if (!appid.empty()) return;
  platform::mainLoop().post([key, mod, old] {
    platform::mainLoop().post([key, mod, old] { apps().modify([&](AppMap& all) { propagateUrlEdit(all, key, mod, old); }); });
  });
}

HeldChord currentChord() {
  auto& kb = engine::sharedKeyBind();
  // The four fields are read one after another from the monitor to form one snapshot.
  return {kb.raw.get(), kb.key.get(), kb.keyDownCount.get(), kb.modAllUp.get()};
}

// ---- Logitech keyboard cards ----

const LogiKeyOpt* logiRecord(int optIndex) {
  const auto& all = settings::sharedLogiKeysOpt().k.get();
  return optIndex >= 0 && static_cast<std::size_t>(optIndex) < all.size() ? &all[static_cast<std::size_t>(optIndex)] : nullptr;
}

bool specialKeyHighlighted(int optIndex, std::uint16_t cid) {
  const auto h = cidHi().get();
  // The record index must match too, so the same control id on another keyboard's card is not
  // highlighted.
  return h.cid && *h.cid == cid && h.optIdx == optIndex;
}

void selectSpecialKeyRow(int optIndex, std::uint16_t cid) {
  clearKey();
  phyHi().usage = std::nullopt;
  cidHi() = CidHilited{optIndex, cid};
}

std::vector<KeyMenuEntry> specialKeyMenuEntries(int optIndex) {
  std::vector<KeyMenuEntry> out;
  const auto* opt = logiRecord(optIndex);
  if (!opt) return out;
  // Names are left empty and every free id is enabled; an entry is marked when the record flags
  // that id.
  for (auto id : freeControlIds(*opt)) out.push_back({false, "", controlIdFlagged(*opt, id), true, id});
  return out;
}

void moveSpecialKeyRow(int optIndex, std::uint16_t oldCid, std::uint16_t newCid) {
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { moveSpecialKey(r, oldCid, newCid); });
  // The highlighted id becomes newCid whatever it named before, and its record index is kept.
  cidHi().modify([&](CidHilited& h) { h.cid = newCid; });
}

void deleteSpecialKeyRow(int optIndex, std::uint16_t cid) {
  // The highlight is cleared only when it names this key of this record.
  if (specialKeyHighlighted(optIndex, cid)) clearCid();
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { deleteSpecialKey(r, cid); });
}

void addSpecialKeyRowTo(int optIndex) {
  std::optional<std::uint16_t> added;
  // added is set inside the modify. When the record is missing or addSpecialKeyRow returns
  // nothing, the selection is left alone.
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { added = addSpecialKeyRow(r); });
  if (added) selectSpecialKeyRow(optIndex, *added);
}

Binding<bool> backlightBinding(int slot) {
  // The getter reads the live slot, so the switch shows what the keyboard reported. The setter
  // changes only the slot; saving and sending are left to backlightSwitched.
  return {[slot] { return backlightOn(slotOf(slot).backLight); },
          [slot](bool on) { editSlot(slot, [&](devices::LogiKeybUI& s) { s.backLight = backlightSwitched(s.backLight, on); }); }};
}

Binding<bool> fnInversionBinding(int slot) {
  return {[slot] { return slotOf(slot).fnInversion; },
          [slot](bool on) { editSlot(slot, [&](devices::LogiKeybUI& s) { s.fnInversion = on; }); }};
}

Binding<std::int64_t> brightnessLevelBinding(int slot) {
  return {[slot] {
            const auto& s = slotOf(slot);
            const auto row = brightnessRow(s.backLight, s.backLightOptions);
            return static_cast<std::int64_t>(row ? row->level : 0);
          },
          [slot](std::int64_t v) {
            editSlot(slot, [&](devices::LogiKeybUI& s) {
              // The low 8 bits of v are written into bits 8–15, keeping bits 0–7 and 16–31 and
              // clearing any bits above 31. For example, options 0x30501 with v 7 become 0x30701,
              // and v 300 stores 0x2C.
              s.backLightOptions = (s.backLightOptions & 0xFFFF00FF) | ((static_cast<std::uint64_t>(v) & 0xFF) << 8);
            });
          }};
}

void backlightSwitched(int slot, int optIndex, bool byClick) {
  const auto word = slotOf(slot).backLight;
  // The record takes the slot's current word whether or not a click caused the change, but only a
  // click sends it, so a state the keyboard reported is saved without being sent back.
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.backLight = word; });
  if (byClick) devices::setBackLight(slot);
}

void fnInversionSwitched(int slot, int optIndex, bool on, bool byClick) {
  // A change that was not a click is neither saved nor sent.
  if (!byClick) return;
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.fnInversion = on; });
  const auto* r = logiRecord(optIndex);
  if (!r) return;
  // The record is read again after the edit; its feature map decides which of the two calls go
  // out, and both may.
  const auto calls = fnInversionCalls(r->featureMap);
  if (calls.single) devices::setFnInversion(slot);
  if (calls.multiHost) devices::setFnInversionMultiHost(slot);
}

void chooseBacklightEffect(int slot, int optIndex, std::int64_t effect) {
  std::uint64_t word = 0;
  // word captures the slot's new options so that the record stores exactly the same value before
  // it is sent.
  editSlot(slot, [&](devices::LogiKeybUI& s) { word = s.backLightOptions = withEffect(s.backLightOptions, effect); });
  editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.backLightOptions = word; });
  devices::setBackLight(slot);
}

// ---- modifier substitution ----

std::optional<std::size_t> substitutionRecordOf(const devices::KeySubData& service) {
  const auto manufacturer = devices::serviceManufacturer(service.service);
  const auto sum = devices::reportDescriptorSum(service.service);
  const auto& subs = settings::sharedKeySubOpt().keySub.get();
  // The first record that matches name, manufacturer and descriptor sum wins; when none matches,
  // the result is nullopt.
  for (std::size_t j = 0; j < subs.size(); ++j)
    if (devices::keySubMatches(subs[j], service.name, manufacturer, sum)) return j;
  return std::nullopt;
}

const settings::KeySub* substitutionRecord(std::size_t record) {
  const auto& all = settings::sharedKeySubOpt().keySub.get();
  return record < all.size() ? &all[record] : nullptr;
}

Binding<bool> substitutionSwitchBinding() {
  return {[] { return settings::sharedKeySubOpt().subGlobalEn.get(); },
          [](bool v) { settings::sharedKeySubOpt().subGlobalEn = v; }};
}

void substitutionSwitched(bool on) {
  // Turning the switch off drops every mapping, and turning it on re-applies each listed service's
  // mapping.
  if (!on) {
    devices::clearKeyMappings();
    return;
  }
  for (const auto& e : devices::sharedKeyData().k.get()) devices::applyServiceKeyMapping(e.service);
}

void addSubstitutionRowTo(std::size_t record) {
  // Row edits go through editRecord, so an edit that reports false is neither stored nor applied.
  editRecord(record, [](settings::KeySub& s) { return addSubstitutionRow(s); });
}

void toggleSubstitutionRowDirection(std::size_t record, std::size_t idx) {
  editRecord(record, [&](settings::KeySub& s) { return toggleSubstitutionDirection(s, idx); });
}

void deleteSubstitutionRowOf(std::size_t record, std::size_t idx) {
  editRecord(record, [&](settings::KeySub& s) { return deleteSubstitutionRow(s, idx); });
}

bool substitutionBoxSelected(std::size_t record, std::size_t idx, bool source) {
  const auto* s = substitutionRecord(record);
  const auto row = s ? substitutionRow(*s, idx) : std::nullopt;
  auto& hl = phyHi();
  // The physical highlight names a row by its source usage and keyboard name for both boxes, and
  // src tells which box is meant.
  return row && hl.usage.get() && *hl.usage.get() == row->src && hl.name.get() == s->name && hl.src.get() == source;
}

void selectSubstitutionBox(std::size_t record, std::size_t idx, bool source) {
  const auto* s = substitutionRecord(record);
  const auto row = s ? substitutionRow(*s, idx) : std::nullopt;
  if (!row) return;
  const auto name = s->name;
  clearCid();
  clearKey();
  auto& hl = phyHi();
  hl.name = name;
  hl.src = source;
  // usage is the row's source even when the destination box is chosen.
  hl.usage = row->src;
}

std::vector<KeyMenuEntry> substitutionMenuEntries(std::size_t record, std::size_t idx, bool source) {
  std::vector<KeyMenuEntry> out;
  const auto* s = substitutionRecord(record);
  const auto row = s ? substitutionRow(*s, idx) : std::nullopt;
  if (!row) return out;
  const auto table = settings::subKeyTable();
  // The mark compares each table value with the box's usage, while value carries the table
  // position p, not the usage.
  const auto current = source ? row->src : row->dst;
  for (std::size_t p = 0; p < table.size(); ++p) {
    if (table[p].isSeparator()) {
      out.push_back({true, "", false, false, 0});
      continue;
    }
    const bool disabled = source ? sourceEntryDisabled(*s, idx, p) : destinationEntryDisabled(*s, idx, p);
    out.push_back({false, table[p].label, table[p].value() == current, !disabled, p});
  }
  return out;
}

void chooseSubstitutionKey(std::size_t record, std::size_t idx, std::size_t tablePos, bool source) {
  std::optional<settings::KeySub> after;
  editRecord(record, [&](settings::KeySub& x) {
    const bool changed = source ? chooseSubstitutionSource(x, idx, tablePos) : chooseSubstitutionDestination(x, idx, tablePos);
    // after is copied only when the choice changed the record, so an unchanged choice keeps the
    // selection.
    if (changed) after = x;
    return changed;
  });
  if (!after) return;
  auto& hl = phyHi();
  if (source) {
    hl.src = false;
    // The highlight moves to the destination box of the same row. It is named by the new source
    // usage, because rows are matched by their source.
    hl.usage = after->subItemsSrc[idx];
  } else {
    hl.usage = std::nullopt;
  }
}

BoxColor substitutionBoxColor(std::size_t record, std::size_t idx, bool source) {
  const auto* s = substitutionRecord(record);
  // A missing record is drawn dim; otherwise the colour depends on the modifier keys pressed now.
  if (!s) return BoxColor::dim;
  std::vector<HeldUsage> held;
  for (const auto& k : devices::sharedModKeyPressed().v.get()) held.push_back({k.code, k.name});
  return modKeyRowColor(*s, idx, source, held);
}

}  // namespace nv::ui::keys
