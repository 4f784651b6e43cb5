/*
 * Builds curModFlags from each flags-changed event plus the program's held modifiers, and compares
 * it with the previous value to notice when a latch modifier is released.
 */
#include "engine/modifier_flags.h"

#include "engine/engine_state.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"

namespace nv::engine {

void keepModifierFlags(const platform::events::Event& e) {
  if (e.type() != platform::events::type::kFlagsChanged) return;
  std::uint64_t previous = curModFlags();
  std::uint64_t now = (e.flags() | heldModFlags()) & ~std::uint64_t{0x20000000};
  setCurModFlags(now);
  std::uint64_t mask = zoomLatchMod();
  // The latch ends only when every bit of its mask is now up after some bit was held.
  if (zoomLatch() == -1 && (previous & mask) != 0 && (now & mask) == 0) {
    setZoomLatch(0);
    postMagnifyEnd();
  }
}

}  // namespace nv::engine
