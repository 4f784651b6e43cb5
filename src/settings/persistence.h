#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nv::settings {

// The user-defaults keys of the stored settings, in the order they are removed.
inline constexpr const char* kStoredKeys[] = {"version", "config", "appitems", "keyboards", "mice", "logikeys", "ee"};

// Loads the six stores at launch from the user defaults, converting settings of older builds by
// their stored build number; then offers the first existing file named in args (the arguments
// after the program path) to the importer, whose stores replace the loaded ones.
void loadSettingsAtLaunch(const std::vector<std::string>& args);

// Loads from the user defaults only (the steps after the command-line file).
void loadStoredSettings();

// True once loadSettingsAtLaunch has run in this process: before that the stores hold only
// built-once values, and saving them would overwrite the user's stored settings.
bool settingsLoaded();

// Writes the build number and the six stores, then synchronizes; false when the preferences
// file could not be replaced (the previous file stays whole).
bool saveSettingsToDefaults();

// The same save for saves nobody waits on, from the main loop: the small stores are encoded here,
// the per-application store from a copy beside the loop, and the file is written off the loop
// (see UserDefaults::synchronizeInBackground). A later saveSettingsToDefaults supersedes it and
// stores the newest settings.
void saveSettingsToDefaultsInBackground();

// Main thread, at the end: a background save still under way lands (its encoding finished or
// done here, then the writer's work waited for), so that nothing asked to be saved is lost.
void finishBackgroundSaves();

// Removes the seven stored keys and synchronizes; the stores in memory stay.
void clearStoredSettings();

std::optional<std::string> firstExistingPath(const std::vector<std::string>& paths);

// The platform's lenient reading of a stored build number: leading white space, an optional
// sign, the leading digits; no digits gives 0; clamped to 32 bits.
std::int32_t lenientBuildNumber(const std::string& text);

}  // namespace nv::settings

namespace nv::settings {
// Puts every shared store back to its built-once values (tests; each case starts from them).
void resetSharedStores();
}  // namespace nv::settings
