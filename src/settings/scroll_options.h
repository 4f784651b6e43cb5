#pragma once
#include <cstdint>
#include <tuple>
#include <vector>

#include "base/keyed_coder.h"

namespace nv::settings {

// Scroll options of one entry of the per-application settings.
struct OptScl {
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
  bool vSclSliderEn = false;
  bool vSclSliderInv = false;
  bool hSclSliderEn = false;
  bool hSclSliderInv = false;

  bool operator==(const OptScl&) const = default;

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("smoothEn", &OptScl::smoothEn),       field("sclThrough", &OptScl::sclThrough),
                      field("duration", &OptScl::duration),       field("brake", &OptScl::brake),
                      field("speed", &OptScl::speed),             field("acc", &OptScl::acc),
                      field("panelLpf", &OptScl::panelLpf),       field("lpfDura", &OptScl::lpfDura),
                      field("vertInvEn", &OptScl::vertInvEn),     field("horiInvEn", &OptScl::horiInvEn),
                      field("horiSpeed", &OptScl::horiSpeed),     field("shiftSclMod", &OptScl::shiftSclMod),
                      field("shiftSclInv", &OptScl::shiftSclInv), field("ctrlSclMod", &OptScl::ctrlSclMod),
                      field("ctrlSclInv", &OptScl::ctrlSclInv),   field("cmdSclMod", &OptScl::cmdSclMod),
                      field("cmdSclGain", &OptScl::cmdSclGain),   field("vSclSliderEn", &OptScl::vSclSliderEn),
                      field("vSclSliderInv", &OptScl::vSclSliderInv),
                      field("hSclSliderEn", &OptScl::hSclSliderEn),
                      field("hSclSliderInv", &OptScl::hSclSliderInv)};
  }
  // Stored values that the scroll engine would crash or spin on are put back to the fresh ones.
  void checkDecoded();
};

// Options of the pointer-acceleration override.
struct OptCsr {
  bool en = false;
  std::vector<double> acc{68.75, 0.0};
  std::vector<double> res{5.0, 25.0};

  bool operator==(const OptCsr&) const = default;

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("en", &OptCsr::en), field("acc", &OptCsr::acc), field("res", &OptCsr::res)};
  }
  void checkDecoded();
};

// Readers index elements 0 and 1 of these lists: a shorter stored list is padded with the fresh
// value's elements; non-finite elements take the fresh element. Longer lists keep their extras.
void repairPair(std::vector<double>& v, const std::vector<double>& fresh, bool positive = false);
void repairPair(std::vector<std::int64_t>& v, const std::vector<std::int64_t>& fresh);
// A non-finite stored double takes the fresh value.
void repairFinite(double& v, double fresh);

}  // namespace nv::settings
