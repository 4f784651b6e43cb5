#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_taps.h"

// What the key-binding tap, the input monitors and the highlights need of the layers around the
// engine: the action executor and event posting (above the engine), the scroll engine's zoom
// latch and magnify end, the taps of the application shell and the settings window's state. The
// program installs them when it wires its parts together; tests install recording ones. An unset
// hook does nothing (or answers false, 0 or "").

namespace nv::engine {

struct ActionHooks {
  // Action executor and event posting.
  std::function<void(std::int64_t actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                     const std::string& text)>
      performNamedAction;
  std::function<void(std::uint64_t mods, std::uint64_t extra, std::uint32_t clickKind, std::int64_t phase,
                     bool raise)>
      postModClick;
  std::function<void(double x, double y)> updateAppUnderCursor;
  // The on-screen notification with a symbol.
  std::function<void(const std::string& symbol)> showNotification;

  // Taps of the application shell: on (enabled, source in the main loop) or off.
  std::function<void(EngineTap, bool on)> switchTap;

  // The settings window: the entry it edits ("" the global entry), the caps-lock notice switch,
  // and the held physical keys of the keyboard watchers (emptied by the key monitor).
  std::function<std::string()> editedAppId;
  std::function<bool()> capslockNotif;
  std::function<void()> clearHeldKeys;
};

ActionHooks& actionHooks();
void resetActionHooks();

}  // namespace nv::engine
