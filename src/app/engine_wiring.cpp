#include "app/engine_wiring.h"

#include "app/event_taps.h"
#include "app/held_button_wiring.h"
#include "app/key_wiring.h"
#include "app/shell_services.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/scroll_tap.h"

namespace nv::app {

void installEngine() {
  installHeldButtonEngine();
  setTapHandler(TapId::scrollTap, [](platform::events::TapProxy proxy, platform::events::EventType type,
                                     platform::events::Event& event) {
    return engine::handleScrollEvent(proxy, type, event);
  });
  // The key tap, which also keeps the held modifiers that scrolling reads, and the monitors.
  installKeysAndMonitors();
  engine::setScrollTapReenable([] { updateEventTap(TapId::scrollTap); });
  auto& s = shellServices();
  s.menuBarDisplaySize = [] { return engine::menuBarDisplaySize(); };
  s.registerDisplayReconfiguration = [] { engine::registerDisplayReconfiguration(); };
  s.refreshDisplayTiming = [] { engine::refreshDisplayTiming(); };
  s.stopDisplayLink = [] { engine::stopDisplayLink(); };
}

}  // namespace nv::app
