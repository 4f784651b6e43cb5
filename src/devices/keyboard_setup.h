#pragma once
#include <cstdint>

#include "devices/feature_replies.h"

// Logitech keyboards over HID++ 2.0: the set-up step of the initialisation queue (feature indexes,
// platforms, controls, battery, Fn inversion, backlight, diverted keys), the setters the Keys tab
// uses, and the answer handlers that keep shown and saved state in step.
namespace nv::devices {

// 0 finished; -1 no device or no saved entry; 20 unusable transport; 1-7 the request that failed.
// Runs on the initialisation step's thread.
int keyboardInitStep(int slot);

// Any thread; each sends one request with the saved value (nothing without device, entry or feature).
void setBackLight(int slot);
void setFnInversion(int slot);
void setFnInversionMultiHost(int slot);
void readBackLightState(int slot);
// Sets the reporting of the divertible controls of every recorded keyboard (3 when bound, else 2).
void divertLogiKeybKeys();
void divertLogiKeybKeysAsync();

// Main thread, from the report dispatch.
void onFnInversionAnswer(int slot, const Report& r);
void onFnInversionMultiHostAnswer(int slot, const Report& r);
void onBackLightAnswer(int slot, const Report& r);

}  // namespace nv::devices
