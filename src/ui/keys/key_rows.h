#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vocabulary/action_menus.h"
#include "settings/apps.h"
#include "settings/ui_highlights.h"

// The general key rows of the Keys tab as data: which rows an entry lists and how they are
// coloured, the texts of their two halves, the fixed key lists of their menus, which menu entries
// are marked, and the binding changes the action choices make. No Qt.
namespace nv::ui::keys {

using settings::BindAction;

enum class RowColor { primary, override, inherited };

// One row of the general key section.
struct GeneralKeyRow {
  std::uint64_t key = 0;
  std::uint64_t mod = 0;
  bool own = true;          // the selected entry holds the binding; else it is the global entry's
  RowColor color = RowColor::primary;
  std::string appid;        // the entry the row edits ("" for an inherited row)
  bool delEn = true;
  bool operator==(const GeneralKeyRow&) const = default;
};

// The rows of entry id, by key code then mask; the global entry's rows the exception lacks are
// listed as inherited. Empty when either entry is missing.
std::vector<GeneralKeyRow> generalKeyRows(const settings::AppMap& apps, const std::string& id);

// What the key monitor holds now, as the row labels read it.
struct HeldChord {
  std::uint64_t raw = 0;       // event flags of the chord
  std::uint16_t key = 0xFFFF;  // 0xFFFF none
  std::int64_t keyDownCount = 0;
  bool modAllUp = true;
  bool held() const { return !modAllUp || keyDownCount != 0; }
};

// "⌘ F1" for a key code and modifier byte; a key without a name as upper-case hexadecimal.
std::string keyComboText(std::uint64_t modByte, std::uint64_t key);
// The text of a held chord (the key left out while none is down).
std::string chordText(const HeldChord& chord);

// The two halves of a row: the text, and whether it is drawn in the accent colour.
struct HalfLabel {
  std::string text;
  bool accent = false;
  bool primary = false;  // drawn in the primary colour (a chord shown in the action half)
};
HalfLabel keyTriggerLabel(std::uint64_t key, std::uint64_t mod, bool keyHalf, const HeldChord& chord);
// description: the binding's text (keyBindingDescription) when it exists, else empty.
HalfLabel keyBindingLabel(const std::string& description, bool actionHalf, const HeldChord& chord);

// Which half of row (key, mod) the highlight names: none, the key half or the action half.
enum class Half { none, key, action };
Half highlightedHalf(const settings::KeyHilited& h, std::uint64_t key, std::uint64_t mod);

// The fixed key lists of the menus; "-" rows are dividers (key code 0xFFFF, flags 0).
struct ExtraKey {
  const char* name;
  std::uint16_t code;
  std::uint64_t flags;
  bool divider() const { return name[0] == '-' && name[1] == 0; }
};
std::span<const ExtraKey> extraKeyMenu();    // 45 rows: the "Extra Keys" submenu
std::span<const ExtraKey> triggerKeyMenu();  // 41 rows: the trigger key menu (flags unused)

// The binding is a shortcut of exactly this extra key (whatever isHotkey says).
bool extraKeyMatches(const ExtraKey& extra, const std::optional<BindAction>& binding);
// Some row of extraKeyMenu matches (the "Extra Keys" header is marked).
bool anyExtraKeyMatches(const std::optional<BindAction>& binding);
// A plain entry is marked when the binding runs its action (not as a shortcut).
bool plainActionMarked(actions::ActionId act, const std::optional<BindAction>& binding);
// "Mod Clicks": the header, a combination's submenu (mask), one of its click entries.
bool modClicksMarked(const std::optional<BindAction>& binding);
bool modCombinationMarked(std::uint64_t mask, const std::optional<BindAction>& binding);
bool modClickMarked(std::uint64_t mask, std::int64_t click, const std::optional<BindAction>& binding);
// "App Launch": the header and an application entry (by name).
bool appLaunchMarked(const std::optional<BindAction>& binding);
bool appLaunchEntryMarked(const std::string& appName, const std::optional<BindAction>& binding);
// The trigger key menu: an entry is accented while the highlight names (code, 0), and disabled
// while the key map binds code under mask 0.
bool triggerKeyAccent(std::uint16_t code, const settings::KeyHilited& h);
bool triggerKeyTaken(std::uint16_t code, const settings::KeyBindings& map);

// The changes the action menu's choices make to a binding; hotkeyName, appName (except for "App
// Launch") and enabled stay.
void applyExtraKey(BindAction& b, const ExtraKey& extra);
void applyPlainAction(BindAction& b, actions::ActionId act);
void applyModClick(BindAction& b, std::uint64_t mask, std::int64_t click);
void applyAppLaunch(BindAction& b, const std::string& appName);

// The field tags of a row's "Url" editor: "key_<code>_<mask>" and "quirk_<cid>_<mask>".
std::string generalRowId(std::uint64_t key, std::uint64_t mod);
std::string quirkRowId(std::uint16_t cid, std::uint64_t mod);

// The binding is a "Url" action binding, whose editor the row shows.
bool showsUrlEditor(const std::optional<BindAction>& binding);

}  // namespace nv::ui::keys
