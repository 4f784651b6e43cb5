/*
 * Keeps the installed shell in a file-local pointer; shell() returns a static do-nothing shell
 * while it is null.
 */
#include "actions/shell.h"

namespace nv::actions {

namespace {

class NoShell final : public Shell {
 public:
  void setMicItemVisible(bool) override {}
  // Answering false means callers skip the notification.
  bool micMuteNotif() override { return false; }
  void showNotification(const std::string&) override {}
};

NoShell gNoShell;
Shell* gShell = nullptr;

}  // namespace

Shell& shell() { return gShell ? *gShell : gNoShell; }
void installShell(Shell* s) { gShell = s; }

}  // namespace nv::actions
