#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions/open_actions.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"
#include "vocabulary/action_menus.h"

// The Buttons tab without the drawing: which binding rows the list shows, in which order, with
// which colour and identity; the texts of a row; what the header actions, the action menu, the
// switches and the delete button write, and how an edit of the global entry reaches the
// exceptions that follow it. The widgets only draw this and feed clicks back. Main thread.

namespace nv::ui::buttons {

using settings::ActDir;
using settings::ActGes;
using settings::AnApp;
using settings::AppMap;
using settings::Apps;
using settings::BindAction;

// ---- rows ----

// The place of one binding: button, modifier word, gesture, direction.
struct RowKey {
  std::uint64_t btn = 0;
  std::uint64_t mod = 0;
  ActGes ges = ActGes::Click;
  ActDir dir = ActDir::None;
  bool operator==(const RowKey&) const = default;
};
BtnHilited hilitedOf(const RowKey& key);
// The row's identity in the list: the hash the highlight computes for the same key.
std::size_t rowIdentity(const RowKey& key);
const char* actGesName(ActGes g);
const char* actDirName(ActDir d);
// "3_0_Click_None": the prefix of the tags of the row's text fields.
std::string rowFieldId(const RowKey& key);

struct BindingRowInfo {
  RowKey key;
  bool own = true;        // false: the global entry's binding seen from an exception
  std::string appid;      // the entry the row edits; "" for inherited rows
  bool highlighted = false;
  ColorRole normColor = ColorRole::primary;
  bool delEn = true;
  BindAction binding;     // the value when the list was built
  std::size_t identity = 0;
};

// Sections in list order.
inline constexpr std::array<ActGes, 4> kSectionOrder{ActGes::Click, ActGes::Scroll, ActGes::LongPress, ActGes::Move};

struct BindingsListModel {
  bool newItemHint = false;  // the selected entry has no button bindings: the hint replaces the list
  std::array<std::vector<BindingRowInfo>, 4> sections;  // in kSectionOrder
  bool longPressTiming = false;  // the two timing sliders after the LongPress section
  // Divider after Click, after Scroll, after LongPress.
  std::array<bool, 3> dividers{false, false, false};
  std::size_t rowCount() const;
};

// The list for the entry under id, over the global entry; the stores are only read. A list of
// its own (the Apps tab's popover) leaves out the hint and the timing rows.
struct BindingsListShape {
  bool hintWhenEmpty = true;  // an entry without bindings shows the hint instead of the list
  bool timingRows = true;
};
BindingsListModel bindingsListModel(const AppMap& apps, const std::string& id, const BtnHilited& h,
                                    BindingsListShape shape = {});

// ---- row texts ----

std::string bindingTriggerLabel(std::uint64_t btn, std::uint64_t mod);
// Gesture -> direction -> the suffix after the trigger label.
const std::map<ActGes, std::map<ActDir, std::string>>& gestureDirectionSuffixes();
std::string rowTitle(const RowKey& key);

bool clickThroughOffered(ActGes ges, const BindAction& b);
bool multiShotOffered(std::uint64_t btn, ActGes ges, const BindAction& b);
bool isUrlAction(const BindAction& b);
// The "Url" editor box shows under a highlighted row of a "Url" action.
bool editorBoxShown(bool highlighted, const BindAction& b);

// What the key monitor holds while a row records.
struct LiveKeys {
  std::uint64_t raw = 0;
  std::uint16_t key = 0xFFFF;
  std::int64_t keyDownCount = 0;
  bool modAllUp = true;
};
LiveKeys currentLiveKeys();

struct LabelText {
  std::string text;
  ColorRole color = ColorRole::primary;
  bool operator==(const LabelText&) const = default;
};
// The action box's label: the keys held while a highlighted row records, else the binding's
// description. targetKind is the kind of the binding's typed target (only "Url" reads it).
LabelText hotkeyLabel(bool highlighted, const LiveKeys& keys, ActGes ges, const BindAction& b, ColorRole normColor,
                      std::uint8_t targetKind);
// The kind of a "Url" binding's target (0 for other bindings, which need none).
std::uint8_t targetKindOf(const BindAction& b);

// ---- row editing ----

// The row's own slot in the entry under appid, captured when the row is built, so a write that
// lands later (a deferred commit) goes to that entry whatever is selected by then. Reading a
// missing slot gives the default binding; a write to a slot whose levels are missing is dropped.
Binding<BindAction> ownRowBinding(std::string appid, RowKey key);
// An inherited row's value: writes go nowhere.
Binding<BindAction> constantBinding(BindAction value);

struct RowRef {
  std::string appid;
  RowKey key;
  Binding<BindAction> binding;
  bool highlighted = false;
  bool delEn = true;
};
RowRef rowRefOf(const BindingRowInfo& info);

// Rows that cannot be selected (inherited ones) change nothing through any of these.
// Menu choices: each field is written through the row's binding, one write after another, then
// an edit of the global entry is carried over.
void selectMenuAction(const RowRef& row, actions::ActionId id);
void selectModClick(const RowRef& row, const std::string& combination, const std::string& kind);
void selectAppLaunch(const RowRef& row, const std::string& appName);
// Unlocked exceptions whose binding at the row's slot equalled old take the row's new binding,
// each keeping its own enabled. Nothing for an exception's row.
void carryOverFromGlobal(const RowRef& row, const BindAction& old);

void toggleClickThrough(const RowRef& row);
void toggleMultiShot(const RowRef& row);
void deleteBinding(const RowRef& row);
void selectRow(const RowRef& row);

// After a "Url" box of the global entry closes, unlocked exceptions whose binding still equalled
// old take the global binding now in the slot, keeping their own enabled.
void propagateEditedBinding(const RowKey& key, const std::optional<BindAction>& old);
// Runs propagateEditedBinding two main-loop turns later (the fields' own commits run first);
// nothing for an exception's row.
void schedulePropagation(const std::string& appid, const RowKey& key, std::optional<BindAction> old);

// ---- the action menu ----

struct ActionMenuEntry {
  enum Kind { Divider, Action, ModClicks, AppLaunch } kind = Divider;
  std::size_t index = 0;  // row of the menu table
  actions::ActionId act = actions::kSeparatorId;
  std::string title;
  std::string hint;
  bool marked = false;
};
std::span<const actions::MenuItem> menuTableFor(ActGes ges);
std::vector<ActionMenuEntry> actionMenuEntries(ActGes ges, const BindAction& b);

struct MenuChoice {
  std::string name;
  bool marked = false;
  bool operator==(const MenuChoice&) const = default;
};
struct ModComboMenu {
  MenuChoice combination;
  std::vector<MenuChoice> kinds;
};
std::vector<ModComboMenu> modClicksMenu(const BindAction& b);
// The applications by lower-cased name (ties keep their order), the one the binding launches marked.
std::vector<MenuChoice> appLaunchMenu(const BindAction& b, const std::vector<actions::Application>& apps);
// The same over the launch list, which comes in that order.
std::vector<MenuChoice> appLaunchMenu(const BindAction& b, const actions::LaunchList& apps);

// ---- header ----

// One published write per field, in a fixed order.
void copyGlobalEntryToApp(const std::string& id);
void clearAppButtonSettings(const std::string& id);
void toggleAppFlag(const std::string& id);
void toggleButtonLock(const std::string& id);
void clearButtonHighlight();
// The strip's choice: the window edits the entry under id, with no binding highlighted and no
// button left held from the previous one.
void selectEntry(const std::string& id);

// ---- click-through and pan ----

using BoolField = bool AnApp::*;
// A click on a switch of the global entry copies the global value into the unlocked exceptions
// (the pan switches only into those panning with the global pan button).
void propagateGlobalFlag(const std::string& uiAppId, BoolField field, bool byClick);
void propagateGlobalPanFlag(const std::string& uiAppId, BoolField field, bool byClick);
// Whether the entry's value differs from the global one (drawn in the override colour).
bool differsFromGlobal(const AppMap& apps, const std::string& id, BoolField field);
// A switch of the section: the field of the entry UIApp.id names, both read at call time; a
// missing entry reads false and is not created by a write.
Binding<bool> entryFlagBinding(BoolField field);

// ---- help and long-press timing ----

// The global entry's help pane shown or hidden (a flip of the stored choice).
void toggleHelpShown();
// A long-press timing slider: the stored seconds shown as milliseconds in low...high, a moved
// slider stored as seconds.
using SecondsField = Published<double> settings::Options::*;
Binding<std::int64_t> millisecondsBinding(SecondsField field, std::int64_t low, std::int64_t high);

// ---- sizes ----

// Seconds shown as whole milliseconds, clamped to the slider's range (showing never writes).
std::int64_t shownMilliseconds(double seconds, std::int64_t low, std::int64_t high);
double helpPaneHeight(double screenHeight, double descHeight);
double disabledCoverSpacer(double coveredHeight);

}  // namespace nv::ui::buttons
