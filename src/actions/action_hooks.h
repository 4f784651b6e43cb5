#pragma once
#include <functional>
#include <string>

#include "platform/events/event_tap.h"

// What the actions need of the layers above them, installed by the program when it wires its
// parts together (tests install their own). Unset hooks make the step do nothing.

namespace nv::actions {

struct ActionHooks {
  // Shows or hides the microphone status item.
  std::function<void(bool visible)> setMicItemVisible;
  // Whether the on-screen notification follows the microphone (UIState.micMuteNotif).
  std::function<bool()> micMuteNotif;
  // Shows the on-screen notification with a symbol.
  std::function<void(const std::string& symbol)> showNotification;
};

// The hooks in force. Main thread.
ActionHooks& actionHooks();
void resetActionHooks();

}  // namespace nv::actions
