// Preloaded into the program in its tests: a library constructor that runs before the program's
// own code and waits there. It says so (NV_TEST_HOLD_DIR/held) and waits for NV_TEST_HOLD_DIR/go,
// so that a test can send a signal while libraries are still being initialised.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

[[gnu::constructor]] void holdUntilTold() {
  const char* dir = std::getenv("NV_TEST_HOLD_DIR");
  if (!dir) return;
  std::string held = std::string(dir) + "/held", go = std::string(dir) + "/go";
  int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  struct stat st {};
  const timespec tick{0, 1000000};
  // Bounded: a test that never says go does not leave the program behind for good.
  for (int i = 0; i < 60000 && ::stat(go.c_str(), &st) != 0; ++i) ::nanosleep(&tick, nullptr);
}

}  // namespace
