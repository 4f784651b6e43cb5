#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/observable.h"
#include "platform/hid/hid_device.h"
#include "settings/device_options.h"

// The device layer's tables of connected Logitech devices (four slots each) and the fixed
// vocabularies of HID++. The tables live on the main thread; other threads reach them through
// onMain (device_hooks.h).
namespace nv::devices {

using DeviceHandle = platform::hid::DeviceRef;  // null: no device

enum class DongleType : std::uint8_t { Unifying = 0, Bolt = 1, Lightspeed = 2 };
std::optional<DongleType> dongleTypeFromRaw(int raw);

enum class FeatureID : std::uint8_t {
  ID_1B04 = 0, ID_2110, ID_2150, ID_1000, ID_2201, ID_2121, ID_4531, ID_8110, ID_8100, ID_2111,
  ID_1004, ID_40A2, ID_40A3, ID_1982, ID_1001, ID_8060, ID_2202, ID_8061, ID_19B0, ID_19C0,
};
inline constexpr int kFeatureIdCount = 20;
// The name of a receiver's slot until the receiver has told it; nothing is saved under it.
inline constexpr const char* kUnknownPairName = "---";
std::optional<FeatureID> featureIdFromRaw(int raw);
constexpr int raw(FeatureID f) { return static_cast<int>(f); }
// The HID++ 2.0 feature number a case stands for.
std::uint16_t featureNumber(FeatureID f);

// The index of a feature in a device's table, or 256 (matches no report byte) when unknown.
int featureIndexOf(int rawFeature, const settings::FeatureMap& map);

const std::map<DongleType, std::vector<std::uint16_t>>& receiverProductIDs();
const std::map<std::uint16_t, unsigned>& cidToButton();
std::optional<unsigned> buttonForCid(std::uint16_t cid);

struct MouseUI {
  bool valid = false;
  int optIndex = -1;
  std::vector<int> dpiList;
  std::vector<int> dpiRange;
  int battery = -1;
  bool smartShiftSupported = false;
  bool torqueSupported = false;
  bool hasThumbWheel = false;
  bool hasHiresWheel = false;
  double hiResMultiplier = 1.0;
  bool OnboardProfileValid = false;
  bool hasPressure = false;
  bool hasHaptic = false;
  settings::DeviceName name;
  std::uint16_t pressure = 4261;
  std::vector<std::uint16_t> haptic{0, 0, 0, 0};
  std::vector<std::uint8_t> pattern{0, 0, 0, 0};
  std::vector<bool> patternEn{false, false, false, false};
  bool dpiEn = false;
  int dpiIndex = -1;
  bool ratchetMode = false;
  std::uint8_t disengagePoint = 4;
  std::uint8_t torque = 50;
  bool hiResWheel = false;
  settings::TWUsage twUsage = settings::TWUsage::HScroll;
  std::map<settings::TWUsage, bool> twDirInv = settings::MouseOpt::freshTwDirInv();
  std::map<settings::TWUsage, double> twSpeed = settings::MouseOpt::freshTwSpeed();
  bool OnboardProfileEn = false;
  std::vector<int> rpRateList;
  int rpRateIdx = -1;
  std::uint8_t connectionType = 1;
  std::map<std::uint16_t, bool> quirks;
};

struct MouseNoUI {
  bool valid = false;
  DeviceHandle dev;
  std::uint8_t usbIndex = 0xFF;
  FeatureID featInQuest = FeatureID::ID_1B04;
  // Byte 3 of the root query in flight: only its answer is stored as a feature index.
  std::optional<std::uint8_t> featQueryTag;
  std::set<unsigned> btnState;
  // A report-rate correction was sent and not yet settled (one correction per reply sequence).
  bool rateCorrectionSent = false;
};

struct LogiKeybUI {
  bool valid = false;
  int optIndex = -1;
  int battery = -1;
  std::uint64_t backLightOptions = 0;
  std::uint64_t backLight = 0;
  bool fnInversion = false;
  settings::DeviceName name;
};

struct LogiKeybNoUI {
  bool valid = false;
  DeviceHandle dev;
  std::uint8_t usbIndex = 0xFF;
  FeatureID featInQuest = FeatureID::ID_4531;
  std::optional<std::uint8_t> featQueryTag;
  // The saved backlight enable byte was sent again and not yet settled (once per answer sequence).
  bool backLightResent = false;
  bool canChangePlatform = false;
  std::uint8_t platformCount = 0;
  std::uint8_t currChannel = 0;
  std::uint8_t currPlatform = 0;
};

struct Dongle {
  bool valid = false;
  DeviceHandle dev;
  DongleType dongleType = DongleType::Unifying;
  int pairing = -1;
  int pairedCount = 0;
  std::array<bool, 6> paired{};
  std::array<std::string, 6> pairName{kUnknownPairName, kUnknownPairName, kUnknownPairName,
                                      kUnknownPairName, kUnknownPairName, kUnknownPairName};
  std::array<bool, 6> connected{};
  std::optional<std::string> passkeyStr;
  int passkeyPos = 0;
};

struct MiceUI {
  Published<std::array<MouseUI, 4>> m;
};
struct MiceNoUI {
  Published<std::array<MouseNoUI, 4>> m;
};
struct LogiKeybsUI {
  Published<std::array<LogiKeybUI, 4>> k;
};
struct LogiKeybsNoUI {
  Published<std::array<LogiKeybNoUI, 4>> k;
};
struct Dongles {
  Published<std::array<Dongle, 4>> d;
};

MiceUI& sharedMiceUI();
MiceNoUI& sharedMiceNoUI();
LogiKeybsUI& sharedLogiKeybsUI();
LogiKeybsNoUI& sharedLogiKeybsNoUI();
Dongles& sharedDongles();

// Low-battery notices: called by every writer of a battery word with the new value, on the
// element as it was; the writer stores the value after.
void notifyLowBattery(const MouseUI& mouse, int newValue);
void notifyLowKeybBattery(const LogiKeybUI& keyboard, int newValue);

// The body of a low-battery notice for a product.
std::string lowBatteryBody(const std::string& product, int value);

// Slot resets, as discovery, removal and the wake reset use them.
void resetMouseSlot(int i);
void resetKeyboardSlot(int i);
void resetDongleSlot(int i);
// hiResFactor := 8 when a valid mouse has its hi-res wheel on, else 1.
void recomputeHiResFactor();

}  // namespace nv::devices
