#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "base/keyed_coder.h"

namespace nv::settings {

// What one button gesture, key combination or Logitech special key does.
struct BindAction {
  std::string hotkeyName;
  bool isHotkey = false;
  std::int64_t actionSel = 0;
  std::uint64_t hotkeyMod = 0;
  std::uint16_t hotkeyKey = 0;
  bool clickTh = false;
  bool clickThEn = false;
  bool multiShot = false;
  std::string appName;
  bool enabled = true;

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("hotkeyName", &BindAction::hotkeyName), field("isHotkey", &BindAction::isHotkey),
                      field("actionSel", &BindAction::actionSel),   field("hotkeyMod", &BindAction::hotkeyMod),
                      field("hotkeyKey", &BindAction::hotkeyKey),   field("clickTh", &BindAction::clickTh),
                      field("clickThEn", &BindAction::clickThEn),   field("multiShot", &BindAction::multiShot),
                      field("appName", &BindAction::appName),       field("enabled", &BindAction::enabled)};
  }
};

// Binding equality: which fields count depends on what the binding does.
bool bindActionEqual(const BindAction& a, const BindAction& b);
inline bool operator==(const BindAction& a, const BindAction& b) { return bindActionEqual(a, b); }

// The binding new rows start with: "Do Nothing" with that action's default flags.
BindAction defaultBindAction();

enum class ActGes { Click, LongPress, Move, Scroll };

enum class ActDir : std::uint64_t { Up = 0, Left = 1, None = 2, Right = 3, Down = 4, SclL = 6, SclR = 8 };
std::optional<ActDir> actDirFromRaw(std::uint64_t raw);
// Directions order by a fixed sort key: Up < Down < Left < Right < SclL < SclR < None.
int actDirSortKey(ActDir d);
struct ActDirLess {
  bool operator()(ActDir a, ActDir b) const { return actDirSortKey(a) < actDirSortKey(b); }
};

// The binding maps. Levels are maps with unique keys; a level that becomes empty is removed.
using DirBindings = std::map<ActDir, BindAction, ActDirLess>;
using GesBindings = std::map<ActGes, DirBindings>;
using ModBtnBindings = std::map<std::uint64_t, GesBindings>;
using ButtonBindings = std::map<std::uint64_t, ModBtnBindings>;  // button -> modifier -> gesture -> direction
using ModKeyBindings = std::map<std::uint64_t, BindAction>;
using KeyBindings = std::map<std::uint64_t, ModKeyBindings>;     // key code -> modifier
using LogiKeyBindings = std::map<std::uint16_t, ModKeyBindings>;  // control id -> modifier

}  // namespace nv::settings

namespace nv::coding {
template <>
struct EnumCases<settings::ActGes> {
  static constexpr std::array cases{std::pair{settings::ActGes::Click, "Click"},
                                    std::pair{settings::ActGes::LongPress, "LongPress"},
                                    std::pair{settings::ActGes::Move, "Move"},
                                    std::pair{settings::ActGes::Scroll, "Scroll"}};
};
template <>
struct RawValue<settings::ActDir> {
  using Raw = std::uint64_t;
  static Raw toRaw(settings::ActDir d) { return static_cast<Raw>(d); }
  static std::optional<settings::ActDir> fromRaw(Raw r) { return settings::actDirFromRaw(r); }
};
}  // namespace nv::coding
