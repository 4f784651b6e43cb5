#include "app/engine_wiring.h"

#include "app/event_taps.h"
#include "app/shell_services.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/modifier_flags.h"
#include "engine/scroll_tap.h"
#include "ui/ui_state.h"

namespace nv::app {

void installEngine() {
  setTapHandler(TapId::scrollTap, [](platform::events::TapProxy proxy, platform::events::EventType type,
                                     platform::events::Event& event) {
    return engine::handleScrollEvent(proxy, type, event);
  });
  // The key tap keeps the held modifiers, which scrolling reads; key bindings are not built yet,
  // so every key event passes.
  setTapHandler(TapId::keyTap, [](platform::events::TapProxy, platform::events::EventType type,
                                  platform::events::Event& event) {
    if (type == platform::events::type::kTapDisabledByTimeout) updateEventTap(TapId::keyTap);
    if (type == platform::events::type::kFlagsChanged) engine::keepModifierFlags(event);
    return platform::events::TapResult::pass();
  });
  engine::setScrollTapReenable([] { updateEventTap(TapId::scrollTap); });
  engine::setBindingEditorShowing([] { return ui::sharedUIState().btnBindingTabShowed.get(); });
  auto& s = shellServices();
  s.menuBarDisplaySize = [] { return engine::menuBarDisplaySize(); };
  s.registerDisplayReconfiguration = [] { engine::registerDisplayReconfiguration(); };
  s.refreshDisplayTiming = [] { engine::refreshDisplayTiming(); };
  s.stopDisplayLink = [] { engine::stopDisplayLink(); };
}

}  // namespace nv::app
