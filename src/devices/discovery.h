#pragma once
#include <cstdint>
#include <vector>

#include "devices/device_tables.h"

// HID++ discovery: one HID manager matching every Logitech device; receivers and mice are opened,
// recorded in the tables and queued for initialisation; removed devices leave the tables. Main thread.
namespace nv::devices {

void startDeviceDiscovery();
void stopDeviceDiscovery();
bool deviceDiscoveryRunning();
void onHidppDeviceMatched(const DeviceHandle& device);
void onHidppDeviceRemoved(const DeviceHandle& device);

const std::vector<std::uint16_t>& knownMouseProductIDs();
const std::vector<std::uint16_t>& knownKeyboardProductIDs();

// What the vetting makes of a device's properties.
enum class Vetting { Ignored, Receiver, UsbMouse, BluetoothMouse };
Vetting vetDevice(const DeviceHandle& device);

// The one input buffer of every device this layer registers.
std::uint8_t* hidppReportBuffer();

}  // namespace nv::devices
