/*
 * Declares the older stored layout of per-application options, so that such a blob can still be
 * decoded, and the function that turns it into the current store. Apps8001 maps keys to AnApp8001
 * records, each of which embeds an OptScl8001. Each struct's codingFields lists the keys it is
 * stored under.
 */
#pragma once
#include <map>
#include <memory>
#include <string>

#include "settings/apps.h"

namespace nv::settings {

// Scroll options as builds 7796 to 8001 stored them: the first 17 fields of OptScl.
struct OptScl8001 {
  // These initialisers are what a default-made record holds; migrateLegacyApps copies whatever the
  // record holds into the new one.
  bool smoothEn = true;
  bool sclThrough = true;
  std::int64_t duration = 16;
  std::int64_t brake = 8;
  std::vector<std::int64_t> speed{10, 25};
  std::vector<double> acc{0.72, 0.889};
  std::int64_t panelLpf = 2;
  std::int64_t lpfDura = 20;
  bool vertInvEn = true;
  bool horiInvEn = false;
  double horiSpeed = 5.0;
  std::uint64_t shiftSclMod = 0x20000;
  bool shiftSclInv = false;
  std::uint64_t ctrlSclMod = 0x40000;
  bool ctrlSclInv = false;
  std::uint64_t cmdSclMod = 0x100000;
  double cmdSclGain = 3.162;

  // The strings are the keys of the stored blob. Renaming one stops an old blob's value under that
  // key from reaching this member.
  static constexpr auto codingFields() {
    using coding::field;
    using O = OptScl8001;
    return std::tuple{field("smoothEn", &O::smoothEn),       field("sclThrough", &O::sclThrough),
                      field("duration", &O::duration),       field("brake", &O::brake),
                      field("speed", &O::speed),             field("acc", &O::acc),
                      field("panelLpf", &O::panelLpf),       field("lpfDura", &O::lpfDura),
                      field("vertInvEn", &O::vertInvEn),     field("horiInvEn", &O::horiInvEn),
                      field("horiSpeed", &O::horiSpeed),     field("shiftSclMod", &O::shiftSclMod),
                      field("shiftSclInv", &O::shiftSclInv), field("ctrlSclMod", &O::ctrlSclMod),
                      field("ctrlSclInv", &O::ctrlSclInv),   field("cmdSclMod", &O::cmdSclMod),
                      field("cmdSclGain", &O::cmdSclGain)};
  }
};

// One application's options in the older layout. Its scroll part has no slider switches, which the
// migration turns off.
struct AnApp8001 {
  bool enabled = true;
  coding::Url url;
  OptScl8001 scl;
  ButtonBindings btn;
  KeyBindings key;
  bool leftCTEn = false, rightCTEn = true, panInertia = true, panInvert = false, panCT = true;
  std::uint64_t panBtn = 1, panMod = 0;
  bool sclEn = true, btnLock = false, keyLock = false;
  std::uint64_t cursorMod = 0;
  double cursorGain = 1.0;
  std::int64_t cursorModifiedRes = 0;

  // Eighteen keys, one per member, and migrateLegacyApps copies each of them.
  static constexpr auto codingFields() {
    using coding::field;
    using O = AnApp8001;
    return std::tuple{field("enabled", &O::enabled),       field("url", &O::url),
                      field("scl", &O::scl),               field("btn", &O::btn),
                      field("key", &O::key),               field("leftCTEn", &O::leftCTEn),
                      field("rightCTEn", &O::rightCTEn),   field("panInertia", &O::panInertia),
                      field("panInvert", &O::panInvert),   field("panCT", &O::panCT),
                      field("panBtn", &O::panBtn),         field("panMod", &O::panMod),
                      field("sclEn", &O::sclEn),           field("btnLock", &O::btnLock),
                      field("keyLock", &O::keyLock),       field("cursorMod", &O::cursorMod),
                      field("cursorGain", &O::cursorGain), field("cursorModifiedRes", &O::cursorModifiedRes)};
  }
};

// The whole older store, coded under the single key "apps".
struct Apps8001 {
  std::map<std::string, AnApp8001> a;
  static constexpr auto codingFields() { return std::tuple{coding::field("apps", &Apps8001::a)}; }
};

// A new store with every old entry carried over; the four slider switches start off.
// Hostile numbers are repaired by the current records' rules on the way.
std::shared_ptr<Apps> migrateLegacyApps(const Apps8001& old);

}  // namespace nv::settings
