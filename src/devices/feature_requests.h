#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// HID++ 2.0 requests that write one setting to a mouse or read one value from it. Each finds the
// feature in the mouse's saved feature map, builds one long report, sends it on the mouse's
// transport and waits for the answer; the result is not passed back. Any thread: the tables are
// read on the main loop.
namespace nv::devices {

void playHaptic(int slot, std::uint8_t waveform);
void setDpi(int slot, int dpi);
void setRpRate(int slot);
void setOnboardProfile(int slot, bool onboard);
void getRpRate(int slot);
void divertCid(int slot, std::uint16_t cid, bool restore);
void setHiResWheel(int slot);
void setSmartShift(int slot);
void setSmartShiftTorque(int slot);
void setPressure(int slot);
void setHapticLevel(int slot);
void divertThumbWheel(int slot);

// The report each builder would send (the software id advanced), or nullopt when it sends
// nothing: the frame shared by the builders. Main thread.
enum class MouseRequest {
  playHaptic, setDpi, setRpRate, setOnboardProfile, getRpRate, divertCid, setHiResWheel, setSmartShift,
  setSmartShiftTorque, setPressure, setHapticLevel, divertThumbWheel
};
struct RequestArgs {
  int value = 0;             // waveform, dpi, onboard flag (0/1), cid
  bool restore = false;      // divertCid
};
std::optional<std::vector<std::uint8_t>> buildMouseRequest(MouseRequest which, int slot, RequestArgs args = {});

}  // namespace nv::devices
