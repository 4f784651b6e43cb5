#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The pages of files the program maps without write access (the libraries' code and constants,
// fonts) that are resident at one moment, so that those a passing piece of work (the settings
// window) brought in can be handed back once it is over. Handed back, a page leaves the program's
// resident memory and stays in the system's file cache: touched again, it comes back from there.
//
// Only file pages of mappings that are neither writable nor anonymous are ever handed back; a
// page copied on write (a library's relocated constants) never is, since its contents exist
// nowhere else. Linux only (it reads /proc/self/maps and /proc/self/pagemap); elsewhere, or
// without those files, nothing is marked and nothing handed back.
namespace nv::platform {

class ResidentFilePages {
 public:
  // The pages resident now.
  static ResidentFilePages now();

  // Hands back every file page of a read-only file mapping that is resident now but was not when
  // this mark was taken (pages of mappings made since count as not resident then). Safe on any
  // thread. Returns the bytes handed back.
  std::size_t releaseSince() const;

  // The bytes of the pages marked (tests, figures).
  std::size_t bytes() const;
  // Whether the page at address is in the program's memory now (tests).
  static bool resident(const void* address);

 private:
  struct Mapping {
    std::uintptr_t start = 0, end = 0;
    std::uint64_t inode = 0;
    std::vector<bool> resident;  // a page each
  };
  std::vector<Mapping> mappings_;
};

// The program's pages at rest, marked once start-up is over: what a passing piece of work
// brought in since is handed back with releasePagesSinceRest. Both take a while (the page map is
// read): call them beside the main loop. Any thread.
void markPagesAtRest();
// 0 when no mark was taken yet.
std::size_t releasePagesSinceRest();

}  // namespace nv::platform
