#pragma once
#include <cstdint>
#include <optional>

// The two menu-bar preferences that space the status items, written in the global preferences
// domain (read by every application of the user on this host). Any thread: every access to them
// goes through these functions, which take turns.

namespace nv::ui {

inline constexpr const char* kStatusItemSpacingKey = "NSStatusItemSpacing";
inline constexpr const char* kStatusItemSelectionPaddingKey = "NSStatusItemSelectionPadding";

// Writes both preferences and saves the domain; false when the preferences file could not be
// replaced (the previous one stays).
bool setStatusItemSpacing(std::int64_t spacing, std::int64_t padding);

// Removes both preferences and saves the domain; false as above.
bool clearStatusItemSpacing();

struct StatusItemSpacing {
  std::optional<std::int64_t> spacing;
  std::optional<std::int64_t> padding;
};
// What the preferences hold now (absent or not an integer: nullopt).
StatusItemSpacing statusItemSpacing();

}  // namespace nv::ui
