#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/observable.h"
#include "settings/bindings.h"
#include "settings/device_options.h"

namespace nv::ui {

enum class ColorScheme { Light, Dark };

// State of the user interface shared by the settings window, the taps and the services; not stored.
class UIState {
 public:
  UIState();
  UIState(const UIState&) = delete;
  UIState& operator=(const UIState&) = delete;

  Published<std::int64_t> dialogShowing{0};
  Published<bool> btnBindingTabShowed{false};
  Published<bool> keyboardTabShowing{false};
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

// Whether the left mouse button is down; written by the left-button handlers.
class LeftDown {
 public:
  Published<bool> state{false};
};
LeftDown& sharedLeftDown();

// The highlighted button binding; btn 32 marks pan-button recording.
struct BtnHilited {
  std::optional<std::uint64_t> btn;
  std::uint64_t mod = 0;
  settings::ActGes ges = settings::ActGes::Click;
  settings::ActDir dir = settings::ActDir::None;
  bool operator==(const BtnHilited&) const = default;
  std::size_t hash() const;
};

struct KeyHilited {
  std::optional<std::uint64_t> key;
  std::uint64_t mod = 0;
  bool src = false;
  bool operator==(const KeyHilited&) const = default;
  std::size_t hash() const;
};

struct CidHilited {
  std::int64_t optIdx = 0;
  std::optional<std::uint16_t> cid;
  bool operator==(const CidHilited&) const = default;
  std::size_t hash() const;
};

// A published highlight whose every store (assignment or change of one member) runs a change
// observer with the previous value, after the store and after the views were told.
template <class T>
class HighlightValue {
 public:
  using ChangeObserver = std::function<void(const T& old, const T& now)>;
  explicit HighlightValue(ChangeObserver onChange) : onChange_(std::move(onChange)) {}

  const T& get() const { return value_.get(); }
  void set(T v) {
    T old = value_.get();
    value_.set(std::move(v));
    if (onChange_) onChange_(old, value_.get());
  }
  template <class F>
  void modify(F&& f) {
    T v = value_.get();
    f(v);
    set(std::move(v));
  }
  std::uint64_t observe(std::function<void()> fn) { return value_.observe(std::move(fn)); }
  void removeObserver(std::uint64_t id) { value_.removeObserver(id); }

 private:
  Published<T> value_;
  ChangeObserver onChange_;
};

class BtnHighlighted {
 public:
  BtnHighlighted();
  HighlightValue<BtnHilited> h;
};
class KeyHighlighted {
 public:
  KeyHighlighted();
  HighlightValue<KeyHilited> h;
};
class LogiKeybHighlighted {
 public:
  LogiKeybHighlighted();
  HighlightValue<CidHilited> h;
};
// The physical key highlighted in the modifier-substitution rows; switches no tap.
class PhyKeyHighlighted {
 public:
  Published<std::optional<std::uint64_t>> usage;
  Published<settings::DeviceName> name;
  Published<bool> src{false};
};

BtnHighlighted& sharedBtnHighlighted();
KeyHighlighted& sharedKeyHighlighted();
LogiKeybHighlighted& sharedLogiKeybHighlighted();
PhyKeyHighlighted& sharedPhyKeyHighlighted();

// Switches the settings window's key-recording tap on (true) or off (false). The application
// installs the real switch; until then nothing happens.
void setKeyMonitorTapSwitch(std::function<void(bool on)> fn);

// Puts every shared object above back to its initial value without running observers (tests).
void resetSharedUIObjects();

}  // namespace nv::ui
