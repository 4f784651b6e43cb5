#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_device.h"

// Simulated Logitech firmware speaking HID++: a HID++ 2.0 device (a mouse or keyboard on
// Bluetooth or a cable, or paired to a receiver) described by its feature list, controls and
// state, and a receiver speaking HID++ 1.0 registers with paired devices behind it.
//
// Reports: short 0x10 (7 bytes) and long 0x11 (20 bytes); byte 1 device index, byte 2 feature
// index (or sub-id), byte 3 function << 4 | software id (or register). Answers repeat bytes 1-3.
// A HID++ 2.0 error: byte 2 0xFF, bytes 3-4 the request's bytes 2-3, byte 5 the error code.
// A HID++ 1.0 error: short report, byte 2 0x8F, bytes 3-4 the request's bytes 2-3, byte 5 code.
namespace nv::platform::hid {

namespace hidpp_error {
inline constexpr std::uint8_t kInvalidArgument = 0x02;
inline constexpr std::uint8_t kOutOfRange = 0x03;
inline constexpr std::uint8_t kInvalidFeatureIndex = 0x06;
inline constexpr std::uint8_t kInvalidFunction = 0x07;
// HID++ 1.0 register errors.
inline constexpr std::uint8_t kInvalidValue = 0x03;
inline constexpr std::uint8_t kUnknownDevice = 0x08;
inline constexpr std::uint8_t kInvalidAddress = 0x02;
}  // namespace hidpp_error

// One reprogrammable control (feature 0x1B04).
struct HidppControl {
  std::uint16_t cid = 0;
  std::uint16_t tid = 0;
  std::uint8_t flags = 0;            // reply byte 8: capability flags
  std::uint8_t position = 0;
  std::uint8_t group = 0;
  std::uint8_t groupMask = 0;
  std::uint8_t additionalFlags = 0;  // reply byte 12
  bool diverted = false;
};

// The state of a HID++ 2.0 device; a feature absent from `features` is not answered.
struct HidppDeviceState {
  // Feature numbers in index order; index 0 is always the root feature (added when missing).
  std::vector<std::uint16_t> features;
  std::vector<HidppControl> controls;
  // Sensor resolution: a list, or a range {lowest, step, highest} when the list is empty.
  std::vector<std::uint16_t> dpiList;
  std::array<std::uint16_t, 3> dpiRange{0, 0, 0};
  std::uint16_t dpi = 1000;
  // Report rate, feature 0x8060: supported intervals in ms (1-8) and the one in use.
  std::vector<std::uint8_t> reportIntervals{1, 2, 4, 8};
  std::uint8_t reportInterval = 8;
  // Report rate, feature 0x8061: supported rate indices (0 125 Hz ... 6 8000 Hz), the one in use.
  std::vector<std::uint8_t> reportRateIndices{0, 1, 2, 3};
  std::uint8_t reportRateIndex = 3;
  std::uint8_t connectionType = 1;
  // Battery: level in percent, voltage in mV, status byte (0x1000/0x1004 status, 0x1001 flags).
  std::uint8_t batteryLevel = 80;
  std::uint16_t batteryVoltage = 3900;
  std::uint8_t batteryStatus = 0;
  // Thumb wheel (0x2150).
  bool thumbWheelDiverted = false;
  bool thumbWheelInverted = false;
  // Hi-res wheel (0x2121): mode byte (bit 1 high resolution, bit 0 diverted), multiplier.
  std::uint8_t wheelMode = 0;
  std::uint8_t wheelMultiplier = 8;
  std::uint8_t ratchetSwitch = 1;
  // SmartShift (0x2110, 0x2111): mode 1 free spin, 2 ratchet.
  std::uint8_t ratchetMode = 2;
  std::uint8_t disengage = 10;
  std::uint8_t torque = 50;
  bool torqueSupported = true;
  // Onboard profiles (0x8100): 1 onboard, 2 host.
  std::uint8_t onboardMode = 1;
  // Haptics (0x19B0) and force-sensing button (0x19C0).
  std::uint8_t hapticLevel = 60;
  std::vector<std::uint8_t> playedWaveforms;
  std::uint16_t pressure = 4261;
  // Keyboards: platforms (0x4531: index, descriptor, os mask), Fn inversion (0x40A2/0x40A3),
  // backlight (0x1982).
  struct Platform {
    std::uint8_t index = 0, desc = 0, osMask = 0;
  };
  std::vector<Platform> platforms;
  bool canChangePlatform = true;
  std::uint8_t currChannel = 0;
  std::uint8_t currPlatform = 0;
  bool fnInverted = false;
  std::uint8_t backlightEnable = 1;
  std::uint8_t backlightOptions = 0;
  std::uint8_t backlightLevels = 15;  // levels 0 to backlightLevels - 1
  std::uint8_t backlightLevel = 3;
  std::uint8_t backlightEffect = 0;
  // Software behaviour.
  double answerDelay = 0.005;  // seconds between a request and its answer
  bool silent = false;          // never answers
  std::optional<std::uint8_t> errorCode;  // answers every request with this HID++ error
  // Refuses chosen functions, as firmware refuses what it lacks: requests to the feature (to the
  // one function, or to all when function is absent) get this HID++ error.
  struct Refusal {
    std::uint16_t feature = 0;
    std::optional<std::uint8_t> function;
    std::uint8_t code = hidpp_error::kInvalidFunction;
  };
  std::vector<Refusal> refusals;
  // Mouse button spy (0x8110): the remapping last set, button numbers 1-16 in order.
  std::array<std::uint8_t, 16> buttonRemap{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Unplugs itself when the given request (1 = the first) arrives, without answering it.
  int unplugAtRequest = 0;
  // Holds its settings: acknowledges writes but keeps the values it had.
  bool ignoresWrites = false;
  int requestsSeen = 0;
};

// The firmware of a HID++ 2.0 device reached directly (device index 0xFF; a request with any
// other index is not answered). Every parameter a function defines is checked: out of range,
// an error answer; a host or channel byte other than the current one (or 0xFF), likewise.
class HidppDevice : public Firmware {
 public:
  explicit HidppDevice(HidppDeviceState state);
  void onOutputReport(const DeviceRef& device, std::vector<std::uint8_t> report) override;

  // The state, for tests to read and change (main thread).
  HidppDeviceState& state() { return state_; }
  // The index of a feature, or 0 when the device lacks it.
  std::uint8_t featureIndex(std::uint16_t feature) const;

  // Device events (main thread), sent to `through` with device index `index`:
  // the diverted controls now held (only diverted ones are reported, up to four)
  void holdControls(const DeviceRef& through, std::uint8_t index, const std::vector<std::uint16_t>& cids);
  // thumb-wheel rotation: only while the wheel is diverted
  void rotateThumbWheel(const DeviceRef& through, std::uint8_t index, std::int16_t rotation, std::uint8_t state,
                        bool touched);
  // the ratchet switch under the wheel: 0 free spin, 1 ratchet
  void switchRatchet(const DeviceRef& through, std::uint8_t index, std::uint8_t ratchet);

  // Answers one request addressed to this device (used by a receiver for paired devices).
  // Returns the answer, or nullopt for silence.
  std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request, bool& unplug);

 private:
  void send(const DeviceRef& through, std::vector<std::uint8_t> report, double delay);
  HidppDeviceState state_;
};

// A device paired to a receiver.
struct PairedDevice {
  std::uint8_t kind = 2;  // 1 keyboard, 2 mouse
  std::string name;
  std::uint16_t wirelessPid = 0;
  bool linkUp = true;
  std::shared_ptr<HidppDevice> firmware;
};

enum class ReceiverKind { Unifying, Bolt, Lightspeed };

// The firmware of a receiver: registers 0x00 (notification flags), 0x02 (connection state),
// 0xB2 (pairing), 0xB5 (pairing information), 0xC0/0xC1 (Bolt discovery and pairing); HID++ 2.0
// requests with device index 1-6 go to the paired device of that slot.
class Receiver : public Firmware {
 public:
  explicit Receiver(ReceiverKind kind);
  void onOutputReport(const DeviceRef& device, std::vector<std::uint8_t> report) override;

  ReceiverKind kind() const { return kind_; }
  std::array<std::uint8_t, 3>& notificationFlags() { return flags_; }
  // Pairing slots 1-6.
  std::map<std::uint8_t, PairedDevice>& paired() { return paired_; }
  double answerDelay = 0.005;
  bool silent = false;
  // Bolt: the device in range that a discovery finds (id bytes, its pairing byte, passkey digits),
  // paired into the first free slot when the program asks.
  struct InRange {
    PairedDevice device;
    std::array<std::uint8_t, 6> id{1, 2, 3, 4, 5, 6};
    std::uint8_t pairByte = 0x2A;
    std::string passkey = "123456";
  };
  std::optional<InRange> inRange;

  // Control surface (main thread): a paired device's link comes up or drops (notice 0x41).
  void setLink(const DeviceRef& receiver, std::uint8_t index, bool up);

 private:
  void send(const DeviceRef& through, std::vector<std::uint8_t> report, double delay);
  void connectionNotice(const DeviceRef& receiver, std::uint8_t index, double delay);
  ReceiverKind kind_;
  std::array<std::uint8_t, 3> flags_{0, 0, 0};
  std::map<std::uint8_t, PairedDevice> paired_;
};

}  // namespace nv::platform::hid
