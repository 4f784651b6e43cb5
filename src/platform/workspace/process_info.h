#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What the system tells about a process by its pid. Processes the machine description
// declares (simulated applications with their "executablePath", and the "EventTaps" entries
// with their "path" and "name") are answered from there and only from there; other pids are
// looked up in the real process table.

namespace nv::platform::workspace {

// The process's executable path; nullopt when it cannot be read.
std::optional<std::filesystem::path> processExecutablePath(std::int32_t pid);

// The process's short name; nullopt when there is none to read.
std::optional<std::string> processName(std::int32_t pid);

}  // namespace nv::platform::workspace
