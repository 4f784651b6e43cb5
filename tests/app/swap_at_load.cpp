// Preloaded into the program in its tests: the file that the program's windows' module names is
// changed at the moment the program asks the dynamic loader for the module, after the program
// has checked it. NV_TEST_SWAP_MODULE names the module, NV_TEST_SWAP_WITH the bytes to put there,
// NV_TEST_SWAP_HOW how: "rename" (another file renamed over the module's path) or "in place" (the
// module's own file rewritten). It says it did so: NV_TEST_SWAP_MODULE with ".swapped" added.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool copyInto(const char* from, int to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[65536];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(in, buffer, sizeof buffer)) > 0) ok = ok && ::write(to, buffer, static_cast<size_t>(n)) == n;
  ::close(in);
  return ok && n == 0;
}

void swapModule() {
  const char* module = std::getenv("NV_TEST_SWAP_MODULE");
  const char* with = std::getenv("NV_TEST_SWAP_WITH");
  const char* how = std::getenv("NV_TEST_SWAP_HOW");
  if (!module || !with || !how) return;
  bool done = false;
  if (std::strcmp(how, "rename") == 0) {
    const std::string next = std::string(module) + ".next";
    int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    done = fd >= 0 && copyInto(with, fd) && ::close(fd) == 0 && ::rename(next.c_str(), module) == 0;
  } else if (std::strcmp(how, "in place") == 0) {
    int fd = ::open(module, O_WRONLY | O_TRUNC | O_CLOEXEC);
    done = fd >= 0 && copyInto(with, fd) && ::close(fd) == 0;
  }
  if (!done) return;
  const std::string mark = std::string(module) + ".swapped";
  int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// The module, by its name or through a descriptor of the process's own.
bool namesTheModule(const char* file) {
  const char* module = std::getenv("NV_TEST_SWAP_MODULE");
  if (!file || !module) return false;
  return std::strcmp(file, module) == 0 || std::strncmp(file, "/proc/self/fd/", 14) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
  static std::atomic<bool> swapped{false};
  if (namesTheModule(file) && !swapped.exchange(true)) swapModule();
  return next(file, mode);
}
