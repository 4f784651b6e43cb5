// A stand-in for the system's login library: locking the screen leaves a mark in the platform
// home that the test reads.
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) void SACLockScreenImmediate() {
  const char* home = std::getenv("NIMBREVAXON_HOME");
  if (!home) return;
  std::string path = std::string(home) + "/screen-locked";
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fputs("locked\n", f);
    std::fclose(f);
  }
}
