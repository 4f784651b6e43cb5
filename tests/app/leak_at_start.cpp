// Preloaded into the program in its tests under the address sanitizer: a block allocated at start
// and let go of, which the leak check reports when the program ends. The report comes after the
// windows' module is loaded, and its stack is read back through every module the program holds.
#include <cstdlib>

// Its own name, so that a symbolised report shows it.
extern "C" __attribute__((visibility("default"), noinline)) void nv_test_leak_at_start() {
  static void* volatile lost;
  lost = std::malloc(4242);
  lost = nullptr;
}

namespace {
[[gnu::constructor]] void leakOnce() {
  nv_test_leak_at_start();
}
}  // namespace
