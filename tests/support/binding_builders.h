#pragma once
#include <cstdint>

#include "settings/bindings.h"
#include "vocabulary/action_table.h"

// Bindings as the tests store them: a named action, a hot key, a "Mod Clicks" click.

namespace nv::test {

inline settings::BindAction action(const char* name, bool multiShot = false) {
  settings::BindAction b;
  b.actionSel = actions::actionId(name).value();
  b.multiShot = multiShot;
  return b;
}

inline settings::BindAction hotkey(std::uint64_t mods, std::uint16_t key, bool multiShot = false) {
  settings::BindAction b;
  b.isHotkey = true;
  b.hotkeyMod = mods;
  b.hotkeyKey = key;
  b.multiShot = multiShot;
  return b;
}

// clickKind: 0 modifiers only, 1 left, 2 right, 3 middle, ...
inline settings::BindAction modClick(std::uint64_t mods, std::uint16_t clickKind, bool multiShot = false) {
  settings::BindAction b = action("Mod Clicks", multiShot);
  b.hotkeyMod = mods;
  b.hotkeyKey = clickKind;
  return b;
}

}  // namespace nv::test
