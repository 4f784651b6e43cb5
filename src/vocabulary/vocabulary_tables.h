#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/action_table.h"

namespace nv::actions {

// Lookup by a name held in std::string or std::string_view alike.
template <typename V>
using NameTable = std::map<std::string, V, std::less<>>;

// Event-flag masks the tables below are made of.
inline constexpr std::uint64_t kShiftMask = 0x20000;
inline constexpr std::uint64_t kControlMask = 0x40000;
inline constexpr std::uint64_t kOptionMask = 0x80000;
inline constexpr std::uint64_t kCommandMask = 0x100000;
inline constexpr std::uint64_t kNumericPadMask = 0x200000;
inline constexpr std::uint64_t kFnMask = 0x800000;
inline constexpr std::uint64_t kNonCoalescedMask = 0x100;
// Stored in place of a modifier mask to mean "no modifier held"; never a real flag combination.
inline constexpr std::uint64_t kNoModMask = 0xFFFFFFFF;

// "None", "Shift", "Ctrl", "Option", "Cmd", "Fn".
const NameTable<std::uint64_t>& modMasks();
// modMasks() plus "No Mod" (kNoModMask).
const NameTable<std::uint64_t>& cursorModMasks();

// Modifier combinations as glyphs ("⇧⌘" and so on): the masks OR 0x100; "None" is 0.
const NameTable<std::uint64_t>& modSymbolMasks();
// The names of modSymbolMasks() ordered by value (the order of the "Mod Clicks" submenus).
const std::vector<std::string>& modSymbolNamesByValue();
// The name whose value equals mask exactly, or nothing.
std::optional<std::string_view> modSymbolName(std::uint64_t mask);

// "No Click" 0, "L Click" 1, "R Click" 2, "Middle Click" 3: the button of a "Mod Clicks" binding.
const NameTable<std::int64_t>& clickKinds();
// The names of clickKinds() ordered by value.
const std::vector<std::string>& clickKindNamesByValue();
std::optional<std::string_view> clickKindName(std::int64_t kind);

// The ids of "Cmd Click", "Shift Cmd Click", "Shift Click", "Option Click", "Middle Click",
// "Right Click", "Left Click", "Ctrl Cmd Click", in this order.
const std::array<ActionId, 8>& modClickIds();

// Keyboard backlight effects; the value is the effect byte (there is no 1).
const NameTable<std::int64_t>& backlightEffects();

// Smoothing coefficient of the scroll low-pass filter by strength 0 to 5.
const std::map<std::int64_t, double>& lpfFactors();

// The flags that events of certain keys carry although no modifier is held.
const std::map<std::uint16_t, std::uint64_t>& keyCodeFlags();
// True when events of the key always carry Fn, so Fn must not count as a held modifier.
bool keyCarriesFn(std::uint16_t keyCode);

// Display name of a virtual key code.
const std::map<std::uint16_t, std::string>& keyNames();
// Key code of a name; "Return" is 36 and "Enter" 52, although keyNames() shows 36 as "Enter".
const NameTable<std::uint16_t>& keyCodes();

// Symbolic hot-key numbers of the window server.
const NameTable<std::uint16_t>& hotKeyIds();

}  // namespace nv::actions
