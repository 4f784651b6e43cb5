#pragma once
#include <array>
#include <cstdint>

// Handlers of a mouse's HID++ 2.0 answers and notices, one per feature. Each compares what the
// mouse reports with the saved options and sends the saved value again where they differ (the
// saved options win), or shows the device's value. Main thread; `r` is the 20-byte long report.
namespace nv::devices {

using Report = std::array<std::uint8_t, 20>;

// The battery word from a voltage answer (0x1001): level in bits 0-7, status in bits 8-15.
int batteryLevelFromVoltage(const Report& r);

void handleThumbWheelReply(int slot, const Report& r);
void handleSmartShiftReply(int slot, const Report& r);
void handleSmartShiftTorqueReply(int slot, const Report& r);
void handleRatchetSwitchEvent(int slot, const Report& r);
void handleHiResWheelReply(int slot, const Report& r);
void handlePressureReply(int slot, const Report& r);
void handleHapticReply(int slot, const Report& r);
void handleDpiReply(int slot, const Report& r);
void handleReportRateReply(int slot, const Report& r);

inline constexpr std::array<int, 8> kRates8060{1000, 500, 333, 250, 200, 167, 143, 125};
inline constexpr std::array<int, 7> kRates8061{125, 250, 500, 1000, 2000, 4000, 8000};

}  // namespace nv::devices
