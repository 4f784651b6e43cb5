#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "base/observable.h"

namespace nv::ui {

enum class ColorScheme { Light, Dark };

// State of the user interface shared by the settings window, the taps and the services; not stored.
class UIState {
 public:
  Published<std::int64_t> dialogShowing{0};
  Published<bool> btnBindingTabShowed{false};
  Published<bool> keyboardTabShowing{false};
  Published<bool> quitWithoutSave{false};
  Published<std::string> cpuType;
  Published<bool> hasInternalBattery{false};
  Published<ColorScheme> systemTheme{ColorScheme::Light};
  Published<bool> micMuteNotif{false};
  Published<bool> capslockNotif{false};
  Published<std::map<std::int32_t, std::string>> interferingApp;
};

// Built on first use; lives for the whole run. Main thread only.
UIState& sharedUIState();

// The key of the entry of the per-application store that the settings window edits ("" global).
class UIApp {
 public:
  Published<std::string> id;
};
UIApp& sharedUIApp();

}  // namespace nv::ui
