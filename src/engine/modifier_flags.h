#pragma once
#include "platform/events/event.h"

namespace nv::engine {

// Keeps curModFlags from a flags-changed event of the key tap (bit 0x20000000 cleared), and ends a
// zoom latched by a modifier when one of its modifiers that was held is released. Main thread.
void keepModifierFlags(const platform::events::Event& flagsChanged);

}  // namespace nv::engine
