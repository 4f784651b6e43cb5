#include "app/engine_wiring.h"

#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "executor/dock_swipe.h"
#include "executor/executor.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "app/event_taps.h"
#include "app/held_button_wiring.h"
#include "app/key_wiring.h"
#include "app/shell_services.h"
#include "devices/diverted_controls.h"
#include "devices/keyboards.h"
#include "engine/delivered_input.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/held_buttons.h"
#include "app/app_delegate.h"
#include "engine/program_hooks.h"
#include "engine/scroll_tap.h"
#include "platform/runloop/main_loop.h"
#include "ui/ui_state.h"

namespace nv::app {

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

void installProgramHooks() {
  auto& h = engine::programHooks();
  // An action or notice in the first moments may open a window before the window system's
  // application is built: it is built first.
  h.runAction = [](std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase, const std::string& text) {
    ensureGuiApplication();
    actions::performBoundAction(id, raise, flags, phase, text);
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
  h.updateAppUnderCursor = [](double x, double y) { actions::updateAppUnderCursor(x, y); };
  h.beginButtonSwipe = [](std::size_t i) { actions::beginButtonSwipe(swipeInput(i)); };
  h.updateButtonSwipe = [](std::size_t i) { actions::updateButtonSwipe(swipeInput(i)); };
  h.endButtonSwipe = actions::endButtonSwipe;
  h.dockState = [] { return static_cast<int>(actions::dockState()); };
  // The mice play it on their own queues.
  h.playHapticFeedback = [](int kind) { devices::playHapticFeedback(kind); };
  h.showNotification = showNotice;
  h.switchTap = [](TapId tap, bool on) {
    if (on) updateEventTap(tap);
    else disableEventTap(tap);
  };
  h.editedAppId = [] { return ui::sharedUIApp().id.get(); };
  h.capslockNotif = [] { return ui::sharedUIState().capslockNotif.get(); };
  h.clearHeldKeys = [] { devices::sharedModKeyPressed().v.set({}); };
  // Click-through into a system application: the main loop runs for that long, so a quick
  // release is handled before the press goes on.
  h.spinRunLoop = [](double seconds) {
    auto& loop = platform::mainLoop();
    const double until = loop.now() + seconds;
    while (loop.now() < until && !loop.quitRequested() && loop.runOnce(until)) {
    }
  };
}

void installEngine() {
  installProgramHooks();
  installHeldButtonEngine();
  setTapHandler(TapId::scrollTap, [](platform::events::TapProxy proxy, platform::events::EventType type,
                                     platform::events::Event& event) {
    return engine::handleScrollEvent(proxy, type, event);
  });
  // The key tap, which also keeps the held modifiers that scrolling reads, and the monitors.
  installKeysAndMonitors();
  auto& s = shellServices();
  s.menuBarDisplaySize = [] { return engine::menuBarDisplaySize(); };
  s.registerDisplayReconfiguration = [] { engine::registerDisplayReconfiguration(); };
  s.refreshDisplayTiming = [] { engine::refreshDisplayTiming(); };
  s.stopDisplayLink = [] { engine::stopDisplayLink(); };
  s.releaseInputAtQuit = [] { engine::releaseDeliveredInput(); };
}

}  // namespace nv::app
