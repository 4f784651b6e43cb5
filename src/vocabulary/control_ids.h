#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace nv::actions {

// Display names of the programmable keys and buttons of Logitech devices by control id: the
// maker's own names (underscores and case as they are), then shorter names for newer controls.
const std::map<std::uint16_t, std::string>& controlIdNames();

// The name of a control id; an id without a name shows as "Key " and the id in decimal.
std::string controlIdDisplayName(std::uint16_t id);

}  // namespace nv::actions
