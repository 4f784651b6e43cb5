#pragma once
#include <string>

// What the actions need of the application shell above them: its microphone status item, the
// notice switch the settings window keeps, and the on-screen notification. The program installs
// its own once at start (app/action_wiring.cpp); tests install theirs.

namespace nv::actions {

class Shell {
 public:
  virtual ~Shell() = default;
  // Shows or hides the microphone status item.
  virtual void setMicItemVisible(bool visible) = 0;
  // Whether the on-screen notification follows the microphone (UIState.micMuteNotif).
  virtual bool micMuteNotif() = 0;
  // Shows the on-screen notification with a symbol.
  virtual void showNotification(const std::string& symbol) = 0;
};

// The shell in force: the one installed, else a stand-in that does nothing (and answers false).
// Main thread.
Shell& shell();
// Not owned: it stays installed until replaced; nullptr goes back to the stand-in.
void installShell(Shell* shell);

}  // namespace nv::actions
