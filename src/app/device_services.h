#pragma once

namespace nv::app {

// Builds the Bluetooth manager, its state notices going to the shell's handler (which keeps the
// sleep and wake flags).
void buildBluetoothManager();
// After the main loop ended: work of other threads stops waiting for it.
void shutDownDeviceServices();

}  // namespace nv::app
