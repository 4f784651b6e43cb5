/*
 * Replaces files by writing a uniquely named temporary beside them and renaming it over, with an
 * optional fsync of file and folder, and reads files whole. Temporary names carry the writer's pid
 * and process start time, so each write can delete temporaries left by writers that have ended.
 * Also provides a flock-based exclusive lock and a SIGXFSZ handler that turns oversized writes
 * into errors.
 */
#include "platform/defaults/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/workspace/instance_registry.h"

namespace nv::platform {
namespace {
std::atomic<bool> gCrashBeforeRename{false};

// Returns false so failure paths can return its result directly; the message appends the text for
// the current errno.
bool setError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}
}  // namespace

void setAtomicWriteCrashBeforeRenameForTesting(bool crash) { gCrashBeforeRename = crash; }

// A leading dot hides the temporary: "prefs.plist" gives ".prefs.plist.".
std::string temporaryPrefix(const std::filesystem::path& path) {
  std::string prefix = ".";
  prefix += path.filename().string();
  prefix += '.';
  return prefix;
}

// Pid 812 started at 5531 gives "812-5531".
std::string writerTag(std::int32_t pid, std::uint64_t startTime) {
  return std::to_string(pid) + "-" + std::to_string(startTime);
}

void removeStaleTemporaries(const std::filesystem::path& path) {
  auto dir = path.parent_path();
  auto prefix = temporaryPrefix(path);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    auto name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // .<file>.<pid>-<start time>.XXXXXX
    auto tag = std::string_view(name).substr(prefix.size());
    // From "812-5531.Ab3xQz" the dash at 3 precedes the dot at 8, giving pid 812 and start 5531; a
    // name whose numbers do not fill their fields exactly, or whose pid is not positive, is left
    // alone.
    auto dot = tag.rfind('.');
    auto dash = tag.find('-');
    if (dot == std::string_view::npos || dash == std::string_view::npos || dash > dot) continue;
    std::int32_t pid = 0;
    std::uint64_t start = 0;
    auto p = std::from_chars(tag.data(), tag.data() + dash, pid);
    auto s = std::from_chars(tag.data() + dash + 1, tag.data() + dot, start);
    if (p.ec != std::errc() || p.ptr != tag.data() + dash || s.ec != std::errc() || s.ptr != tag.data() + dot ||
        pid <= 0)
      continue;
    auto now = workspace::processStartTime(pid);
    // The writer is gone when no process has its pid, or one started at another time has it now.
    bool gone = now ? *now != start : !std::filesystem::exists("/proc/" + std::to_string(pid), ec);
    if (gone) std::filesystem::remove(entry.path(), ec);
  }
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error, Durability durability) {
  const bool durable = durability == Durability::Durable;
  std::error_code ec;
  auto dir = path.parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  // A writer killed between creating its temporary file and the rename leaves the file behind;
  // its name says whose it was, so the next write removes those of writers that are gone.
  removeStaleTemporaries(path);
  auto pid = static_cast<std::int32_t>(::getpid());
  auto self = writerTag(pid, workspace::processStartTime(pid).value_or(0));
  std::string tmpl = (dir / (temporaryPrefix(path) + self + ".XXXXXX")).string();
  // mkstemp fills the six X's with a unique suffix and creates the file, so concurrent writers of
  // one path get separate temporaries in the same folder, keeping the rename within one
  // filesystem.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return setError(error, "cannot create temporary file");
  std::size_t done = 0;
  // Loops on short writes and retries a write interrupted by a signal.
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return setError(error, "cannot write temporary file");
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return setError(error, "cannot sync temporary file");
  }
  ::close(fd);
  // Returns with the temporary still on disk; its tag names this live process, so
  // removeStaleTemporaries leaves it until the process ends.
  if (gCrashBeforeRename) return setError(error, "simulated crash before rename");
  // rename replaces path in one step, so readers see either the old or the new file.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    return setError(error, "cannot replace file");
  }
  if (!durable) return true;
  // Syncing the folder makes the rename itself durable; the replacement has already happened, so
  // the result is true whether or not this succeeds.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock blocks until the lock is free; locked_ stays false if open or flock fails, and closing
  // the descriptor in the destructor releases the lock.
  locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
void onFileSizeLimit(int) {}
}  // namespace

void reportFileSizeLimitAsWriteError() {
  struct sigaction action {};
  action.sa_handler = onFileSizeLimit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGXFSZ, &action, nullptr);
}

namespace {
// One read into storage sized from the file's length (reading through a stream buffer copied every
// byte twice more); a file that grows meanwhile is read to its end.
template <class Bytes>
bool readInto(const std::filesystem::path& path, Bytes& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  Bytes bytes;
  // One byte beyond the size lets end of file be seen without a resize: a 10-byte file fills 10 of
  // 11 bytes, then the next read returns 0. A reported size of 0 starts at 4096.
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // out is assigned only on success; on failure it keeps its previous contents.
  bytes.resize(have);
  out = std::move(bytes);
  return true;
}
}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& out) { return readInto(path, out); }
bool readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out) { return readInto(path, out); }

}  // namespace nv::platform
