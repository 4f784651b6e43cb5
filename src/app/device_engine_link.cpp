#include "app/device_engine_link.h"

#include "vocabulary/action_table.h"
#include "actions/clicks.h"
#include "executor/executor.h"
#include "actions/keystrokes.h"
#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "actions/shell_state.h"
#include "devices/device_hooks.h"
#include "devices/diverted_controls.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"

namespace nv::app {

void installDeviceEngineLink() {
  auto& link = devices::engineLink();
  link.curModFlags = [] { return engine::curModFlags(); };
  link.sclKey = [] { return actions::curApp().sclKey; };
  link.updateAppUnderCursor = [](platform::events::Point p) { actions::updateAppUnderCursor(p.x, p.y); };
  link.postMagnifyGesture = [](double value) { engine::postMagnifyGesture(false, value); };
  // A diverted keyboard key: a hot key, a modified click at the pointer, or a named action.
  link.runKeyBinding = [](const settings::BindAction& b, std::uint64_t flags) {
    if (b.isHotkey) {
      actions::postKeyCombo(b.hotkeyMod, flags, static_cast<std::uint16_t>(b.hotkeyKey), false);
    } else if (b.actionSel == actions::actionId("Mod Clicks").value_or(-1)) {
      const auto p = platform::events::cursorLocation();
      actions::updateAppUnderCursor(p.x, p.y);
      actions::postModClick(b.hotkeyMod, flags, static_cast<std::uint32_t>(b.hotkeyKey), 0, true);
    } else {
      actions::performBoundAction(b.actionSel, false, flags, 0, b.appName);
    }
  };
  link.hiResFactor = [] { return actions::sharedSclAccPara().hiResFactor.load(); };
  link.setHiResFactor = [](double f) { actions::sharedSclAccPara().hiResFactor.store(f); };
  link.setQuirkThreshold = [](double d) { engine::motionState().flaggedGestureThreshold = d; };
  link.saveCursorPoint = [](platform::events::Point p) { engine::setSavedCursorPoint(p); };
  link.postMagnifyEnd = [] { engine::postMagnifyEnd(); };
}

}  // namespace nv::app
