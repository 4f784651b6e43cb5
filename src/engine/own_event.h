#pragma once
#include "base/own_event_marker.h"

namespace nv::engine {

using nv::ownEventMarker;

}  // namespace nv::engine
