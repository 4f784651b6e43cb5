#pragma once
#include <optional>

#include "app/shell_window_hooks.h"
#include "settings/persistence.h"
#include "ui/ui_state.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"

namespace nv::test {

// Fresh stores and the real settings window, on a 1440 x 900 display, with monitors that do nothing.
inline void prepareSettingsPanel() {
  settings::resetSharedStores();
  ui::resetSharedUIObjects();
  app::resetShellWindowHooks();
  auto& h = app::shellWindowHooks();
  h.activateApplication = [] {};
  h.screenContainingPoint = [](platform::events::Point) -> std::optional<platform::events::Rect> {
    return platform::events::Rect{{0, 0}, 1440, 900};
  };
  for (auto* f : {&h.startButtonMonitor, &h.stopButtonMonitor, &h.startKeyMonitor, &h.stopKeyMonitor,
                  &h.startReportRateMeter, &h.stopReportRateMeter})
    *f = [] {};
  app::installSettingsWindow();
}

}  // namespace nv::test
