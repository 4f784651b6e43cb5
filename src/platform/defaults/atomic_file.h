#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace nv::platform {

// Whether a write must also survive a crash of the whole machine (fsync of the file and its
// folder), or only keep readers from ever seeing a partial file: enough for records of running
// processes, which a restart makes meaningless, and much cheaper on a start-up path.
enum class Durability { Durable, AtomicOnly };

// Replaces path with bytes so that a crash at any point leaves either the old file or the new
// one: write a temporary file beside it, fsync, rename over, fsync the folder. Temporary files
// that killed writers left beside path are removed first.
// Returns false (and leaves the old file) on any failure; error says why.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error = nullptr, Durability durability = Durability::Durable);

// Removes the temporary files that writers of path left when they were killed mid-write (those of
// processes that have ended); temporary files of live writers stay.
void removeStaleTemporaries(const std::filesystem::path& path);
// The name a temporary file of path starts with, followed by "<pid>-<start time>.XXXXXX".
std::string temporaryPrefix(const std::filesystem::path& path);

// Test hook: when set, the write stops after the temporary file is written and before the
// rename, as if the process had died there.
void setAtomicWriteCrashBeforeRenameForTesting(bool crash);

// An exclusive advisory lock on a lock file (created if missing), held for the object's life.
// Each lock opens its own file description, so it also orders threads of one process.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::filesystem::path& lockFile);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// Makes a write beyond the process's file-size limit fail with EFBIG, as a full disk fails with
// ENOSPC, instead of ending the process (the default of SIGXFSZ). The handler does nothing and,
// unlike an ignored signal, is not passed on to programs this process starts.
void reportFileSizeLimitAsWriteError();

// Reads a whole file; false when it cannot be read (a folder cannot).
bool readWholeFile(const std::filesystem::path& path, std::string& out);
bool readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out);

}  // namespace nv::platform
