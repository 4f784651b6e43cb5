#pragma once
#include <cstdint>
#include <optional>

#include "base/observable.h"
#include "settings/bindings.h"

// The binding rows the settings window highlights: a button binding, a key binding, a Logitech
// special key and a physical key. The key-recording tap of the input monitor (keyMonitorTap)
// follows them: it is on exactly while a button, key or special-key row is highlighted, unless a
// physical key is (whose presses the keyboard watchers record instead); a button row counts even
// then. Main thread.

namespace nv::engine {

struct BtnHilited {
  std::optional<std::uint64_t> btn;  // none: nothing highlighted; 32: the pan-button chooser waits
  std::uint64_t mod = 0;
  settings::ActGes ges = settings::ActGes::Click;
  settings::ActDir dir = settings::ActDir::None;
  bool operator==(const BtnHilited&) const = default;
};

struct KeyHilited {
  std::optional<std::uint64_t> key;  // none: nothing highlighted
  std::uint64_t mod = 0;
  bool src = false;  // the row's own trigger key is being recorded
  bool operator==(const KeyHilited&) const = default;
};

struct CidHilited {
  std::int64_t optIdx = 0;           // the Logitech keyboard's saved options
  std::optional<std::uint16_t> cid;  // none: nothing highlighted
  bool operator==(const CidHilited&) const = default;
};

class Highlights {
 public:
  Highlights();
  Published<BtnHilited> btn;
  Published<KeyHilited> key;
  Published<CidHilited> cid;
  Published<std::optional<std::uint64_t>> phyUsage;

  // Whether keyMonitorTap was last switched on.
  bool keyMonitorTapOn() const { return tapOn_; }
  // The tap was switched off by the system (time-out): on again while a highlight wants it.
  void tapDisabledBySystem();

 private:
  void follow();
  bool tapOn_ = false;
};

// The shared highlights, built on first use.
Highlights& sharedHighlights();
// Fresh highlights with the tap off (tests).
void resetHighlights();

}  // namespace nv::engine
