#include "app/held_button_wiring.h"


#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "actions/executor/dock_swipe.h"
#include "actions/executor/executor.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "app/event_taps.h"
#include "engine/button_hooks.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/held_buttons.h"
#include "engine/scroll_tap.h"
#include "engine/sender_device.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "platform/runloop/main_loop.h"

namespace nv::app {

namespace events = platform::events;

namespace {

actions::ButtonSwipeInput swipeInput(std::size_t index) {
  actions::ButtonSwipeInput in;
  const auto& list = engine::heldButtons();
  if (index >= list.size()) return in;
  const auto& r = list[index];
  in.origin = r.ges.origin;
  in.dist = r.ges.dist;
  in.dir = r.ges.dir;
  in.action = r.gesBinding ? r.gesBinding->actionSel : 0;
  return in;
}

}  // namespace

void installHeldButtonEngine() {
  setTapHandler(TapId::otherBtnTap, engine::handleOtherMouseEvent);
  setTapHandler(TapId::leftTap, engine::handleLeftButtonEvent);
  setTapHandler(TapId::rightTap, engine::handleRightButtonEvent);
  setTapHandler(TapId::leftDragTap, engine::handleLeftDragEvent);
  for (auto id : {TapId::rightDragTap, TapId::otherDragTap, TapId::moveTap}) {
    setTapHandler(id, engine::handleDragMoveEvent);
  }

  auto& h = engine::buttonHooks();
  h.performNamedAction = [](std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase,
                            const std::string& text) {
    actions::performNamedAction(id, raise, flags, phase,
                                text.empty() ? std::nullopt : std::optional<std::string>(text));
  };
  h.postKeyCombo = actions::postKeyCombo;
  h.postKeyDown = actions::postKeyDown;
  h.postKeyUp = actions::postKeyUp;
  h.postModClick = [](std::uint64_t mods, std::uint64_t extra, std::uint32_t kind, std::int64_t phase, bool raise) {
    actions::postModClick(mods, extra, kind, static_cast<std::uint64_t>(phase), raise);
  };
  h.heldClick = [] {
    const auto& c = actions::heldClick();
    return engine::HeldClickInfo{static_cast<std::uint32_t>(c.dragType), static_cast<std::int64_t>(c.button),
                                 c.flags};
  };
  h.releaseHeldClick = actions::releaseHeldClick;
  h.raiseFocusedWindow = actions::raiseFocusedWindow;
  h.updateAppUnderCursor = actions::updateAppUnderCursor;
  h.beginButtonSwipe = [](std::size_t i) { actions::beginButtonSwipe(swipeInput(i)); };
  h.updateButtonSwipe = [](std::size_t i) { actions::updateButtonSwipe(swipeInput(i)); };
  h.endButtonSwipe = actions::endButtonSwipe;
  h.dockState = [] { return static_cast<int>(actions::dockState()); };
  h.updateEventTap = [](TapId t) { updateEventTap(t); };
  h.disableEventTap = [](TapId t) { disableEventTap(t); };
  // Click-through into a system application: the main loop runs for that long, so a quick
  // release is handled before the press goes on.
  h.spinRunLoop = [](double seconds) {
    auto& loop = platform::mainLoop();
    const double until = loop.now() + seconds;
    while (loop.now() < until && !loop.quitRequested() && loop.runOnce(until)) {
    }
  };
}

}  // namespace nv::app
