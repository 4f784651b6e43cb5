#pragma once
#include <functional>
#include <string>

#include "actions/shell.h"

// The shell as the actions' tests stand in for it: each call does what the test set in `on`,
// else nothing (answering false).

namespace nv::test {

class FakeShell final : public actions::Shell {
 public:
  struct Calls {
    std::function<void(bool)> setMicItemVisible;
    std::function<bool()> micMuteNotif;
    std::function<void(const std::string&)> showNotification;
  } on;

  void setMicItemVisible(bool visible) override {
    if (on.setMicItemVisible) on.setMicItemVisible(visible);
  }
  bool micMuteNotif() override { return on.micMuteNotif && on.micMuteNotif(); }
  void showNotification(const std::string& symbol) override {
    if (on.showNotification) on.showNotification(symbol);
  }
};

// The one fake, installed as the actions' shell.
inline FakeShell& fakeShell() {
  static FakeShell* fake = new FakeShell();
  actions::installShell(fake);
  return *fake;
}

}  // namespace nv::test
