#include "platform/accessibility/trust.h"

#include <plist/plist.h>

#include "platform/events/per_home.h"
#include "platform/machine/machine.h"

namespace nv::platform::accessibility {

namespace {
struct PromptLog {
  std::mutex mutex;
  int count = 0;
};
PerHome<PromptLog>& prompts() {
  static PerHome<PromptLog> p;
  return p;
}
}  // namespace

// Every accessibility call asks this (several at each wheel notch that raises a window), and the
// answer changes only with the description: each thread keeps the last answer with the home and
// the description's version it was read at. Those are read before the answer, so an answer read
// during a change is kept under the older numbers and read again at the next call.
bool isProcessTrusted() { return isProcessTrustedInHome(homeGeneration()); }

bool isProcessTrustedInHome(std::uint64_t home) {
  struct Kept {
    std::uint64_t home = 0, version = 0;
    bool trusted = true;
  };
  thread_local Kept kept;
  const auto version = Machine::version();
  if (kept.version != 0 && kept.home == home && kept.version == version) return kept.trusted;
  const bool trusted = Machine::current().boolean("AccessibilityTrusted").value_or(true);
  kept = {home, version, trusted};
  return trusted;
}

bool isProcessTrustedWithOptions(bool prompt) {
  if (isProcessTrusted() || !prompt) return isProcessTrusted();
  {
    auto log = prompts().get();
    std::lock_guard lock(log->mutex);
    ++log->count;
  }
  if (Machine::current().boolean("AccessibilityGrantOnPrompt").value_or(false)) control::setTrusted(true);
  return isProcessTrusted();
}

namespace control {
void setTrusted(bool trusted) { Machine::current().set("AccessibilityTrusted", plist_new_bool(trusted)); }
void setGrantOnPrompt(bool grant) { Machine::current().set("AccessibilityGrantOnPrompt", plist_new_bool(grant)); }
int promptCount() {
  auto log = prompts().get();
  std::lock_guard lock(log->mutex);
  return log->count;
}
}  // namespace control

}  // namespace nv::platform::accessibility
