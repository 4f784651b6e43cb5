// Stands in for the windows' module in the program's tests: its constructor, run by the dynamic
// loader, says it has started (a file named by NV_TEST_MARKER) and never returns.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void neverFinishLoading() {
  if (const char* marker = std::getenv("NV_TEST_MARKER")) {
    int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  for (;;) ::pause();
}

}  // namespace
