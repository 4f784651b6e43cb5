#pragma once
#include <cstdint>
#include <string>

#include "platform/events/event.h"

// The census of other programs' event taps: the non-system processes whose active taps may take
// mouse and keyboard events before this program sees them. The Setting tab lists them.

namespace nv::app {

// The event types this program taps: the mouse buttons' down, up and dragged, mouse moved, key
// down, key up, flags changed and the scroll wheel.
inline constexpr platform::events::EventMask kInterferingEventMask = 0x0E401CFE;

// Rebuilds UIState.interferingApp from the list of active taps: every active filter (not a
// listen-only tap) aimed at all processes, owned by another non-system process and interested in
// one of the types above, by process identifier with its name. When the system cannot tell how
// many taps there are, or there are none, the map keeps its previous content. Main thread.
void scanInterferingApps();

// False for pid 0, for applications whose bundle identifier begins with "com.apple.", and for
// executables under /System/, /usr/ (except /usr/local/), /bin/ or /sbin/; true otherwise,
// including when the executable's path cannot be read.
bool isNonSystemProcess(std::int32_t pid);

// The name shown for pid: "System / Global (PID 0)"; a running application's name, else its
// executable's file name; the process name; else "Unknown Process (PID <pid>)".
std::string processName(std::int32_t pid);

}  // namespace nv::app
