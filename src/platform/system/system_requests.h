#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Requests to the system process by Apple event (sleep, log out), and the libraries of the system
// that the program loads at run time.
//
// Apple events addressed to the system process (serial number {0, 1}) are carried out on the
// simulated machine by recording them: a test reads control::appleEvents(). Events to other
// processes fail with "no such process" (-600).
//
// Libraries at system paths (under "/System/") resolve to stand-ins under the platform home, as
// programs do (process/child_process.h): <home>/Root/System/... A test puts a shared library
// there; absent, loading fails.

namespace nv::platform::system {

using FourCharCode = std::uint32_t;
constexpr FourCharCode fourCharCode(const char (&s)[5]) {
  return (FourCharCode(std::uint8_t(s[0])) << 24) | (FourCharCode(std::uint8_t(s[1])) << 16) |
         (FourCharCode(std::uint8_t(s[2])) << 8) | FourCharCode(std::uint8_t(s[3]));
}

struct ProcessSerialNumber {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
};
inline constexpr ProcessSerialNumber kSystemProcess{0, 1};

struct AppleEvent {
  FourCharCode eventClass = 0;
  FourCharCode eventId = 0;
  bool operator==(const AppleEvent&) const = default;
};

// Sends an event without waiting for a reply. 0 on success, else an error code.
int sendAppleEvent(ProcessSerialNumber target, AppleEvent event);

// dlopen (every symbol bound at once) / dlsym of a library, after resolving system paths. Null
// when missing.
void* openLibrary(const std::string& path);
void* findSymbol(void* library, const char* name);

namespace control {
// Apple events the system process received, oldest first.
std::vector<AppleEvent> appleEvents();
void reset();
}  // namespace control

}  // namespace nv::platform::system
