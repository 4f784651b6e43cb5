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

bool isProcessTrusted() { return Machine::current().boolean("AccessibilityTrusted").value_or(true); }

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
