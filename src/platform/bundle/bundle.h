#pragma once
#include <filesystem>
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

}  // namespace nv::platform::bundle
