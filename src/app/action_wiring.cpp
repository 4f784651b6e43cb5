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
#include "app/startup.h"
#include "engine/held_buttons.h"
#include "engine/key_tap.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace {

// The program's side of the actions' interface: the windows' microphone item, the settings
// window's switch, the program's notice. Actions run inside tap callbacks: what they show in
// the windows waits for those to be built, the action does not.
class ActionShell final : public actions::Shell {
 public:
  void setMicItemVisible(bool visible) override {
    whenGuiApplicationReady([visible] { guiLayer().setMicItemVisible(visible); });
  }
  bool micMuteNotif() override { return ui::sharedUIState().micMuteNotif.get(); }
  void showNotification(const std::string& symbol) override {
    whenGuiApplicationReady([symbol] { guiLayer().showNotification(symbol); });
  }
};

}  // namespace

void installActions() {
  static ActionShell shell;
  actions::installShell(&shell);
  actions::installSwipeFrame();
}

void releaseHeldInput() {
  engine::releaseHeldButtons();
  engine::releaseHeldKeys();
  actions::releaseHeldClick();
  actions::finishDockSwipe();
}

}  // namespace nv::app
