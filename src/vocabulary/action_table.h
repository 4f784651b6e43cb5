#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nv::actions {

// Action ids are stored in the settings (BindAction::actionSel), so each keeps its meaning forever.
using ActionId = std::int64_t;
inline constexpr std::size_t kActionCount = 58;

// The defaults a new binding of an action receives, in table order.
struct ActionFlags {
  bool clickTh = false;    // raise the window under the pointer before acting
  bool clickThEn = false;  // the editors offer the click-through switch
  bool multiShot = false;  // may repeat while its trigger lasts
  bool operator==(const ActionFlags&) const = default;
};

struct ActionInfo {
  ActionId id;
  std::string_view name;
  ActionFlags flags;
};

// All actions, in id order (the index is the id).
std::span<const ActionInfo, kActionCount> actionTable();

// Action name to id; names compare exactly (case-sensitive).
const std::map<std::string, ActionId, std::less<>>& actionIdsByName();
// The id of a name, or nothing for a name that is not an action.
std::optional<ActionId> actionId(std::string_view name);
// The name of an id, or nothing for an id that no action has.
std::optional<std::string_view> actionName(ActionId id);

// Flags indexed by id.
const std::array<ActionFlags, kActionCount>& actionFlags();
// The flags of an id that may come from stored settings: nothing when no action has it.
std::optional<ActionFlags> actionFlagsFor(ActionId id);

}  // namespace nv::actions
