/*
 * Defines how bindings compare, the binding that new rows start with, and the decoding and
 * ordering of direction values. bindActionEqual picks the fields that count from isHotkey and the
 * action id. Hot keys compare key, modifiers and click flags. App Launch and Url compare their
 * texts, and other actions compare their click flags.
 */
#include "settings/bindings.h"

#include "vocabulary/action_table.h"
#include "base/text.h"

namespace nv::settings {

namespace {
bool sameClickFlags(const BindAction& a, const BindAction& b) {
  return a.clickTh == b.clickTh && a.clickThEn == b.clickThEn && a.multiShot == b.multiShot;
}
}  // namespace

bool bindActionEqual(const BindAction& a, const BindAction& b) {
  // isHotkey and enabled count for every binding, whatever it does.
  if (a.isHotkey != b.isHotkey || a.enabled != b.enabled) return false;
  if (a.isHotkey) return a.hotkeyMod == b.hotkeyMod && a.hotkeyKey == b.hotkeyKey && sameClickFlags(a, b);
  if (a.actionSel != b.actionSel) return false;
  static const auto appLaunch = actions::actionId("App Launch");
  static const auto url = actions::actionId("Url");
  static const auto modClicks = actions::actionId("Mod Clicks");
  // Action ids are looked up once per process. An id missing from the table disables its special
  // case.
  if (appLaunch && a.actionSel == *appLaunch) return sameClickFlags(a, b) && text::equal(a.appName, b.appName);
  if (url && a.actionSel == *url) return text::equal(a.hotkeyName, b.hotkeyName) && text::equal(a.appName, b.appName);
  // "Mod Clicks" keeps its modifiers and click kind in the hot-key fields; two bindings that
  // click differently are different, or an edit of one would overwrite the other.
  if (modClicks && a.actionSel == *modClicks && (a.hotkeyMod != b.hotkeyMod || a.hotkeyKey != b.hotkeyKey))
    return false;
  return sameClickFlags(a, b);
}

BindAction defaultBindAction() {
  BindAction b;
  auto id = actions::actionId("Do Nothing");
  // If the table lacks "Do Nothing", actionSel becomes 0 and the flags come from a default
  // ActionFlags.
  b.actionSel = id.value_or(0);
  auto flags = actions::actionFlagsFor(b.actionSel).value_or(actions::ActionFlags{});
  b.clickTh = flags.clickTh;
  b.clickThEn = flags.clickThEn;
  b.multiShot = flags.multiShot;
  return b;
}

// Raw values 5, 7 and anything above 8 are no direction, so decoding them yields nothing.
std::optional<ActDir> actDirFromRaw(std::uint64_t raw) {
  switch (raw) {
    case 0: return ActDir::Up;
    case 1: return ActDir::Left;
    case 2: return ActDir::None;
    case 3: return ActDir::Right;
    case 4: return ActDir::Down;
    case 6: return ActDir::SclL;
    case 8: return ActDir::SclR;
    default: return std::nullopt;
  }
}

int actDirSortKey(ActDir d) {
  switch (d) {
    case ActDir::Up: return 0;
    case ActDir::Down: return 1;
    case ActDir::Left: return 2;
    case ActDir::Right: return 3;
    case ActDir::SclL: return 4;
    case ActDir::SclR: return 5;
    case ActDir::None: return 8;
  }
  // Reached only for values outside the enum, which then sort with None.
  return 8;
}

}  // namespace nv::settings
