#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace nv::platform {

// Replaces path with bytes so that a crash at any point leaves either the old file or the new
// one: write a temporary file beside it, fsync, rename over, fsync the folder.
// Returns false (and leaves the old file) on any failure; error says why.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error = nullptr);

// Test hook: when set, the write stops after the temporary file is written and before the
// rename, as if the process had died there.
void setAtomicWriteCrashBeforeRenameForTesting(bool crash);

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

}  // namespace nv::platform
