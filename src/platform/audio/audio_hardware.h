#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The audio hardware: the default input device and its controls (mute switches and the like).
// Any thread.
//
// Machine description (read when first used in a platform home):
//   "AudioInputDevice"  dictionary, the default input device: "name" string, "controls" array
//                       of dictionaries: "class" four-character text (default "mute"), "scope"
//                       four-character text ("inpt" input, "outp" output, "glob"; default
//                       "inpt"), "value" boolean (default false), "fails" boolean (reading or
//                       writing the control fails; default false). Absent: a built-in
//                       microphone with one input mute control, not muted. The boolean false
//                       in place of the dictionary: no input device.

namespace nv::platform::audio {

using FourCharCode = std::uint32_t;
FourCharCode fourCharCode(const std::string& text);  // 0 unless exactly four characters
inline constexpr FourCharCode kMuteClass = 0x6D757465;   // 'mute'
inline constexpr FourCharCode kInputScope = 0x696E7074;  // 'inpt'

using ObjectId = std::uint32_t;

std::optional<ObjectId> defaultInputDevice();
// The device's controls in order; empty for an unknown device.
std::vector<ObjectId> controls(ObjectId device);
std::optional<FourCharCode> classId(ObjectId control);
// The control's scope; nullopt for an unknown control or a failing one.
std::optional<FourCharCode> scope(ObjectId control);
std::optional<bool> booleanValue(ObjectId control);
// False when the control is unknown or fails.
bool setBooleanValue(ObjectId control, bool value);

namespace control {
// Replaces the default input device (nullopt: none). Each entry: class, scope, value, fails.
struct ControlSetup {
  std::string classId = "mute";
  std::string scope = "inpt";
  bool value = false;
  bool fails = false;
};
void setInputDevice(std::optional<std::vector<ControlSetup>> controls);
// The values of the default input device's controls, in order.
std::vector<bool> controlValues();
// How many writes succeeded.
int writeCount();
void reset();
}  // namespace control

}  // namespace nv::platform::audio
