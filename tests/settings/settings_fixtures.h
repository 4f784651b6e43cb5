#pragma once
#include <cstdint>
#include <vector>

#include "vocabulary/action_table.h"
#include "base/keyed_coder.h"
#include "settings/apps.h"
#include "settings/options.h"

namespace nv::settings::fixtures {

// Store blobs as the user defaults and settings files hold them.
inline std::vector<std::uint8_t> appsBlob(const AppMap& m) {
  Apps s;
  s.a.set(m);
  return coding::encodeToBinary(s);
}

inline std::vector<std::uint8_t> configBlob(double noticeBits, std::int64_t tabSelection = 0) {
  Options o;
  o.leftDragLimitRange = noticeBits;
  o.tabSelection = tabSelection;
  return coding::encodeToBinary(o);
}

// A new binding of the named action.
inline BindAction action(const char* name) {
  BindAction b = defaultBindAction();
  b.actionSel = *actions::actionId(name);
  return b;
}

// A "Mod Clicks" binding with its modifiers and click kind.
inline BindAction modClick(std::uint64_t mods, std::uint16_t click) {
  BindAction b = action("Mod Clicks");
  b.hotkeyMod = mods;
  b.hotkeyKey = click;
  return b;
}

}  // namespace nv::settings::fixtures
