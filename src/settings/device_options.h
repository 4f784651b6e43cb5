#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/keyed_coder.h"
#include "base/observable.h"
#include "settings/bindings.h"
#include "settings/scroll_options.h"

namespace nv::settings {

// The identity of a saved device: its product and manufacturer names.
struct DeviceName {
  std::string product;
  std::string vendor;

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("product", &DeviceName::product), field("vendor", &DeviceName::vendor)};
  }
};

// Equal when both names are canonically equal texts.
bool operator==(const DeviceName& a, const DeviceName& b);
// Orders by vendor followed directly by product, as one text; so names that differ only in where
// vendor ends and product begins are unequal yet neither orders before the other.
std::weak_ordering operator<=>(const DeviceName& a, const DeviceName& b);

// Modifier-key substitution of one keyboard.
struct KeySub {
  DeviceName name;
  std::int64_t reportDescSum = 0;              // sum of the report-descriptor bytes
  std::vector<std::uint64_t> subItemsSrc;      // usage page << 32 | usage
  std::vector<std::uint64_t> subItemsDst;      // parallel to subItemsSrc
  std::vector<bool> subBidir;                  // parallel: the item also maps back (a swap)
  std::vector<std::int64_t> mapItemOccupied;   // derived: key-table positions the items take

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("name", &KeySub::name),
                      field("reportDescSum", &KeySub::reportDescSum),
                      field("subItemsSrc", &KeySub::subItemsSrc),
                      field("subItemsDst", &KeySub::subItemsDst),
                      field("subBidir", &KeySub::subBidir),
                      field("mapItemOccupied", &KeySub::mapItemOccupied)};
  }
  // Stored item lists of unequal length (hand-edited data) are cut to the complete items, and
  // the derived positions are recomputed, so no reader meets a position outside the key table.
  void checkDecoded();
};

// Modifier substitution of all keyboards (user-defaults key "keyboards").
class KeySubOpt {
 public:
  Published<bool> subGlobalEn{false};
  Published<std::vector<KeySub>> keySub;
};

// One platform entry of a Logitech keyboard that switches between operating systems.
struct LogiPlatform {
  std::uint8_t index = 0;
  std::uint8_t desc = 0;
  std::uint8_t osMask = 0;

  bool operator==(const LogiPlatform&) const = default;
  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("index", &LogiPlatform::index), field("desc", &LogiPlatform::desc),
                      field("osMask", &LogiPlatform::osMask)};
  }
};

// The device layer's feature enumeration has this many cases; featureMap keys are their raw values.
inline constexpr std::int64_t kFeatureCount = 20;
// Feature raw value -> the device's index for that feature; an absent feature is not supported.
using FeatureMap = std::map<std::int64_t, std::uint8_t>;

// Saved options of one Logitech keyboard. A default-made record holds the values of a keyboard
// seen for the first time.
struct LogiKeyOpt {
  DeviceName name;
  std::vector<LogiPlatform> platformList;
  std::map<std::uint16_t, std::uint8_t> id1b04List;  // control id -> byte the device layer keeps
  LogiKeyBindings key;
  std::uint64_t rpRateList = 8;
  std::uint64_t rpRate = 8;
  std::uint64_t backLightOptions = 0;
  std::uint64_t backLight = 0;
  bool fnInversion = false;
  FeatureMap featureMap;
  bool featureCompleted = false;

  LogiKeyOpt() = default;
  explicit LogiKeyOpt(DeviceName n) : name(std::move(n)) {}

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("name", &LogiKeyOpt::name),
                      field("platformList", &LogiKeyOpt::platformList),
                      field("id1b04List", &LogiKeyOpt::id1b04List),
                      field("key", &LogiKeyOpt::key),
                      field("rpRateList", &LogiKeyOpt::rpRateList),
                      field("rpRate", &LogiKeyOpt::rpRate),
                      field("backLightOptions", &LogiKeyOpt::backLightOptions),
                      field("backLight", &LogiKeyOpt::backLight),
                      field("fnInversion", &LogiKeyOpt::fnInversion),
                      field("featureMap", &LogiKeyOpt::featureMap),
                      field("featureCompleted", &LogiKeyOpt::featureCompleted)};
  }
  void checkDecoded();
};

// Saved options of all Logitech keyboards (user-defaults key "logikeys").
class LogiKeysOpt {
 public:
  Published<std::vector<LogiKeyOpt>> k;
};

// What a mouse's thumb wheel does.
enum class TWUsage { None, Button, HScroll, VScroll, Zoom };
inline constexpr std::array kAllTWUsages{TWUsage::None, TWUsage::Button, TWUsage::HScroll, TWUsage::VScroll,
                                         TWUsage::Zoom};

// Saved options of one Logitech mouse. A default-made record holds the values of a mouse seen for
// the first time.
struct MouseOpt {
  DeviceName name;
  OptCsr optCsr;
  bool dpiEn = false;
  std::int64_t dpiIndex = 0;
  bool ratchetMode = false;
  std::uint8_t disengagePoint = 4;
  std::uint8_t torque = 50;
  bool hiResWheel = false;
  std::uint16_t pressure = 4261;
  std::vector<std::uint16_t> haptic{0, 0, 0, 0};  // element 0: the level sent to the mouse
  std::vector<std::uint8_t> pattern{0, 0, 0, 0};  // waveform per haptic event
  std::vector<bool> patternEn{false, false, false, false};
  TWUsage twUsage = TWUsage::HScroll;
  std::map<TWUsage, bool> twDirInv = freshTwDirInv();
  std::map<TWUsage, double> twSpeed = freshTwSpeed();
  bool OnboardProfileEn = false;
  std::map<std::uint16_t, bool> quirks;  // control id -> diverted to the program
  std::uint64_t rpRateList = 8;
  std::int64_t rpRate = 0;
  FeatureMap featureMap;
  bool featureCompleted = false;

  MouseOpt() = default;
  explicit MouseOpt(DeviceName n) : name(std::move(n)) {}

  static std::map<TWUsage, bool> freshTwDirInv();
  static std::map<TWUsage, double> freshTwSpeed();

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("name", &MouseOpt::name),
                      field("optCsr", &MouseOpt::optCsr),
                      field("dpiEn", &MouseOpt::dpiEn),
                      field("dpiIndex", &MouseOpt::dpiIndex),
                      field("ratchetMode", &MouseOpt::ratchetMode),
                      field("disengagePoint", &MouseOpt::disengagePoint),
                      field("torque", &MouseOpt::torque),
                      field("hiResWheel", &MouseOpt::hiResWheel),
                      field("pressure", &MouseOpt::pressure),
                      field("haptic", &MouseOpt::haptic),
                      field("pattern", &MouseOpt::pattern),
                      field("patternEn", &MouseOpt::patternEn),
                      field("twUsage", &MouseOpt::twUsage),
                      field("twDirInv", &MouseOpt::twDirInv),
                      field("twSpeed", &MouseOpt::twSpeed),
                      field("OnboardProfileEn", &MouseOpt::OnboardProfileEn),
                      field("quirks", &MouseOpt::quirks),
                      field("rpRateList", &MouseOpt::rpRateList),
                      field("rpRate", &MouseOpt::rpRate),
                      field("featureMap", &MouseOpt::featureMap),
                      field("featureCompleted", &MouseOpt::featureCompleted)};
  }
  // Readers index the haptic lists at fixed positions, look up every thumb-wheel use, add one to
  // rpRate and index the DPI list with dpiIndex: stored values that would break them are repaired.
  void checkDecoded();
};

// Saved options of all Logitech mice (user-defaults key "mice").
class MiceOpt {
 public:
  Published<std::vector<MouseOpt>> m;
};

// Feature raw values outside the enumeration mean nothing to the device layer; they are dropped
// so that no reader turns them into a feature.
void dropUnknownFeatures(FeatureMap& map);

// The first saved record of a device, by the device layer's rule.
std::optional<std::size_t> findMouseOpt(const std::vector<MouseOpt>& mice, const DeviceName& name);
std::optional<std::size_t> findLogiKeyOpt(const std::vector<LogiKeyOpt>& keyboards, const DeviceName& name);
std::optional<std::size_t> findKeySub(const std::vector<KeySub>& keyboards, const DeviceName& name,
                                      std::int64_t reportDescSum);

// The position of a device's saved record, appending a new record at the end when there is none
// (one published change then).
std::size_t savedMouseIndex(MiceOpt& store, const DeviceName& name);
std::size_t savedLogiKeyIndex(LogiKeysOpt& store, const DeviceName& name);

// The global variables of the three stores.
KeySubOpt& sharedKeySubOpt();
std::shared_ptr<KeySubOpt> sharedKeySubOptPointer();
void setSharedKeySubOpt(std::shared_ptr<KeySubOpt> store);

LogiKeysOpt& sharedLogiKeysOpt();
std::shared_ptr<LogiKeysOpt> sharedLogiKeysOptPointer();
void setSharedLogiKeysOpt(std::shared_ptr<LogiKeysOpt> store);

MiceOpt& sharedMiceOpt();
std::shared_ptr<MiceOpt> sharedMiceOptPointer();
void setSharedMiceOpt(std::shared_ptr<MiceOpt> store);

}  // namespace nv::settings

template <>
struct std::hash<nv::settings::DeviceName> {
  std::size_t operator()(const nv::settings::DeviceName& n) const noexcept;
};

namespace nv::coding {
template <>
struct EnumCases<settings::TWUsage> {
  static constexpr std::array cases{std::pair{settings::TWUsage::None, "None"},
                                    std::pair{settings::TWUsage::Button, "Button"},
                                    std::pair{settings::TWUsage::HScroll, "HScroll"},
                                    std::pair{settings::TWUsage::VScroll, "VScroll"},
                                    std::pair{settings::TWUsage::Zoom, "Zoom"}};
};

// The stores replace their properties only when the whole blob decodes.
template <>
struct Codec<settings::KeySubOpt> {
  static plist_t encode(const settings::KeySubOpt& s) {
    plist_t d = plist_new_dict();
    writeKey(d, "subGlobalEn", s.subGlobalEn.get());
    writeKey(d, "keyboards", s.keySub.get());
    return d;
  }
  static void decode(plist_t n, settings::KeySubOpt& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    bool subGlobalEn = false;
    std::vector<settings::KeySub> keySub;
    readKey(n, "subGlobalEn", subGlobalEn);
    readKey(n, "keyboards", keySub);
    out.subGlobalEn.set(subGlobalEn);
    out.keySub.set(std::move(keySub));
  }
};
template <>
struct Codec<settings::LogiKeysOpt> {
  static plist_t encode(const settings::LogiKeysOpt& s) {
    plist_t d = plist_new_dict();
    writeKey(d, "logiKeybs", s.k.get());
    return d;
  }
  static void decode(plist_t n, settings::LogiKeysOpt& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    std::vector<settings::LogiKeyOpt> k;
    readKey(n, "logiKeybs", k);
    out.k.set(std::move(k));
  }
};
template <>
struct Codec<settings::MiceOpt> {
  static plist_t encode(const settings::MiceOpt& s) {
    plist_t d = plist_new_dict();
    writeKey(d, "mice", s.m.get());
    return d;
  }
  static void decode(plist_t n, settings::MiceOpt& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    std::vector<settings::MouseOpt> m;
    readKey(n, "mice", m);
    out.m.set(std::move(m));
  }
};
}  // namespace nv::coding
