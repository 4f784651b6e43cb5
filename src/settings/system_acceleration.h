#pragma once

namespace nv::settings {

// Reads the system's pointer acceleration and resolution from the handled pointer services
// (generic-desktop mice with a "Product" whose "HIDPointerAccelerationType" is
// "HIDMouseAcceleration") into
// element 0 of the global pointer options' acc and res. The last service read wins; a service
// lacking either value is skipped. Services present at launch are read too, so that the values
// restored at quit are the system's own.
void readSystemAcceleration();

}  // namespace nv::settings
