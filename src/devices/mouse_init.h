#pragma once

// The set-up of one HID++ 2.0 mouse: feature discovery, its diverted controls, and the reads whose
// answers bring the mouse in line with its saved settings. Runs on the initialisation step's
// thread; tables and saved entries are read and written on the main loop.
namespace nv::devices {

// 0 when done; -1 no device or no saved entry (or the slot changed hands meanwhile); 20 a transport
// that is neither Bluetooth nor USB; 1-14 the request that was not answered.
int applyDeviceFeatures(int slot);

}  // namespace nv::devices
