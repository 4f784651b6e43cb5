#pragma once
#include <cstdint>

namespace nv {

// Written into the sender field (87) of the mouse-moved and scroll-wheel events the program makes
// from diverted device controls, so that the taps tell them from events of real devices. Neither
// 0 (no device) nor 1 (always a trackpad); no registry id reaches it. The device layer writes it
// and the engine compares it, so both take it from here.
inline constexpr std::int64_t ownEventMarker = 0x4E56'4D41'524B'0001;

}  // namespace nv
