// Counts the calls of getcwd made anywhere in this test program (the standard library asks the
// working folder with it), and passes each on. Kept apart from every header that declares it.
#include <dlfcn.h>

#include <atomic>
#include <cstddef>

namespace {
std::atomic<int> gCalls{0};
}

namespace nv::test {
int getcwdCalls() { return gCalls.load(); }
}  // namespace nv::test

extern "C" char* getcwd(char* buf, std::size_t size) noexcept {
  using Fn = char* (*)(char*, std::size_t);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getcwd"));
  ++gCalls;
  return next ? next(buf, size) : nullptr;
}
