#include "app/engine_wiring.h"

#include "executor/dock_swipe.h"
#include "executor/executor.h"
#include "app/event_taps.h"
#include "app/gui_layer.h"
#include "app/held_button_wiring.h"
#include "app/key_wiring.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/held_buttons.h"
#include "app/app_delegate.h"
#include "app/startup.h"
#include "engine/program.h"
#include "engine/scroll_tap.h"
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

// The program's side of the engine's interface: the executor (the binding's command text turned
// into the executor's text here, "" none), the taps, the settings window.
class EngineProgram final : public engine::Program {
 public:
  // Called from tap callbacks, which must never wait for the windows' load (the system's
  // time-out would switch the tap off and let the event through): the action runs at once, and
  // what it shows in a window (ActionShell) comes once the windows are built.
  void runAction(std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase,
                 const std::string& text) override {
    actions::performBoundAction(id, raise, flags, phase, text);
  }
  void beginButtonSwipe(std::size_t index) override { actions::beginButtonSwipe(swipeInput(index)); }
  void updateButtonSwipe(std::size_t index) override { actions::updateButtonSwipe(swipeInput(index)); }
  void endButtonSwipe() override { actions::endButtonSwipe(); }
  void showNotification(const std::string& symbol) override {
    whenGuiApplicationReady([symbol] { guiLayer().showNotification(symbol); });
  }
  void switchTap(TapId tap, bool on) override {
    if (on) updateEventTap(tap);
    else disableEventTap(tap);
  }
  std::string editedAppId() override { return ui::sharedUIApp().id.get(); }
  bool capslockNotif() override { return ui::sharedUIState().capslockNotif.get(); }
};

}  // namespace

void installEngine() {
  static EngineProgram program;
  engine::installProgram(&program);
  installHeldButtonEngine();
  setTapHandler(TapId::scrollTap, [](platform::events::TapProxy proxy, platform::events::EventType type,
                                     platform::events::Event& event) {
    return engine::handleScrollEvent(proxy, type, event);
  });
  // The key tap, which also keeps the held modifiers that scrolling reads, and the monitors.
  installKeysAndMonitors();
}

}  // namespace nv::app
