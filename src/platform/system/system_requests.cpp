/*
 * Records Apple events sent to the system process in a list kept per platform home under a mutex,
 * and opens libraries after passing their path through process::resolve, binding every symbol at
 * once; a test reads the events back through control::appleEvents and clears them with
 * control::reset.
 */
#include "platform/system/system_requests.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/events/per_home.h"
#include "platform/process/child_process.h"

namespace nv::platform::system {

namespace {
struct State {
  std::mutex mutex;
  std::vector<AppleEvent> events;
};
PerHome<State>& states() {
  // Allocated once and never freed, so the states remain usable while other static objects are
  // destroyed at exit.
  static auto* s = new PerHome<State>();
  return *s;
}
constexpr int kProcessNotFound = -600;
}  // namespace

int sendAppleEvent(ProcessSerialNumber target, AppleEvent event) {
  // Only the exact serial number {0, 1} is accepted; any other target is refused without recording
  // the event.
  if (target.high != kSystemProcess.high || target.low != kSystemProcess.low) return kProcessNotFound;
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  s->events.push_back(event);
  return 0;
}

void* openLibrary(const std::string& path) {
  auto real = process::resolve(path);
  // Every symbol bound now: one bound lazily asks the loader again at its first call.
  return ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A null library, which openLibrary returns when loading fails, yields null here instead of being
// passed to dlsym.
void* findSymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

namespace control {
std::vector<AppleEvent> appleEvents() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  // Returns a copy taken under the lock, so the caller may read it while other events are sent.
  return s->events;
}
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::system
