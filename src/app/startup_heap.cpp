#include "app/startup_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace nv::app {

namespace {
// glibc's defaults, in force again once start-up is over.
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr int kDefaultTopPad = 128 * 1024;
// Below the default mmap threshold, so that the blocks come from the heap and grow it.
constexpr std::size_t kProbe = 100 * 1024;
}  // namespace

void reserveStartupHeap(std::size_t bytes) {
  // Nothing freed during start-up shrinks the heap again, and the next growth takes `bytes` at once.
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Setting these stops glibc from adjusting the mmap threshold itself, so it is set here: blocks
  // of up to a few megabytes come from the mapped heap rather than fresh mappings of their own.
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  ::mallopt(M_TOP_PAD, static_cast<int>(bytes));
  void* first = std::malloc(kProbe);
  void* second = std::malloc(kProbe);
  auto* end = static_cast<char*>(::sbrk(0));
  if (first && second && end != reinterpret_cast<char*>(-1)) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto from = reinterpret_cast<std::uintptr_t>(first < second ? first : second) & ~(page - 1);
    auto to = reinterpret_cast<std::uintptr_t>(end);
    // On a thread of its own, beside the start-up that will use the pages; older kernels refuse
    // the advice, and the pages then come one fault at a time, as before.
    if (to > from)
      std::thread([from, to] { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); }).detach();
  }
  std::free(second);
  std::free(first);
  ::mallopt(M_TOP_PAD, kDefaultTopPad);
}

void releaseStartupHeap() {
  ::mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  ::malloc_trim(0);
}

}  // namespace nv::app
