#pragma once
#include <filesystem>

namespace nv::platform::loginitem {

// Login items are the user's autostart entries: $XDG_CONFIG_HOME/autostart/nimbrevaxon.desktop
// (~/.config when XDG_CONFIG_HOME is unset). Failures are not reported; the next query tells.
bool isRegistered(const std::filesystem::path& program);
void registerItem(const std::filesystem::path& program);
void unregisterItem(const std::filesystem::path& program);

std::filesystem::path entryPath();

}  // namespace nv::platform::loginitem
