/*
 * Returns the engine to its start state by calling each component's reset in turn, then sets the
 * shared hi-res factor back to 1.0.
 */
#include "engine/engine.h"

#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "engine/display_link.h"
#include "engine/delivered_input.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/scroll_tap.h"
#include "engine/sender_device.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"

namespace nv::engine {

void resetEngine() {
  resetDisplayLink();
  // Makes refreshFactor read 1.0 again, as before the first measurement, so scaledFrames returns
  // the 60 Hz count itself (rounded and clamped).
  resetDisplayTiming();
  resetEngineState();
  resetSmoothScroll();
  resetSyntheticGestures();
  resetSenderDeviceCache();
  resetScrollTap();
  resetHeldButtons();
  resetDeliveredInput();
  actions::resetPointerTarget();
  actions::sharedSclAccPara().hiResFactor.store(1.0);
}

}  // namespace nv::engine
