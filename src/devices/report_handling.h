#pragma once
#include <cstdint>
#include <optional>

#include "devices/device_tables.h"
#include "devices/feature_replies.h"

// The feature dispatch of HID++ 2.0 input reports from mice and Logitech keyboards: learnt
// feature indices, battery words, device events and feature answers; then the answer completes
// the request waiting for it. Main thread.
namespace nv::devices {

// The input-report handler of Bluetooth mice and of keyboards found by the keyboard watcher.
void handleDeviceReport(const DeviceHandle& device, std::uint32_t reportId, const std::uint8_t* bytes,
                        std::size_t length);

// receiverPath: the report came through handleReceiverReport (rows of 0x19C0 and 0x19B0 apply).
void dispatchMouseReport(int slot, int savedIndex, const Report& r, bool receiverPath);
void dispatchKeybReport(int slot, int savedIndex, const Report& r);

std::optional<int> indexOfDongle(const DeviceHandle& device);
std::optional<int> indexOfMouseForReport(const DeviceHandle& device, const std::uint8_t* report);
std::optional<int> indexOfMouseAt(const DeviceHandle& device, std::uint8_t deviceIndex);
std::optional<int> indexOfKeybForReport(const DeviceHandle& device, const std::uint8_t* report);
std::optional<int> indexOfKeybAt(const DeviceHandle& device, std::uint8_t deviceIndex);

// The battery word by the level rule of feature 0x1000, from the current word.
int batteryFromLevel(const Report& r, int current);

// Keyboard answer handlers (backlight, Fn inversion); the keyboard set-up connects them.
struct KeyboardAnswerHandlers {
  void (*fnInversion)(int slot, const Report& r) = nullptr;
  void (*fnInversionMultiHost)(int slot, const Report& r) = nullptr;
  void (*backLight)(int slot, const Report& r) = nullptr;
};
KeyboardAnswerHandlers& keyboardAnswerHandlers();

}  // namespace nv::devices
