#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nv::settings {

// A settings file: a property list whose root dictionary maps "ver" (the writing build's number
// as UTF-8 text) and "config", "appitems", "keyboards", "mice", "logikeys", "ee" (the same store
// blobs the user defaults hold) to data.

// Takes the stores a settings file provides, converting those of older builds. False when the
// bytes are not a settings file (silently) or the file's build is refused (after an alert).
bool importSettings(std::span<const std::uint8_t> data);

// The settings file of the shared stores, in the binary format.
std::vector<std::uint8_t> buildSettingsFile();

// Writes the settings file to path in one atomic write; on failure shows the save-failure alert
// and returns false, leaving no partial file.
bool exportSettingsFile(const std::filesystem::path& path);

// The proposed export file name: "qv_cfg_" and the running build number.
std::string proposedExportName();

// A settings file's "ver": an optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> strictBuildNumber(const std::string& text);

}  // namespace nv::settings
