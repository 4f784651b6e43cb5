#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace nv::platform::bundle {

// "com.quelbrastino.Nimbrevaxon".
const std::string& identifier();
// CFBundleShortVersionString.
const std::string& shortVersion();
// CFBundleVersion, the build number stored with saved settings.
const std::string& buildNumber();
// The display name used as alert titles.
const std::string& name();
// The running executable.
std::filesystem::path executablePath();
// The folder that holds the executable and its resources (the bundle's stand-in).
std::filesystem::path bundlePath();

// A text of the bundle information: Info.plist beside the executable (a dictionary), unless a
// test set the key in memory. Nullopt when absent or not text.
std::optional<std::string> infoString(const std::string& key);
void setInfoStringForTesting(const std::string& key, std::optional<std::string> value);

}  // namespace nv::platform::bundle
