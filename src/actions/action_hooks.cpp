/*
 * Keeps one hook set for the program and resets it to all-unset hooks.
 */
#include "actions/action_hooks.h"

namespace nv::actions {

ActionHooks& actionHooks() {
  static auto* hooks = new ActionHooks();
  return *hooks;
}

void resetActionHooks() { actionHooks() = ActionHooks{}; }

}  // namespace nv::actions
