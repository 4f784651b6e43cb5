/*
 * Routes each button tap and the left drag tap to its own held-button engine handler, while right
 * drags, other drags and plain moves share the drag-move handler.
 */
#include "app/held_button_wiring.h"

#include "app/event_taps.h"
#include "engine/held_buttons.h"

namespace nv::app {

void installHeldButtonEngine() {
  setTapHandler(TapId::otherBtnTap, engine::handleOtherMouseEvent);
  setTapHandler(TapId::leftTap, engine::handleLeftButtonEvent);
  setTapHandler(TapId::rightTap, engine::handleRightButtonEvent);
  setTapHandler(TapId::leftDragTap, engine::handleLeftDragEvent);
  for (auto id : {TapId::rightDragTap, TapId::otherDragTap, TapId::moveTap}) {
    setTapHandler(id, engine::handleDragMoveEvent);
  }
}

}  // namespace nv::app
