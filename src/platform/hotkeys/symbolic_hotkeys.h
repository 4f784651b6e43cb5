#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The window server's symbolic hot keys (Look Up, Mission Control, ...): the key combination the
// user assigned to each and whether it is on.
//
// Machine description (read when the hot keys of a platform home are first used):
//   "SymbolicHotKeys"  dictionary from the hot key's number (decimal text) to a dictionary:
//                      "character" integer (default 65535: none), "keyCode" integer (required),
//                      "modifiers" integer (event flags; default 0), "enabled" boolean
//                      (default true). Absent: Look Up (70) is Control-Command-D, on.
// Each platform home has its own set.

namespace nv::platform::hotkeys {

struct HotKeyValue {
  std::uint16_t character = 0xFFFF;
  std::uint16_t keyCode = 0;
  std::uint64_t modifiers = 0;
  bool operator==(const HotKeyValue&) const = default;
};

// The combination of a hot key; nullopt for one the system does not know.
std::optional<HotKeyValue> symbolicHotKeyValue(std::int32_t hotKey);
// False for an unknown hot key.
bool isSymbolicHotKeyEnabled(std::int32_t hotKey);
// False (and nothing changes) for an unknown hot key.
bool setSymbolicHotKeyEnabled(std::int32_t hotKey, bool enabled);

namespace control {
// Adds or replaces a hot key.
void setHotKey(std::int32_t hotKey, HotKeyValue value, bool enabled);
// Every switch through setSymbolicHotKeyEnabled, in order: (hot key, enabled).
std::vector<std::pair<std::int32_t, bool>> enableChanges();
void reset();
}  // namespace control

}  // namespace nv::platform::hotkeys
