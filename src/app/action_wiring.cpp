#include "app/action_wiring.h"

#include "actions/shell.h"
#include "actions/clicks.h"
#include "actions/dock_observer.h"
#include "executor/dock_swipe.h"
#include "actions/shortcut_list.h"
#include "actions/system_actions.h"
#include "app/app_delegate.h"
#include "app/event_taps.h"
#include "app/gui_layer.h"
#include "app/shell_services.h"
#include "engine/held_buttons.h"
#include "engine/key_tap.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace {

// The program's side of the actions' interface: the windows' microphone item, the settings
// window's switch, the program's notice.
class ActionShell final : public actions::Shell {
 public:
  void setMicItemVisible(bool visible) override {
    guiLayer().setMicItemVisible(visible);
  }
  bool micMuteNotif() override { return ui::sharedUIState().micMuteNotif.get(); }
  void showNotification(const std::string& symbol) override { showNotice(symbol); }
};

}  // namespace

void installActions() {
  static ActionShell shell;
  actions::installShell(&shell);

  auto& s = shellServices();
  s.buildHIDPostManager = [] { actions::HIDPostManager::shared(); };
  // Runs on the start-up queue: the list is replaced whole, under its own lock.
  s.loadShortcutNames = [] { actions::reloadShortcutNames(); };
  s.startDockObserver = [] { actions::DockObserver::shared().startObserving(); };
  // Sleep and quit end every held button first (their releases posted), then the held press and
  // the modifiers the program set, so nothing stays down system-wide.
  s.releaseHeldInput = [] {
    engine::releaseHeldButtons();
    engine::releaseHeldKeys();
    actions::releaseHeldClick();
    actions::finishDockSwipe();
  };
  actions::installSwipeFrame();
}

}  // namespace nv::app
