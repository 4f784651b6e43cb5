/*
 * Gives the single never-freed hook table; reset assigns unset hooks.
 */
#include "engine/action_hooks.h"

namespace nv::engine {

ActionHooks& actionHooks() {
  static ActionHooks* h = new ActionHooks();
  return *h;
}

void resetActionHooks() { actionHooks() = ActionHooks{}; }

}  // namespace nv::engine
