#pragma once
#include <cstdint>

#include "platform/hid/hid_device.h"

// Simulated pointer motion of the machine's mice. While a mouse moves it sends one input report
// per report interval; the report's X and Y (generic-desktop usages 0x30 and 0x31, one count each
// way, alternating) reach the value callbacks with the same time stamp. The interval is read again
// for every report, so a rate the program sets over HID++ holds from the next report on:
// - a mouse with HID++ firmware (or a receiver, for its first paired mouse): its current
//   ReportInterval in ms (feature 0x8060), or, when it has feature 0x8061 and not 0x8060, the
//   interval of its current rate index (index n: 8 ms / 2^n, 125 Hz to 8000 Hz);
// - any other device: its "ReportInterval" property in ms (a number above 0 and at most 1000; 8).
// A device of the machine description moves by itself for its "MotionDuration" property in
// seconds (0: never) from when it is attached (the machine's own devices: when the program first
// looks at them). Reports are scheduled on the main loop's timers. Main thread, except where said.
namespace nv::platform::hid {

inline constexpr std::uint32_t kGenericDesktopPage = 0x01;
inline constexpr std::uint32_t kUsageX = 0x30;
inline constexpr std::uint32_t kUsageY = 0x31;

// Seconds between two reports of the device while it moves.
double motionReportInterval(const DeviceRef& device);

// Starts the motion the device's "MotionDuration" asks for, from the next turn of the main loop;
// nothing without one. Any thread.
void startDescribedMotion(const DeviceRef& device);

namespace control {
// The device moves for `seconds` from now, its first report one interval from now; a call while
// it moves sets the new end. It stops early when it is detached.
void moveMouse(const DeviceRef& device, double seconds);
// Stops it at once.
void stopMouse(const DeviceRef& device);
bool mouseMoving(const DeviceRef& device);
}  // namespace control

}  // namespace nv::platform::hid
