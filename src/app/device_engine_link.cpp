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
#include "engine/key_monitor.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"

namespace nv::app {

namespace {

// The program's side of the device layer's interface: the engine's values where the engine keeps
// them, the application under the pointer, the executor for diverted keyboard keys, the Keys tab.
class DeviceProgram final : public devices::Program {
 public:
  double hiResFactor() override { return actions::sharedSclAccPara().hiResFactor.load(); }
  void setHiResFactor(double f) override { actions::sharedSclAccPara().hiResFactor.store(f); }
  void setQuirkThreshold(double d) override { engine::motionState().flaggedGestureThreshold = d; }
  void saveCursorPoint(platform::events::Point p) override { engine::setSavedCursorPoint(p); }
  std::uint64_t curModFlags() override { return engine::curModFlags(); }
  std::string sclKey() override { return actions::curApp().sclKey; }
  void updateAppUnderCursor(platform::events::Point p) override { actions::updateAppUnderCursor(p.x, p.y); }
  void postMagnifyGesture(double value) override { engine::postMagnifyGesture(false, value); }
  void postMagnifyEnd() override { engine::postMagnifyEnd(); }
  // A diverted keyboard key: a hot key, a modified click at the pointer, or a named action.
  void runKeyBinding(const settings::BindAction& b, std::uint64_t flags) override {
    if (b.isHotkey) {
      actions::postKeyCombo(b.hotkeyMod, flags, static_cast<std::uint16_t>(b.hotkeyKey), false);
    } else if (b.actionSel == actions::actionId("Mod Clicks").value_or(-1)) {
      const auto p = platform::events::cursorLocation();
      actions::updateAppUnderCursor(p.x, p.y);
      actions::postModClick(b.hotkeyMod, flags, static_cast<std::uint32_t>(b.hotkeyKey), 0, true);
    } else {
      actions::performBoundAction(b.actionSel, false, flags, 0, b.appName);
    }
  }
  bool keyboardTabShowing() override { return engine::keyMonitorRunning(); }
};

}  // namespace

void installDeviceEngineLink() {
  static DeviceProgram program;
  devices::installProgram(&program);
}

}  // namespace nv::app
