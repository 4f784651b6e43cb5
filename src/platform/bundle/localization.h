#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nv::platform::bundle {

// The text of key in the current language's string table, else the key itself. A language
// without a table of its own (nor one for its base language) uses the development language's
// table. Safe to call from any thread.
std::string localized(std::string_view key);

// Tests: from recordLookedUpKeys(true) on, every key passed to localized is kept, so that a test
// can check that each key a view used has a text in every shipped language.
void recordLookedUpKeys(bool on);
std::set<std::string, std::less<>> lookedUpKeys();

// The language whose table serves languages that have none.
inline constexpr std::string_view kDevelopmentLanguage = "en";

// Selects the language table by code ("de", "pt-BR"); "" selects the development language.
// A regional code without a table of its own uses its base language ("pt-BR" -> "pt").
void setLanguage(std::string code);
std::string language();

// The language codes that have a string table, sorted.
std::vector<std::string> localizations();

// The folder that holds "<code>.lproj/Localizable.strings". In order: the in-process override
// (tests), $NIMBREVAXON_RESOURCES, "Resources" beside the executable, the source tree's resources.
std::filesystem::path resourcesPath();
void setResourcesOverride(std::optional<std::filesystem::path> path);

// Reads a string table: lines of "key" = "value"; with /* */ and // comments, the escapes \" \\ \n
// \t \r and \Uxxxx (UTF-16 units), UTF-8 text. A damaged table gives nothing, never a partial map.
std::optional<std::map<std::string, std::string, std::less<>>> parseStringsTable(std::string_view text);

}  // namespace nv::platform::bundle
