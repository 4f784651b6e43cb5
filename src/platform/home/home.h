#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace nv::platform {

// Root of all machine state that outlives a process or is shared with the helper.
// Order: in-process override (tests), $NIMBREVAXON_HOME, $XDG_DATA_HOME/nimbrevaxon,
// ~/.local/share/nimbrevaxon.
std::filesystem::path home();

// A number that stays the same while home() gives the same path, and changes when it may give
// another (the override set or cleared, one of the environment's variables it reads changed).
// For what is kept per home and looked up at every event: cheaper than building home()'s path.
std::uint64_t homeGeneration();

// Tests give every case its own home; nullopt returns to the environment's.
void setHomeOverride(std::optional<std::filesystem::path> path);

// home()/sub, created on demand (mode 0700).
std::filesystem::path homeSubdir(const std::filesystem::path& sub);

// Reads every pending event of a non-blocking inotify watch on the home; true when one of them
// names machine.plist.
bool machineFileChanged(int inotifyFd);

}  // namespace nv::platform
