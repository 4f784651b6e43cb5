#pragma once
#include <vector>

#include "platform/hid/hid_device.h"

// The HID devices of the simulated machine: "HIDDevices" in machine.plist, an array of
// dictionaries, one per device.
//
// Device properties, copied as they stand (integers, reals, texts; "DeviceUsagePairs" an array of
// dictionaries of integers): "VendorID", "ProductID", "Transport", "Product", "Manufacturer",
// "PrimaryUsagePage", "PrimaryUsage", "DeviceUsagePairs", and any other key except the three below.
//
// "HIDPP": dictionary, the device speaks HID++ 2.0 (device index 0xFF). Keys, all optional:
//   "Features"      array of integers, feature numbers in index order (the root is index 0)
//   "Controls"      array of dictionaries: "CID", "TID", "Flags", "Position", "Group",
//                   "GroupMask", "AdditionalFlags" (integers), "Diverted" (boolean)
//   "DPIList"       array of integers; or "DPIRange" [lowest, step, highest]; "DPI" in use (1000)
//   "ReportIntervals" array of ms (1-8) for 0x8060 ([1, 2, 4, 8]); "ReportInterval" (8)
//   "ReportRateIndices" array of 0x8061 rate indices ([0, 1, 2, 3]); "ReportRateIndex" (3);
//   "ConnectionType" (1)
//   "BatteryLevel" (80), "BatteryVoltage" (3900 mV), "BatteryStatus" (0)
//   "ThumbWheelDiverted", "ThumbWheelInverted" (false)
//   "WheelMode" (0), "WheelMultiplier" (8), "RatchetSwitch" (1)
//   "RatchetMode" (2), "Disengage" (10), "Torque" (50), "TorqueSupported" (true)
//   "OnboardMode" (1), "HapticLevel" (60), "Pressure" (4261)
//   keyboards: "Platforms" (array of dictionaries "Index", "Desc", "OSMask"), "CanChangePlatform"
//   (true), "CurrentChannel" (0), "CurrentPlatform" (0), "FnInverted" (false),
//   "BacklightEnable" (1), "BacklightLevel" (3), "BacklightEffect" (0)
//   "AnswerDelay" (0.005 s), "Silent" (false), "ErrorCode" (none), "IgnoresWrites" (false)
//   "Refuse"        array of dictionaries: "Feature" (required), "Function" (absent: all of
//                   the feature's functions), "ErrorCode" (7, invalid function)
// "Receiver": dictionary, the device is a receiver speaking HID++ 1.0 registers:
//   "Kind"          "Unifying", "Bolt" or "Lightspeed" ("Unifying")
//   "Flags"         array of three integers, the notification flags register ([0, 0, 0])
//   "Paired"        array of dictionaries: "Slot" (1-6), "Kind" (1 keyboard, 2 mouse),
//                   "Name", "WirelessPID", "LinkUp" (true), and the keys of "HIDPP" above
namespace nv::platform::hid {

std::vector<DeviceRef> devicesFromMachineDescription();

}  // namespace nv::platform::hid
