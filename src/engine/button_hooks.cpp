/*
 * Gives the single never-freed hook table; reset assigns unset hooks.
 */
#include "engine/button_hooks.h"

namespace nv::engine {

ButtonHooks& buttonHooks() {
  static ButtonHooks* hooks = new ButtonHooks();
  return *hooks;
}

void resetButtonHooks() { buttonHooks() = ButtonHooks{}; }

}  // namespace nv::engine
