#pragma once

namespace nv::app {

// Connects the device layer to the engine and the actions: the thumb wheel's and hi-res wheel's
// values reach the engine's own, diverted keyboard keys run their bindings, the engine's haptic
// feedback reaches the mice.
void installDeviceEngineLink();

}  // namespace nv::app
