#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/observable.h"
#include "settings/ui_highlights.h"

namespace nv::ui {

enum class ColorScheme { Light, Dark };

// State of the user interface shared by the settings window, the taps and the services; not stored.
class UIState {
 public:
  UIState();
  UIState(const UIState&) = delete;
  UIState& operator=(const UIState&) = delete;

  Published<std::int64_t> dialogShowing{0};
  Published<bool> quitWithoutSave{false};
  Published<std::string> cpuType;
  Published<bool> hasInternalBattery{false};
  Published<ColorScheme> systemTheme{ColorScheme::Light};
  // The language code of the interface language at start ("" when none was chosen); fixed.
  const std::string currLang;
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

// The highlight objects and the left-button state are shared with the engine and the device
// layer, which sit below the window.
using settings::BtnHighlighted;
using settings::BtnHilited;
using settings::CidHilited;
using settings::HighlightValue;
using settings::KeyHighlighted;
using settings::KeyHilited;
using settings::LeftDown;
using settings::LogiKeybHighlighted;
using settings::PhyKeyHighlighted;
using settings::sharedBtnHighlighted;
using settings::sharedKeyHighlighted;
using settings::sharedLeftDown;
using settings::sharedLogiKeybHighlighted;
using settings::sharedPhyKeyHighlighted;

// Puts every shared object above back to its initial value without running observers (tests).
void resetSharedUIObjects();

}  // namespace nv::ui
