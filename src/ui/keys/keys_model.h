#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/localization_helpers.h"
#include "devices/device_tables.h"
#include "devices/keyboards.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "ui/keys/key_map_edits.h"
#include "ui/keys/key_rows.h"
#include "ui/keys/logi_cards.h"
#include "ui/keys/substitution.h"

// The Keys tab without the drawing: every write the tab makes to the stores, the highlights and
// the keyboards, and what the view reads to decide its layout. The section rules live in the
// parts included above (rows, key-map edits, cards, substitution); this file puts them to work on
// the shared instances, each fetched at call time, so a store the loader or the importer replaced
// is the one written. The widgets only draw and feed presses and choices back. Main thread.

namespace nv::ui::keys {

// ---- the tab ----

// The strip's choice: clears the three highlights, starts a fresh key monitor state, then
// switches the entry the tab edits.
void selectKeysTabEntry(const std::string& id);
// A press in the scroll area: clears the three highlights; the entry and the monitor state stay.
void clearKeyHighlights();
// The entry the tab edits, as the strip binds it.
Binding<std::string> keysTabEntryBinding();
// The selected entry, or none when UIApp.id names no entry.
const settings::AnApp* selectedKeysEntry();
// Leaving the tab re-sends the special-key diversions, unless the program is quitting (the
// device layer is going away then).
void keysTabLeft(bool quitting);

// The sections the scroll area lists for the selected entry, from top to bottom.
struct KeysSections {
  std::vector<GeneralKeyRow> rows;     // the general rows
  bool disabledNotice = false;         // the selected entry is disabled: the rows are veiled
  bool global = false;                 // the global entry: the device sections follow
  bool nonStandardTitle = false;       // some Logitech slot is valid
  std::vector<int> cards;              // the slots that get a card
  bool substitutionOn = false;         // the substitution blocks are listed
  std::vector<std::size_t> blocks;     // substitution records of the keyboards seen, in their order
};
KeysSections keysSections();

// What decides the content's layout (rows, their editors, cards, blocks); the rest is redrawn
// in place. Two equal shapes need no new layout.
std::string keysContentShape();
// The header's shape: the selected exception and whether it is enabled ("" without a header).
std::string keysHeaderShape();

// ---- the exception header ----

void toggleSelectedEntryEnabled();
void loadGlobalIntoSelectedEntry();
void removeAllFromSelectedEntry();
void toggleSelectedKeyLock();

// ---- key bindings, general and special ----

// Where a row's binding lives, read and changed at call time.
struct BindingAccess {
  std::function<std::optional<BindAction>()> get;
  std::function<void(const std::function<void(BindAction&)>&)> edit;
};
// A general row's binding; an edit of the global entry reaches the unlocked exceptions that
// held the same binding.
BindingAccess generalRowAccess(const std::string& appid, std::uint64_t key, std::uint64_t mod);
// The same binding for the "Url" editor: its fields commit one turn after they leave the window,
// when the row may be gone, so edits stay in the row's own entry and only where the binding still
// exists; the row carries a global edit over when its editor closes.
BindingAccess urlEditorAccess(const std::string& appid, std::uint64_t key, std::uint64_t mod);
// A special key's binding (mask 0 of its control id) in saved keyboard record optIndex.
BindingAccess specialKeyAccess(int optIndex, std::uint16_t cid);

// A general row as its widget knows it.
struct KeyRowRef {
  std::string appid;  // the entry the row edits ("" for the global entry and inherited rows)
  std::uint64_t key = 0;
  std::uint64_t mod = 0;
  bool delEn = true;  // false: an inherited row, which cannot be selected
};
Half rowHalf(const KeyRowRef& row);
std::optional<BindAction> rowBinding(const KeyRowRef& row);
// The row's "Url" editor shows: its action half is selected and it binds "Url".
bool rowShowsUrlEditor(const KeyRowRef& row);

// Selects the row's key half (src) or action half, clearing the other two highlights.
void selectKeyRow(const KeyRowRef& row, bool src);
// Drops the highlight when it names the row, then deletes the row (and its global followers).
void deleteGeneralKeyRow(const KeyRowRef& row);
// An entry of a row's menus: a divider, or a choice with its text, mark and state.
struct KeyMenuEntry {
  bool divider = false;
  std::string name;
  bool marked = false;
  bool enabled = true;
  std::uint64_t value = 0;  // the key code, control id or usage the choice stands for
  bool operator==(const KeyMenuEntry&) const = default;
};
// The trigger menu of a row: the key the highlight names is marked, keys the entry binds without
// modifiers are disabled.
std::vector<KeyMenuEntry> triggerMenuEntries(const KeyRowRef& row);
// The trigger menu's choice: the highlight moves to (code, 0) and the binding with it.
void chooseRowTrigger(const KeyRowRef& row, std::uint16_t code);
// The section's add button: a keyless row in the selected entry (and the unlocked exceptions
// for the global one), selected on its key half.
void addGeneralKeyRowToSelected();
// Two main-loop turns after a global row's "Url" editor closed (the fields' commits run first):
// the exceptions that followed the binding it started from take the edited one. Nothing for an
// exception's row.
void scheduleUrlEditPropagation(const std::string& appid, std::uint64_t key, std::uint64_t mod,
                                std::optional<BindAction> old);

// What the key monitor holds now, as the row labels read it.
HeldChord currentChord();

// ---- Logitech keyboard cards ----

// The saved record at optIndex, or none when the list has no such index.
const LogiKeyOpt* logiRecord(int optIndex);
bool specialKeyHighlighted(int optIndex, std::uint16_t cid);
void selectSpecialKeyRow(int optIndex, std::uint16_t cid);
// The id menu of a special-key row: the keys without an entry, flagged ones marked (names are
// the caller's to give).
std::vector<KeyMenuEntry> specialKeyMenuEntries(int optIndex);
// The id menu's choice: the bindings move to newCid and the highlight follows.
void moveSpecialKeyRow(int optIndex, std::uint16_t oldCid, std::uint16_t newCid);
void deleteSpecialKeyRow(int optIndex, std::uint16_t cid);
// The card's add button: the first free key gets a row, selected.
void addSpecialKeyRowTo(int optIndex);

// The card's switches as they bind: the value the keyboard reported, in the slot.
Binding<bool> backlightBinding(int slot);
Binding<bool> fnInversionBinding(int slot);
// The brightness level of the slot's backlight options (0 without a brightness row).
Binding<std::int64_t> brightnessLevelBinding(int slot);
// After the backlight switch changed: the record keeps the slot's word; only a click sends it
// to the keyboard (a state the keyboard reported is not sent back).
void backlightSwitched(int slot, int optIndex, bool byClick);
// After the Fn-inversion switch changed: a click is saved and sent by the features the keyboard has.
void fnInversionSwitched(int slot, int optIndex, bool on, bool byClick);
// The effect menu's choice: slot and record take the effect, which is sent to the keyboard.
void chooseBacklightEffect(int slot, int optIndex, std::int64_t effect);

// ---- modifier substitution ----

// The record of a listed keyboard service, by its name, manufacturer and descriptor sum.
std::optional<std::size_t> substitutionRecordOf(const devices::KeySubData& service);
const settings::KeySub* substitutionRecord(std::size_t record);
// The section's switch, and what turning it does to the keyboards.
Binding<bool> substitutionSwitchBinding();
void substitutionSwitched(bool on);

void addSubstitutionRowTo(std::size_t record);
void toggleSubstitutionRowDirection(std::size_t record, std::size_t idx);
void deleteSubstitutionRowOf(std::size_t record, std::size_t idx);
// A box of the row is selected: the source (source true) or the destination box.
bool substitutionBoxSelected(std::size_t record, std::size_t idx, bool source);
void selectSubstitutionBox(std::size_t record, std::size_t idx, bool source);
// The menu of a box: the key table in order, the box's key marked, keys the rules keep out
// disabled; value is the table position. Empty past the rows.
std::vector<KeyMenuEntry> substitutionMenuEntries(std::size_t record, std::size_t idx, bool source);
// The box's menu choice (table position p); a new source stays selected on its destination box,
// a new destination ends the selection.
void chooseSubstitutionKey(std::size_t record, std::size_t idx, std::size_t tablePos, bool source);
// The outline colour of a box with the keys held now.
BoxColor substitutionBoxColor(std::size_t record, std::size_t idx, bool source);

}  // namespace nv::ui::keys
