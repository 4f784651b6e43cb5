#pragma once

namespace nv::settings {

// Rewrites bindings of the eight old single-purpose click actions as "Mod Clicks" bindings
// with a modifier mask and click kind, in every entry of the shared per-application store.
void convertModClickBindings();

// Moves both acceleration values of every entry's scroll options from the older scale onto the
// current one.
void requantizeScrollAcceleration();

// The older scale's step of x (2^((k-10)/5)), as a value of the current scale ((k+0.5)/30)^2.
double quantizeAccelerationGain(double x);

}  // namespace nv::settings
