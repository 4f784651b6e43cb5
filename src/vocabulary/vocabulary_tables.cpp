/*
 * Builds the vocabulary lookup tables from constant row arrays. Each accessor fills its table on
 * the first call into a function-local static and afterwards returns a reference to that same
 * object. Name-keyed tables come from nameTable. Value-ordered name lists come from namesByValue,
 * and reverse lookups from nameOfValue. cursorModMasks copies modMasks and adds one row, while
 * modClickIds resolves its ids through actionIdsByName.
 */
#include "vocabulary/vocabulary_tables.h"

#include <algorithm>
#include <utility>

namespace nv::actions {
namespace {

// Rows are inserted in array order with emplace, so if two rows share a name the first one is kept
// and the later one is dropped.
template <typename V, std::size_t N>
NameTable<V> nameTable(const std::pair<std::string_view, V> (&rows)[N]) {
  NameTable<V> t;
  for (const auto& [name, value] : rows) t.emplace(std::string(name), value);
  return t;
}

// Sorting (value, name) pairs orders by value first and breaks ties by name. For clickKinds this
// yields "No Click", "L Click", "R Click", "Middle Click".
template <typename V>
std::vector<std::string> namesByValue(const NameTable<V>& table) {
  std::vector<std::pair<V, std::string>> rows;
  for (const auto& [name, value] : table) rows.emplace_back(value, name);
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> names;
  for (auto& row : rows) names.push_back(std::move(row.second));
  return names;
}

// This is a linear scan in key order, so if values repeat, the alphabetically first name wins. The
// returned view points into the static table's key and stays valid for the table's lifetime.
template <typename V>
std::optional<std::string_view> nameOfValue(const NameTable<V>& table, V value) {
  for (const auto& [name, v] : table) {
    if (v == value) return std::string_view(name);
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, std::uint64_t> kModMaskRows[] = {
    {"None", 0}, {"Shift", kShiftMask}, {"Ctrl", kControlMask},
    {"Option", kOptionMask}, {"Cmd", kCommandMask}, {"Fn", kFnMask},
};

// Each nonzero mask is the OR of modifier masks from the header plus kNonCoalescedMask. For
// example, "⇧⌘" is 0x20000 | 0x100000 | 0x100 = 0x120100.
constexpr std::pair<std::string_view, std::uint64_t> kModSymbolRows[] = {
    {"None", 0x0},          {"⇧", 0x20100},    {"⌃", 0x40100},    {"⌥", 0x80100},
    {"⌘", 0x100100},        {"Fn", 0x800100},  {"⇧⌘", 0x120100},  {"⌃⌘", 0x140100},
    {"⌥⌘", 0x180100},       {"Fn⌘", 0x900100}, {"⌃⇧", 0x60100},   {"⌥⇧", 0xA0100},
    {"Fn⇧", 0x820100},      {"⌥⌃", 0xC0100},   {"Fn⌃", 0x840100}, {"Fn⌥", 0x880100},
};

constexpr std::pair<std::string_view, std::int64_t> kClickKindRows[] = {
    {"No Click", 0}, {"L Click", 1}, {"R Click", 2}, {"Middle Click", 3},
};

constexpr std::pair<std::string_view, std::int64_t> kBacklightEffectRows[] = {
    {"Static", 0}, {"Breathing", 2}, {"Contrast", 3}, {"Reaction", 4}, {"Random", 5}, {"Waves", 6},
};

// These values are built the same way: kFnKey is kFnMask | 0x100. kFnPadKey also adds
// kNumericPadMask (0x800000 | 0x200000 | 0x100 = 0xA00100). kPadKey is kNumericPadMask | 0x100.
constexpr std::uint64_t kFnKey = 0x800100;
constexpr std::uint64_t kFnPadKey = 0xA00100;
constexpr std::uint64_t kPadKey = 0x200100;

constexpr std::pair<std::uint16_t, std::uint64_t> kKeyCodeFlagRows[] = {
    // Help, Forward Delete, Home, End, Page Up, Page Down
    {114, kFnKey}, {117, kFnKey}, {115, kFnKey}, {119, kFnKey}, {116, kFnKey}, {121, kFnKey},
    // F1 to F20
    {122, kFnKey}, {120, kFnKey}, {99, kFnKey}, {118, kFnKey}, {96, kFnKey}, {97, kFnKey},
    {98, kFnKey}, {100, kFnKey}, {101, kFnKey}, {109, kFnKey}, {103, kFnKey}, {111, kFnKey},
    {105, kFnKey}, {107, kFnKey}, {113, kFnKey}, {106, kFnKey}, {64, kFnKey}, {79, kFnKey},
    {80, kFnKey}, {90, kFnKey},
    // Mission Control, Dictation, Search, Focus
    {160, kFnKey}, {176, kFnKey}, {177, kFnKey}, {178, kFnKey},
    // arrows and keypad Clear
    {123, kFnPadKey}, {124, kFnPadKey}, {125, kFnPadKey}, {126, kFnPadKey}, {71, kFnPadKey},
    // keypad
    {65, kPadKey}, {67, kPadKey}, {69, kPadKey}, {75, kPadKey}, {76, kPadKey}, {78, kPadKey},
    {81, kPadKey}, {82, kPadKey}, {83, kPadKey}, {84, kPadKey}, {85, kPadKey}, {86, kPadKey},
    {87, kPadKey}, {88, kPadKey}, {89, kPadKey}, {91, kPadKey}, {92, kPadKey},
};

// Codes 36 and 52 are both named "Enter". keyNames keeps both because they are keyed by code,
// whereas keyCodes depends on this row order for which code the name finally maps to.
constexpr std::pair<std::uint16_t, std::string_view> kKeyNameRows[] = {
    {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"},
    {9, "V"}, {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"},
    {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"},
    {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["},
    {34, "I"}, {35, "P"}, {36, "Enter"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"},
    {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"}, {47, "."}, {48, "Tab"},
    {49, "\u23B5"}, {50, "`"}, {51, "BackSpace"}, {52, "Enter"}, {53, "Esc"},
    {65, "Num ."}, {67, "Num *"}, {69, "Num +"}, {71, "Num Clear"}, {75, "Num /"},
    {76, "Num Enter"}, {78, "Num -"}, {81, "Num ="}, {82, "Num 0"}, {83, "Num 1"},
    {84, "Num 2"}, {85, "Num 3"}, {86, "Num 4"}, {87, "Num 5"}, {88, "Num 6"}, {89, "Num 7"},
    {91, "Num 8"}, {92, "Num 9"},
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
    {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"},
    {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"},
    {90, "F20"},
    {114, "Help"}, {117, "Del"}, {115, "Home"}, {119, "End"}, {116, "PageUp"},
    {121, "PageDown"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
    {55, "Command"}, {56, "Shift"}, {57, "CapsLock"}, {58, "Option"}, {59, "Control"},
    {60, "RightShift"}, {61, "RightOption"}, {62, "RightControl"}, {63, "Function"},
    {72, "VolumeUp"}, {73, "VolumeDown"}, {74, "Mute"}, {131, "Launchpad"},
    {160, "Mission Ctrl"}, {176, "Dictation"}, {177, "Search"}, {178, "Focus"}, {179, "Fn"},
};

constexpr std::pair<std::string_view, std::uint16_t> kHotKeyRows[] = {
    {"MissionControl", 32},     {"AppExpose", 33},           {"ShowDesktop", 36},
    {"Launchpad", 160},         {"LookUp", 70},              {"AppSwitcher", 71},
    {"MoveLeftASpace", 79},     {"MoveRightASpace", 81},     {"CycleThroughWindows", 27},
    {"SwitchToDesktop1", 118},  {"SwitchToDesktop2", 119},   {"SwitchToDesktop3", 120},
    {"SwitchToDesktop4", 121},  {"SwitchToDesktop5", 122},   {"SwitchToDesktop6", 123},
    {"SwitchToDesktop7", 124},  {"SwitchToDesktop8", 125},   {"SwitchToDesktop9", 126},
    {"SwitchToDesktop10", 127}, {"SwitchToDesktop11", 128},  {"SwitchToDesktop12", 129},
    {"SwitchToDesktop13", 130}, {"SwitchToDesktop14", 131},  {"SwitchToDesktop15", 132},
    {"SwitchToDesktop16", 133}, {"Spotlight", 64},           {"Siri", 176},
    {"NotificationCenter", 163}, {"ToggleDoNotDisturb", 175}, {"AKMissionControl", 108},
    {"AKDictation", 186},       {"AKSpotlight", 187},        {"AKSwitchKeyboard", 188},
    {"AKDoNotDisturb", 189},    {"AKLaunchpad", 173},
};

}  // namespace

const NameTable<std::uint64_t>& modMasks() {
  static const auto t = nameTable(kModMaskRows);
  return t;
}

const NameTable<std::uint64_t>& cursorModMasks() {
  // Calling modMasks() here builds that table first if needed. The result is a copy, so adding "No
  // Mod" leaves modMasks() itself unchanged.
  static const auto t = [] {
    auto m = modMasks();
    m.emplace("No Mod", kNoModMask);
    return m;
  }();
  return t;
}

const NameTable<std::uint64_t>& modSymbolMasks() {
  static const auto t = nameTable(kModSymbolRows);
  return t;
}

const std::vector<std::string>& modSymbolNamesByValue() {
  // The sorted list is computed once and then shared by every caller.
  static const auto names = namesByValue(modSymbolMasks());
  return names;
}

// The mask must match exactly, including the 0x100 bit. For example, 0x120100 gives "⇧⌘", but
// 0x120000 gives nothing.
std::optional<std::string_view> modSymbolName(std::uint64_t mask) { return nameOfValue(modSymbolMasks(), mask); }

const NameTable<std::int64_t>& clickKinds() {
  static const auto t = nameTable(kClickKindRows);
  return t;
}

const std::vector<std::string>& clickKindNamesByValue() {
  static const auto names = namesByValue(clickKinds());
  return names;
}

std::optional<std::string_view> clickKindName(std::int64_t kind) { return nameOfValue(clickKinds(), kind); }

// The array's positions follow the names list, so callers may index it by that order. Each id is
// looked up in actionIdsByName only once, on the first call.
const std::array<ActionId, 8>& modClickIds() {
  static const auto ids = [] {
    constexpr std::string_view names[] = {"Cmd Click",   "Shift Cmd Click", "Shift Click", "Option Click",
                                          "Middle Click", "Right Click",    "Left Click",  "Ctrl Cmd Click"};
    std::array<ActionId, 8> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = actionIdsByName().find(names[i])->second;
    return a;
  }();
  return ids;
}

const NameTable<std::int64_t>& backlightEffects() {
  static const auto t = nameTable(kBacklightEffectRows);
  return t;
}

// Each strength step multiplies the coefficient by about 0.631, so strength 0 passes 1.0 and
// strength 5 gives 0.1.
const std::map<std::int64_t, double>& lpfFactors() {
  static const std::map<std::int64_t, double> t{
      {0, 1.0}, {1, 0.631}, {2, 0.3981}, {3, 0.2512}, {4, 0.1585}, {5, 0.1}};
  return t;
}

const std::map<std::uint16_t, std::uint64_t>& keyCodeFlags() {
  // The map is built from the row array in one step. Every key code appears in only one row, so no
  // row is lost.
  static const std::map<std::uint16_t, std::uint64_t> t(std::begin(kKeyCodeFlagRows), std::end(kKeyCodeFlagRows));
  return t;
}

// This returns false for key codes missing from the table. For code 123 (←), the flags are
// 0xA00100, which includes the 0x800000 bit, so it returns true. For code 65 (Num .), the flags
// are 0x200100, so it returns false.
bool keyCarriesFn(std::uint16_t keyCode) {
  const auto& t = keyCodeFlags();
  auto it = t.find(keyCode);
  return it != t.end() && (it->second & kFnMask) != 0;
}

const std::map<std::uint16_t, std::string>& keyNames() {
  static const auto t = [] {
    std::map<std::uint16_t, std::string> m;
    // emplace is keyed by code, and no code repeats in the rows, so every row ends up in the map.
    for (const auto& [code, name] : kKeyNameRows) m.emplace(code, std::string(name));
    return m;
  }();
  return t;
}

const NameTable<std::uint16_t>& keyCodes() {
  static const auto t = [] {
    NameTable<std::uint16_t> m;
    // Later rows win, so "Enter" ends at 52; 36 is reached as "Return".
    for (const auto& [code, name] : kKeyNameRows) m.insert_or_assign(std::string(name), code);
    // No row is named "Return", so emplace adds it. If such a name did exist, emplace would keep
    // the row's code and ignore this one.
    m.emplace("Return", 36);
    return m;
  }();
  return t;
}

// The values are the hot-key numbers as given. Names such as "Launchpad" (160) and "AKLaunchpad"
// (173) are separate entries with their own numbers.
const NameTable<std::uint16_t>& hotKeyIds() {
  static const auto t = nameTable(kHotKeyRows);
  return t;
}

}  // namespace nv::actions
