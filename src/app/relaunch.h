#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nv::app {

// Seconds the new copy waits before it starts, so that this copy has begun to quit.
inline constexpr double kRelaunchDelay = 0.3;

// Starts argv[0] with the argument vector argv (no shell: no text is ever interpreted) after
// delaySeconds, in a session of its own, detached from this process (it outlives it, inherits
// the environment and the standard streams but no other descriptors, and starts with no signals
// blocked). False when argv is empty, argv[0] is not an executable file, or no process could be
// made.
bool launchDetachedAfter(const std::vector<std::string>& argv, double delaySeconds);

// The argument vector of a new copy of this program: the executable alone, as when the user
// opens it (a settings file named on this copy's command line is not imported again).
std::vector<std::string> relaunchArguments();
// The program a relaunch starts instead of this executable (tests: a stand-in that notes its
// start); nullopt: this executable.
void setRelaunchProgramPath(std::optional<std::filesystem::path> path);

// Starts a new copy after kRelaunchDelay and quits this one the usual way; the new copy's
// start-up ends this one should it still run. When the new copy cannot be started, this copy
// says so on standard error and keeps running rather than leave the user with no program.
void relaunchApp();

}  // namespace nv::app
