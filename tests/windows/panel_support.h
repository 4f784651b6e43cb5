#pragma once
#include <optional>

#include "settings/persistence.h"
#include "support/fake_gui_layer.h"
#include "ui/ui_state.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"

namespace nv::test {

// Fresh stores and the real settings window, on a 1440 x 900 display (the case's windows' layer
// tells of that screen).
inline void prepareSettingsPanel(FakeGuiLayer& windows) {
  settings::resetSharedStores();
  ui::resetSharedUIObjects();
  windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<platform::events::Rect> {
    return platform::events::Rect{{0, 0}, 1440, 900};
  };
  app::installSettingsWindow();
}

}  // namespace nv::test
