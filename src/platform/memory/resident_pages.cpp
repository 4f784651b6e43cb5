/*
 * Takes a snapshot of which pages of read-only file mappings are resident. It parses
 * /proc/self/maps and reads each mapping's 64-bit entries from /proc/self/pagemap. releaseSince
 * later rescans the mappings, matches each one to the snapshot by start, end and inode, and calls
 * madvise on the runs of pages that are resident now but were not then. markPagesAtRest and
 * releasePagesSinceRest keep one shared snapshot under a mutex and copy the pointer out, so the
 * slow release runs without holding it.
 */
#include "platform/memory/resident_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace nv::platform {

namespace {

std::size_t pageSize() {
  // Read once, on the first call, and reused by every page computation.
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// A mapping of /proc/self/maps that may be handed back: a file's (an inode), readable, not
// writable, and not a device's (whose pages are the driver's to give, not the file cache's).
struct FileMapping {
  // The half-open range [start, end) as printed in the maps line.
  std::uintptr_t start = 0, end = 0;
  std::uint64_t inode = 0;
};

std::vector<FileMapping> readOnlyFileMappings() {
  std::vector<FileMapping> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, device;
    std::uint64_t inode = 0;
    // Lines that do not yield the five leading fields are skipped.
    if (!(in >> range >> perms >> offset >> device >> inode)) continue;
    std::string path;
    std::getline(in >> std::ws, path);
    // perms such as "r-xp" must be readable and not writable. Inode 0 marks an anonymous mapping,
    // and paths under /dev/ are device mappings.
    if (inode == 0 || perms.size() < 4 || perms[0] != 'r' || perms[1] == 'w' || path.rfind("/dev/", 0) == 0) continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    FileMapping m;
    // Both ends of the range are hexadecimal, e.g. "7f00a000-7f00c000".
    m.start = static_cast<std::uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16));
    m.end = static_cast<std::uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
    m.inode = inode;
    if (m.end > m.start) out.push_back(m);
  }
  return out;
}

// Present in memory, and a page of the file (not a private copy made on write).
constexpr std::uint64_t kPresent = 1ull << 63;
// These are the pagemap entry bits for "page present" (63) and "file-backed or shared page" (61).
constexpr std::uint64_t kFilePage = 1ull << 61;

// Which pages of the mapping are resident file pages; empty when the page map cannot be read.
std::vector<bool> residentFilePages(int pagemap, const FileMapping& m) {
  const std::size_t pages = (m.end - m.start) / pageSize();
  std::vector<std::uint64_t> entries(pages);
  const auto bytes = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
  // Each page has an 8-byte entry indexed by virtual page number. With 4096-byte pages, a mapping
  // at 0x1000 to 0x5000 is 4 pages, read as 32 bytes at offset 8.
  const auto at = static_cast<off_t>((m.start / pageSize()) * sizeof(std::uint64_t));
  // A short or failed read returns an empty vector, and callers skip the mapping.
  if (::pread(pagemap, entries.data(), static_cast<std::size_t>(bytes), at) != bytes) return {};
  std::vector<bool> out(pages);
  // A page counts only if both bits are set; a present private copy made on write lacks the file
  // bit.
  for (std::size_t i = 0; i < pages; ++i) out[i] = (entries[i] & (kPresent | kFilePage)) == (kPresent | kFilePage);
  return out;
}

struct PageMap {
  // The descriptor is opened at construction and closed by the destructor; fd is negative when the
  // open fails.
  int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  ~PageMap() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ResidentFilePages ResidentFilePages::now() {
  ResidentFilePages out;
  PageMap pagemap;
  if (pagemap.fd < 0) return out;
  for (const auto& m : readOnlyFileMappings()) {
    auto resident = residentFilePages(pagemap.fd, m);
    // A mapping skipped here has no entry in the mark, so releaseSince treats all of its resident
    // pages as new.
    if (resident.empty()) continue;
    out.mappings_.push_back({m.start, m.end, m.inode, std::move(resident)});
  }
  return out;
}

std::size_t ResidentFilePages::bytes() const {
  std::size_t pages = 0;
  for (const auto& m : mappings_) pages += static_cast<std::size_t>(std::count(m.resident.begin(), m.resident.end(), true));
  return pages * pageSize();
}

bool ResidentFilePages::resident(const void* address) {
  PageMap pagemap;
  std::uint64_t entry = 0;
  // This checks only the present bit, so it also reports anonymous and copied pages.
  const auto at = static_cast<off_t>((reinterpret_cast<std::uintptr_t>(address) / pageSize()) * sizeof entry);
  return pagemap.fd >= 0 && ::pread(pagemap.fd, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry) &&
         (entry & kPresent) != 0;
}

std::size_t ResidentFilePages::releaseSince() const {
  PageMap pagemap;
  if (pagemap.fd < 0) return 0;
  std::size_t released = 0;
  for (const auto& m : readOnlyFileMappings()) {
    // If this read fails, now is empty and the mapping releases nothing.
    const auto now = residentFilePages(pagemap.fd, m);
    const auto before = std::find_if(mappings_.begin(), mappings_.end(), [&](const Mapping& b) {
      return b.start == m.start && b.end == m.end && b.inode == m.inode;
    });
    // A mapping missing from the mark counts every page as not resident then.
    const auto wasResident = [&](std::size_t i) { return before != mappings_.end() && before->resident[i]; };
    // Runs of pages that came in since, each handed back in one call.
    for (std::size_t i = 0; i < now.size();) {
      if (!now[i] || wasResident(i)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < now.size() && now[j] && !wasResident(j)) ++j;
      const std::uintptr_t from = m.start + i * pageSize();
      const std::size_t length = (j - i) * pageSize();
      // Only calls that succeed add to the total.
      if (::madvise(reinterpret_cast<void*>(from), length, MADV_DONTNEED) == 0) released += length;
      i = j;
    }
  }
  return released;
}

namespace {
struct RestMark {
  std::mutex mutex;
  std::shared_ptr<const ResidentFilePages> pages;
};
RestMark& restMark() {
  // Allocated and never deleted, so it outlives other static objects.
  static auto* m = new RestMark();
  return *m;
}
}  // namespace

void markPagesAtRest() {
  // The slow snapshot is taken before the lock, which is then held only for the swap.
  auto pages = std::make_shared<const ResidentFilePages>(ResidentFilePages::now());
  auto& m = restMark();
  std::lock_guard lock(m.mutex);
  m.pages = std::move(pages);
}

std::size_t releasePagesSinceRest() {
  std::shared_ptr<const ResidentFilePages> pages;
  {
    auto& m = restMark();
    std::lock_guard lock(m.mutex);
    // Copying the pointer lets the release run unlocked; a concurrent mark replaces m.pages
    // without freeing this snapshot.
    pages = m.pages;
  }
  return pages ? pages->releaseSince() : 0;
}

}  // namespace nv::platform
