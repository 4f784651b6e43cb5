/*
 * Holds the fixed list of keys that modifier substitution offers, and maps between a key's usage
 * value, its position in that list, and the positions a keyboard's substitution items take.
 * Lookups by value scan the list linearly. updateMapItemOccupied builds KeySub's derived positions
 * from those lookups, so the positions it stores are indices into this one table.
 */
#include "settings/key_table.h"

#include <array>

namespace nv::settings {

namespace {

// Rows are page, usage and label, and the trailing number is the position. kSubKeyCount fixes the
// size: an extra row fails to compile, while a missing row would be filled with a default entry
// that reads as a separator. The seven page-0, usage-0 rows share one value, so a lookup of value
// 0 lands on the first of them, position 13. Labels such as "BLight up", "Mute" and "Spotlight"
// repeat under different page and usage pairs, so a label alone does not identify an entry.
constexpr std::array<SubKeyEntry, kSubKeyCount> kTable{{
    {0x7, 0xE3, "L CMD ⌘"},  // 0
    {0x7, 0xE7, "R CMD ⌘"},  // 1
    {0x7, 0xE2, "L Option ⌥"},  // 2
    {0x7, 0xE6, "R Option ⌥"},  // 3
    {0x7, 0xE0, "L Control ⌃"},  // 4
    {0x7, 0xE4, "R Control ⌃"},  // 5
    {0x7, 0xE1, "L Shift ⇧"},  // 6
    {0x7, 0xE5, "R Shift ⇧"},  // 7
    {0xFF, 0x3, "Fn"},  // 8
    {0x7, 0x39, "Caps lock"},  // 9
    {0x7, 0x64, "Non-US \\"},  // 10
    {0x7, 0x65, "Application"},  // 11
    {0x7, 0x66, "Power"},  // 12
    {0x0, 0x0, "-"},  // 13
    {0x7, 0x28, "Return"},  // 14
    {0x7, 0x29, "Escape"},  // 15
    {0x7, 0x2A, "Backspace"},  // 16
    {0x7, 0x2B, "Tab"},  // 17
    {0x7, 0x2C, "Space"},  // 18
    {0x7, 0x2D, "-"},  // 19
    {0x7, 0x2E, "="},  // 20
    {0x7, 0x2F, "["},  // 21
    {0x7, 0x30, "]"},  // 22
    {0x7, 0x31, "\\"},  // 23
    {0x7, 0x32, "#"},  // 24
    {0x7, 0x33, ";"},  // 25
    {0x7, 0x34, "'"},  // 26
    {0x7, 0x35, "`"},  // 27
    {0x7, 0x36, ","},  // 28
    {0x7, 0x37, "."},  // 29
    {0x7, 0x38, "/"},  // 30
    {0x0, 0x0, "-"},  // 31
    {0x7, 0x3A, "F1"},  // 32
    {0x7, 0x3B, "F2"},  // 33
    {0x7, 0x3C, "F3"},  // 34
    {0x7, 0x3D, "F4"},  // 35
    {0x7, 0x3E, "F5"},  // 36
    {0x7, 0x3F, "F6"},  // 37
    {0x7, 0x40, "F7"},  // 38
    {0x7, 0x41, "F8"},  // 39
    {0x7, 0x42, "F9"},  // 40
    {0x7, 0x43, "F10"},  // 41
    {0x7, 0x44, "F11"},  // 42
    {0x7, 0x45, "F12"},  // 43
    {0x0, 0x0, "-"},  // 44
    {0x7, 0x46, "Print screen"},  // 45
    {0x7, 0x47, "Scroll lock"},  // 46
    {0x7, 0x48, "Pause"},  // 47
    {0x7, 0x49, "Insert"},  // 48
    {0x7, 0x4C, "Delete"},  // 49
    {0x7, 0x4A, "Home"},  // 50
    {0x7, 0x4D, "End"},  // 51
    {0x7, 0x4B, "Page up"},  // 52
    {0x7, 0x4E, "Page down"},  // 53
    {0x7, 0x4F, "→"},  // 54
    {0x7, 0x50, "←"},  // 55
    {0x7, 0x51, "↓"},  // 56
    {0x7, 0x52, "↑"},  // 57
    {0x0, 0x0, "-"},  // 58
    {0x7, 0x53, "NumLock"},  // 59
    {0x7, 0x54, "Num /"},  // 60
    {0x7, 0x55, "Num *"},  // 61
    {0x7, 0x56, "Num -"},  // 62
    {0x7, 0x57, "Num +"},  // 63
    {0x7, 0x58, "Num enter"},  // 64
    {0x7, 0x59, "Num 1"},  // 65
    {0x7, 0x5A, "Num 2"},  // 66
    {0x7, 0x5B, "Num 3"},  // 67
    {0x7, 0x5C, "Num 4"},  // 68
    {0x7, 0x5D, "Num 5"},  // 69
    {0x7, 0x5E, "Num 6"},  // 70
    {0x7, 0x5F, "Num 7"},  // 71
    {0x7, 0x60, "Num 8"},  // 72
    {0x7, 0x61, "Num 9"},  // 73
    {0x7, 0x62, "Num 0"},  // 74
    {0x7, 0x63, "Num ."},  // 75
    {0x7, 0x67, "Num ="},  // 76
    {0x0, 0x0, "-"},  // 77
    {0x7, 0x68, "F13"},  // 78
    {0x7, 0x69, "F14"},  // 79
    {0x7, 0x6A, "F15"},  // 80
    {0x7, 0x6B, "F16"},  // 81
    {0x7, 0x6C, "F17"},  // 82
    {0x7, 0x6D, "F18"},  // 83
    {0x7, 0x6E, "F19"},  // 84
    {0x7, 0x6F, "F20"},  // 85
    {0x7, 0x70, "F21"},  // 86
    {0x7, 0x71, "F22"},  // 87
    {0x7, 0x72, "F23"},  // 88
    {0x7, 0x73, "F24"},  // 89
    {0x0, 0x0, "-"},  // 90
    {0x7, 0x7F, "Mute"},  // 91
    {0x7, 0x80, "Volume up"},  // 92
    {0x7, 0x81, "Volume down"},  // 93
    {0xFF, 0x4, "BLight up"},  // 94
    {0xFF, 0x5, "BLight down"},  // 95
    {0xFF, 0x8, "Kbd Lumin up"},  // 96
    {0xFF, 0x9, "Kbd Lumin down"},  // 97
    {0xFF01, 0x1, "Spotlight"},  // 98
    {0xFF01, 0x2, "Dashboard"},  // 99
    {0xFF01, 0x3, "Function"},  // 100
    {0xFF01, 0x4, "Launchpad"},  // 101
    {0xFF01, 0xC, "PowerState"},  // 102
    {0xFF01, 0x10, "Expose all"},  // 103
    {0xFF01, 0x11, "Expose Desktop"},  // 104
    {0xFF01, 0x20, "BLight up"},  // 105
    {0xFF01, 0x21, "BLight down"},  // 106
    {0xFF01, 0x30, "Language"},  // 107
    {0x0, 0x0, "-"},  // 108
    {0xC, 0x6F, "BLight up"},  // 109
    {0xC, 0x70, "BLight down"},  // 110
    {0xC, 0xCD, "Play/Pause"},  // 111
    {0xC, 0xB3, "Forward"},  // 112
    {0xC, 0xB4, "Rewind"},  // 113
    {0xC, 0xB5, "Next"},  // 114
    {0xC, 0xB6, "Previous"},  // 115
    {0xC, 0xCC, "Eject"},  // 116
    {0xC, 0xCF, "Dictation"},  // 117
    {0xC, 0xE2, "Mute"},  // 118
    {0xC, 0xEA, "Volume up"},  // 119
    {0xC, 0xE9, "Volume down"},  // 120
    {0x1, 0x9B, "Focus"},  // 121
    {0xC, 0x221, "Spotlight"},  // 122
}};

}  // namespace

// A fixed-extent view of the static array, valid for the whole run.
std::span<const SubKeyEntry, kSubKeyCount> subKeyTable() { return kTable; }

// Stops at the first match, so a value held by several rows resolves to the lowest position.
// Example: page 0x7, usage 0xE1 gives value 0x7000000E1, found at position 6.
std::optional<std::size_t> subKeyPosition(std::uint64_t value) {
  for (std::size_t p = 0; p < kTable.size(); ++p)
    if (kTable[p].value() == value) return p;
  return std::nullopt;
}

const SubKeyEntry* subKeyAt(std::int64_t position) {
  // The negative test comes first, so the unsigned cast only ever sees 0 or more. Example: -1 and
  // 123 give null, and 0 to 122 give their entry.
  if (position < 0 || static_cast<std::uint64_t>(position) >= kTable.size()) return nullptr;
  return &kTable[static_cast<std::size_t>(position)];
}

void updateMapItemOccupied(KeySub& sub) {
  // The list is built in a local vector and assigned at the end, so it replaces the old positions
  // rather than adding to them. Example: sources at positions 0 and 6, destinations at 2 and 7,
  // and subBidir {true, false} give {0, 2, 6}.
  std::vector<std::int64_t> occupied;
  for (std::size_t i = 0; i < sub.subItemsSrc.size(); ++i) {
    if (auto p = subKeyPosition(sub.subItemsSrc[i])) occupied.push_back(static_cast<std::int64_t>(*p));
    // Only an item marked as a swap records its destination's position; a one-way item's
    // destination is not recorded.
    bool bidir = i < sub.subBidir.size() && sub.subBidir[i];
    if (bidir && i < sub.subItemsDst.size())
      if (auto q = subKeyPosition(sub.subItemsDst[i])) occupied.push_back(static_cast<std::int64_t>(*q));
  }
  sub.mapItemOccupied = std::move(occupied);
}

}  // namespace nv::settings
