#pragma once

namespace nv::app {

// Installs the program's side of the device layer's interface (devices::Program): the thumb
// wheel and the hi-res wheel read and write the engine's own values, diverted keyboard keys run
// their bindings, the keyboard watchers know when the Keys tab shows.
void installDeviceEngineLink();

}  // namespace nv::app
