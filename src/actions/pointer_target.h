#pragma once
#include <cstdint>
#include <optional>

#include "actions/shell_state.h"
#include "platform/accessibility/ax.h"
#include "settings/apps.h"

// The application under the pointer (curApp, whose keys pick the per-application settings) and
// the accessibility helpers that act on the window under the pointer. Main thread.

namespace nv::actions {

// Refills curApp for the point (global coordinates, top-left origin).
void updateAppUnderCursor(double x, double y);
// True when curApp.appId contains, ignoring case, one of the raise exclusions.
bool isRaiseExcluded();
// The stored entry whose scroll options apply under the pointer (curApp.sclKey's, or a fresh
// one when it has none). Valid until the settings store changes.
const settings::AnApp& scrollEntryUnderCursor();
// Raises the window under the pointer (when its application has two or more windows and it is
// not the focused one) and activates its application.
void raiseFocusedWindow();
// The window element of curApp whose window-server id is curApp.windowId.
std::optional<platform::ax::Element> windowUnderCursor();
// The same, but none when the application has fewer than two windows.
std::optional<platform::ax::Element> raisableWindowUnderCursor();
// Flips "AXFullScreen" of the window under the point.
void toggleFullScreenAt(double x, double y);
// Increments (direction 0) or decrements (any other) the slider under the point; with a hi-res
// wheel only every hiResFactor-th call steps.
void stepSliderAt(std::uint8_t direction, double x, double y);

// Back to the state at start (tests).
void resetPointerTarget();

}  // namespace nv::actions
