// Preloaded into the program in its tests under the address sanitizer: a block allocated at start
// and let go of, which the leak check reports when the program ends. The report comes after the
// windows' module is loaded, and its stack is read back through every module the program holds.
#include <cstdlib>

// Where the block was, forgotten at once (a global, so that the compiler keeps both stores).
void* volatile gLost = nullptr;

// Its own name, so that a symbolised report shows it.
extern "C" __attribute__((visibility("default"), noinline)) void nv_test_leak_at_start() {
  gLost = std::malloc(4242);
  gLost = nullptr;
}

namespace {
[[gnu::constructor]] void leakOnce() {
  // Not for the processes the program starts: the sanitizer's symbolizer is one, and the library
  // needs the sanitizer's runtime, which it has not.
  ::unsetenv("LD_PRELOAD");
  nv_test_leak_at_start();
}
}  // namespace
