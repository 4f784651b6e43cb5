#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vocabulary/action_table.h"

// The action executor: carries out the action a binding names. Main thread.

namespace nv::actions {

// raise: bring the window under the pointer forward first ("Look Up", "Smart Zoom", the
// navigation swipes); flags: the triggering modifiers ("Scroll Left", "Scroll Right"); phase:
// "App Switch" only (0 Command-Tab, 1 Command-Shift-Tab, 2 Command up, 3 Command down, 4 Command
// and Shift down); text: the application name of "App Launch", the target of "Url".
void performNamedAction(ActionId actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                        const std::optional<std::string>& text);
// The same for a binding: its command text ("" when it has none) becomes the text above. Every
// binding (buttons, keys, diverted keys) reaches the executor through here.
void performBoundAction(ActionId actionId, bool raise, std::uint64_t flags, std::int64_t phase,
                        const std::string& text);

}  // namespace nv::actions
