#pragma once
#include <cstdint>

#include "platform/events/event.h"

// System-defined events (type 14): the keyboard's media and brightness keys and the like. Their
// subtype and two data words travel in fields of our own numbering.
namespace nv::platform::events {

namespace field {
inline constexpr EventField kSystemDefinedSubtype = 0x1000;
inline constexpr EventField kSystemDefinedData1 = 0x1001;
inline constexpr EventField kSystemDefinedData2 = 0x1002;
}  // namespace field

// Subtype of the auxiliary control buttons (media and brightness keys).
inline constexpr std::int64_t kAuxControlButtonsSubtype = 8;

// A system-defined event as the application framework makes it from its parts (window number
// and context play no part here).
inline Event otherEvent(Point location, EventFlags flags, std::uint64_t timestampNs, std::int64_t subtype,
                        std::int64_t data1, std::int64_t data2) {
  Event e(type::kSystemDefined);
  e.setLocation(location);
  e.setFlags(flags);
  e.setTimestamp(timestampNs);
  e.setIntegerValueField(field::kSystemDefinedSubtype, subtype);
  e.setIntegerValueField(field::kSystemDefinedData1, data1);
  e.setIntegerValueField(field::kSystemDefinedData2, data2);
  return e;
}

}  // namespace nv::platform::events
