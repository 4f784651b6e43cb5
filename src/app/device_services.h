#pragma once

namespace nv::app {

// Puts the device layer's entry points in place of the shell's stand-ins: discovery, the
// Bluetooth manager (its state notices go to the shell's handler, which keeps the sleep and wake
// flags), the direct-device test, the table reset, the initialisation queue, the keyboard watchers
// and the quit path's clearing of the keyboards' substitution.
void installDeviceServices();
// After the main loop ended: work of other threads stops waiting for it.
void shutDownDeviceServices();

}  // namespace nv::app
