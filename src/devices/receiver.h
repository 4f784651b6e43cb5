#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_tables.h"

// Receivers: their notices and register answers, the HID++ 2.0 traffic of the devices behind
// them, pairing, and their initialisation with HID++ 1.0 register requests.
namespace nv::devices {

// The input-report handler of receivers and of mice on a USB cable. Main thread.
void handleReceiverReport(const DeviceHandle& receiver, std::uint32_t reportId, const std::uint8_t* bytes,
                          std::size_t length);
void requestPairName(int dongleIndex, int slot);

// 0 when every request was answered, else the failed step: 1 reading the flags, 2 enabling the
// notifications, 3 an announcement, 4 a name request. Any thread.
int initReceiver(const DeviceHandle& receiver, DongleType type);
void startPairing(int dongleIndex);
void unpairDevice(int dongleIndex, int slot);

// The pairing countdown.
void startPairingCountdown(int dongleIndex);
void stopPairingCountdown(int dongleIndex);
void stopPairingTimer();
bool pairingTimerRunning();

// What a Bolt receiver reported of the device it found.
struct BoltDiscovery {
  std::optional<std::uint8_t> kind;
  std::vector<std::uint8_t> deviceId;
  std::optional<std::uint8_t> pairByte;
  std::optional<std::string> name;
};
BoltDiscovery& boltDiscovery();

// Text decoding of names: UTF-8, trimmed of white space and control characters.
std::optional<std::string> decodeName(const std::uint8_t* bytes, std::size_t length);

void resetReceivers();

}  // namespace nv::devices
