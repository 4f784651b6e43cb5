#pragma once

namespace nv::app {

// Connects the device layer to the engine and the actions: the thumb wheel and the hi-res wheel
// read and write the engine's own values, diverted keyboard keys run their bindings.
void installDeviceEngineLink();

}  // namespace nv::app
