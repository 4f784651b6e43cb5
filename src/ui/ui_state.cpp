#include "ui/ui_state.h"

namespace nv::ui {

UIState& sharedUIState() {
  static UIState* state = new UIState();  // never released: observers may outlive statics
  return *state;
}

UIApp& sharedUIApp() {
  static UIApp* app = new UIApp();
  return *app;
}

}  // namespace nv::ui
