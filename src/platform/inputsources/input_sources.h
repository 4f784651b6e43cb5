#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Keyboard input sources: the installed ones, which are enabled, which one is selected, and
// the notices on the distributed centre (workspace::distributedNotificationCenter()) when the
// enabled set or the selection changes.
//
// Machine description (read when the input sources of a platform home are first used):
//   "InputSources"        array of dictionaries, the installed sources in order: "id" string
//                         (required, unique), "name" string (the localised name; absent means
//                         none), "category" string (default "TISCategoryKeyboardInputSource"),
//                         "selectCapable" boolean (default true), "enabled" boolean (default
//                         true). Absent: U.S. ("com.apple.keylayout.US"), the emoji palette
//                         ("com.apple.CharacterPaletteIM", "Emoji & Symbols") and the
//                         press-and-hold source ("com.apple.PressAndHold", "PressAndHold").
//   "CurrentInputSource"  string, id of the selected keyboard source; default the first enabled
//                         select-capable keyboard source.
// Each platform home has its own set (tests get a fresh one per case).

namespace nv::platform::inputsources {

inline constexpr const char* kKeyboardCategory = "TISCategoryKeyboardInputSource";

// Notice names on the distributed centre.
inline constexpr const char* kNotifyEnabledKeyboardInputSourcesChanged = "kTISNotifyEnabledKeyboardInputSourcesChanged";
inline constexpr const char* kNotifySelectedKeyboardInputSourceChanged = "kTISNotifySelectedKeyboardInputSourceChanged";

struct InputSource {
  std::string id;
  std::optional<std::string> localizedName;
  std::string category = kKeyboardCategory;
  bool selectCapable = true;
  bool enabled = true;
  // The same source: the same id.
  bool operator==(const InputSource& o) const { return id == o.id; }
};

// Conditions a listed source must meet; unset ones do not filter.
struct Filter {
  std::optional<bool> selectCapable = std::nullopt;
  std::optional<std::string> category = std::nullopt;
  std::optional<std::string> id = std::nullopt;
};

// The sources that match filter: the enabled ones, or every installed one with
// includeAllInstalled.
std::vector<InputSource> createInputSourceList(const Filter& filter, bool includeAllInstalled);

// The selected keyboard source; nullopt when none is selected.
std::optional<InputSource> currentKeyboardInputSource();

// Selects an enabled, select-capable source; posts the selection notice when the selection
// changed. False for a source that cannot be selected.
bool selectInputSource(const std::string& id);

// What the selected keyboard layout names a key that only some keyboards have (the ISO key
// left of 1, the JIS yen, underscore and keypad comma keys): the character it types without a
// modifier; nullopt for a key code outside that set, or with no keyboard source selected. The
// character of the ISO key follows the layout (U.S. and British "§", German "^", French "@").
std::optional<std::string> layoutKeyName(std::uint16_t keyCode);

// The test and simulated-machine side.
namespace control {
// Replaces the installed sources and posts the enabled-sources notice. The selection stays when
// its source is still enabled and select-capable, else it moves to the first that is (and the
// selection notice follows).
void setInputSources(std::vector<InputSource> sources);
// Enables or disables an installed source, with the notices as above. False for an unknown id.
bool setEnabled(const std::string& id, bool enabled);
// The user picks a source in the menu: as selectInputSource.
bool switchTo(const std::string& id);
void reset();
}  // namespace control

}  // namespace nv::platform::inputsources
