#pragma once
#include <array>
#include <cstdint>

#include "platform/events/geometry.h"

// The HID system's event-status connection, through which a program posts events at the HID
// level and sets the system's global modifier state. A flags-changed event posted through it
// enters the event stream at the HID location carrying the key code of its event data.
//
// Machine description:
//   "HIDEventStatusAvailable"  boolean; false makes opening the connection fail; default true.

namespace nv::platform::hidpost {

using Connection = std::uint32_t;  // 0: none

// The event data record: 48 bytes; the key code is the 16-bit little-endian value at offset 8.
using EventData = std::array<std::uint8_t, 48>;
inline constexpr std::size_t kKeyCodeOffset = 8;
// Option bit of postEvent: the flags become the system's global modifier state.
inline constexpr std::uint32_t kSetGlobalEventFlags = 1;
inline constexpr std::uint32_t kEventDataVersion = 2;

// Opens a connection; 0 when the system refuses.
Connection openEventStatus();
// Closes a connection; closing 0 or an unknown one does nothing.
void closeConnection(Connection c);
// Posts an event of type at location with the data and flags. Only flags-changed events (12)
// are supported here. 0 on success; non-zero for a closed connection, another type, or a data
// version other than 2.
int postEvent(Connection c, std::uint32_t type, events::Point location, const EventData& data, std::uint32_t version,
              std::uint32_t flags, std::uint32_t options);

namespace control {
// The system's global modifier state as the last post with kSetGlobalEventFlags left it.
std::uint32_t globalModifierFlags();
int openConnectionCount();
void reset();
}  // namespace control

}  // namespace nv::platform::hidpost
