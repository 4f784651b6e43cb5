#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/observable.h"
#include "settings/bindings.h"
#include "settings/device_options.h"

// The binding rows the settings window highlights and whether the left button is down: one
// shared set that the input engine's monitors, the device layer's keyboard code and the settings
// window all write and read. Nothing here is stored. Every store of a highlight (and of the
// physical key's usage) runs one store observer, which the engine installs: its key-recording
// tap follows the highlights (engine/key_monitor.h). Main thread.

namespace nv::settings {

// The highlighted button binding; btn 32 marks pan-button recording.
struct BtnHilited {
  std::optional<std::uint64_t> btn;  // none: nothing highlighted
  std::uint64_t mod = 0;
  ActGes ges = ActGes::Click;
  ActDir dir = ActDir::None;
  bool operator==(const BtnHilited&) const = default;
  std::size_t hash() const;
};

struct KeyHilited {
  std::optional<std::uint64_t> key;  // none: nothing highlighted
  std::uint64_t mod = 0;
  bool src = false;  // the row's own trigger key is being recorded
  bool operator==(const KeyHilited&) const = default;
  std::size_t hash() const;
};

struct CidHilited {
  std::int64_t optIdx = 0;           // the Logitech keyboard's saved options
  std::optional<std::uint16_t> cid;  // none: nothing highlighted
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
  HighlightValue(const HighlightValue&) = delete;
  HighlightValue& operator=(const HighlightValue&) = delete;

  const T& get() const { return value_.get(); }
  void set(T v) {
    T old = value_.get();
    value_.set(std::move(v));
    if (onChange_) onChange_(old, value_.get());
  }
  HighlightValue& operator=(T v) {
    set(std::move(v));
    return *this;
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
// The physical key highlighted in the modifier-substitution rows: usage page in the upper 32 bits,
// usage in the lower; the keyboard it belongs to. Its presence holds the key rows' tap back.
class PhyKeyHighlighted {
 public:
  PhyKeyHighlighted();
  Published<std::optional<std::uint64_t>> usage;
  Published<DeviceName> name;
  Published<bool> src{false};
};

// Whether the left mouse button is down; written by the left-button handlers of the engine.
class LeftDown {
 public:
  Published<bool> state{false};
};

// Built on first use; they live for the whole run.
BtnHighlighted& sharedBtnHighlighted();
KeyHighlighted& sharedKeyHighlighted();
LogiKeybHighlighted& sharedLogiKeybHighlighted();
PhyKeyHighlighted& sharedPhyKeyHighlighted();
LeftDown& sharedLeftDown();

// Runs after every store of any highlight above, after the views were told (none: nothing runs).
void setHighlightStoreObserver(std::function<void()> fn);

// Fresh objects at their initial values; the observer stays installed. The objects replaced
// stay alive (views of an earlier test may still hold them) (tests).
void resetSharedHighlights();

}  // namespace nv::settings
