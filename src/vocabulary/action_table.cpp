/*
 * Holds the fixed table of 58 actions, each with its stored id, exact name and default flags, and
 * answers lookups by name or by id from it. The name map and the flags array are each built once,
 * on first call, from that same table. A compile-time check that every id equals its index is what
 * lets actionName and actionFlagsFor index the table directly.
 */
#include "vocabulary/action_table.h"

namespace nv::actions {
namespace {

constexpr ActionFlags kNone{false, false, false};
constexpr ActionFlags kRaise{true, true, false};      // click-through on and offered
constexpr ActionFlags kRepeat{false, false, true};    // repeats while held
// Only Mod Clicks uses kOffered, and only Scroll Left and Scroll Right use kOfferedRepeat.
constexpr ActionFlags kOffered{false, true, false};   // click-through offered but off
constexpr ActionFlags kOfferedRepeat{false, true, true};

constexpr std::array<ActionInfo, kActionCount> kActions{{
    {0, "Do Nothing", kNone},
    {1, "Double Click", kNone},
    {2, "Triple Click", kNone},
    {3, "Look Up", kRaise},
    {4, "Smart Zoom", kRaise},
    {5, "Swipe Forward", kRaise},
    {6, "Swipe Back", kRaise},
    {7, "3 Finger Swipe L", kNone},
    {8, "3 Finger Swipe R", kNone},
    {9, "3 Finger Swipe U", kNone},
    {10, "3 Finger Swipe D", kNone},
    {11, "3 Finger Pinch in", kNone},
    {12, "3 Finger Pinch out", kNone},
    {13, "Media Play/Pause", kNone},
    {14, "Media Previous", kNone},
    {15, "Media Next", kNone},
    {16, "Volume Mute", kNone},
    {17, "Volume Up", kRepeat},
    {18, "Volume Down", kRepeat},
    {19, "Backlight Up", kRepeat},
    {20, "Backlight Down", kRepeat},
    {21, "App Switch", kRepeat},
    {22, "Trigger Swipe L", kNone},
    {23, "Trigger Swipe R", kNone},
    {24, "Trigger Swipe U", kNone},
    {25, "Trigger Swipe D", kNone},
    {26, "Trigger Pinch in", kNone},
    {27, "Trigger Pinch out", kNone},
    {28, "Volume Up Continuous", kRepeat},
    {29, "Volume Down Continuous", kRepeat},
    {30, "Backlight Up Continuous", kRepeat},
    {31, "Backlight Down Continuous", kRepeat},
    {32, "Cmd Click", kRaise},
    {33, "Shift Cmd Click", kRaise},
    {34, "Shift Click", kRaise},
    {35, "Option Click", kRaise},
    {36, "Zoom In", kRepeat},
    {37, "Zoom Out", kRepeat},
    {38, "Middle Click", kRaise},
    {39, "Sleep", kNone},
    {40, "Logout", kNone},
    {41, "Screen Off", kNone},
    {42, "Lock Screen", kNone},
    {43, "App Launch", kNone},
    {44, "Right Click", kRaise},
    {45, "Scroll Left", kOfferedRepeat},
    {46, "Scroll Right", kOfferedRepeat},
    {47, "IM Switch", kNone},
    {48, "2 Finger Scroll", kNone},
    {49, "Pan", kRaise},
    {50, "Extra Keys", kNone},
    {51, "Left Click", kRaise},
    {52, "Zoom Window", kNone},
    {53, "Fullscreen Window", kNone},
    {54, "Ctrl Cmd Click", kRaise},
    {55, "Mute Mic", kNone},
    {56, "Mod Clicks", kOffered},
    {57, "Url", kNone},
}};

// Also catches a list shorter than kActionCount: the missing trailing entries are
// value-initialised with id 0, which fails at a nonzero index. A longer list does not compile at
// all.
constexpr bool idsAreIndices() {
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].id != static_cast<ActionId>(i)) return false;
  }
  return true;
}
static_assert(idsAreIndices(), "stored settings rely on dense ids in table order");

}  // namespace

std::span<const ActionInfo, kActionCount> actionTable() { return kActions; }

const std::map<std::string, ActionId, std::less<>>& actionIdsByName() {
  static const auto byName = [] {
    std::map<std::string, ActionId, std::less<>> m;
    // The std::less<> comparator lets actionId look up a string_view without building a
    // std::string; if two rows shared a name, emplace would keep the earlier id.
    for (const auto& a : kActions) m.emplace(std::string(a.name), a.id);
    return m;
  }();
  return byName;
}

std::optional<ActionId> actionId(std::string_view name) {
  const auto& m = actionIdsByName();
  if (auto it = m.find(name); it != m.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string_view> actionName(ActionId id) {
  // Ids may come from stored settings, so out-of-range values are checked: -1 and 58 give nothing,
  // and 57 gives Url.
  if (id < 0 || id >= static_cast<ActionId>(kActionCount)) return std::nullopt;
  return kActions[static_cast<std::size_t>(id)].name;
}

const std::array<ActionFlags, kActionCount>& actionFlags() {
  static const auto flags = [] {
    std::array<ActionFlags, kActionCount> f{};
    // Writing by id instead of by position gives the same layout, because ids equal indices.
    for (const auto& a : kActions) f[static_cast<std::size_t>(a.id)] = a.flags;
    return f;
  }();
  return flags;
}

std::optional<ActionFlags> actionFlagsFor(ActionId id) {
  if (id < 0 || id >= static_cast<ActionId>(kActionCount)) return std::nullopt;
  return actionFlags()[static_cast<std::size_t>(id)];
}

}  // namespace nv::actions
