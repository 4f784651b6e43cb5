#include "settings/scroll_options.h"

#include <cmath>

namespace nv::settings {

void repairPair(std::vector<double>& v, const std::vector<double>& fresh, bool positive) {
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (i >= v.size()) v.push_back(fresh[i]);
    else if (!std::isfinite(v[i]) || (positive && v[i] <= 0)) v[i] = fresh[i];
  }
  for (std::size_t i = fresh.size(); i < v.size(); ++i)
    if (!std::isfinite(v[i])) v[i] = 0;
}

void repairPair(std::vector<std::int64_t>& v, const std::vector<std::int64_t>& fresh) {
  for (std::size_t i = v.size(); i < fresh.size(); ++i) v.push_back(fresh[i]);
}

void repairFinite(double& v, double fresh) {
  if (!std::isfinite(v)) v = fresh;
}

void OptScl::checkDecoded() {
  const OptScl fresh;
  repairPair(speed, fresh.speed);
  repairPair(acc, fresh.acc);
  repairFinite(horiSpeed, fresh.horiSpeed);
  repairFinite(cmdSclGain, fresh.cmdSclGain);
  if (panelLpf < 0) panelLpf = 0;
  if (panelLpf > 5) panelLpf = 5;
  // A stroke needs a positive length. The brake point may lie anywhere from 0 to the end of the
  // stroke (the Scroll tab offers that range); one past the end is pulled back to it, keeping the
  // stored duration.
  if (duration <= 0 || brake < 0) {
    duration = fresh.duration;
    brake = fresh.brake;
  } else if (brake > duration) {
    brake = duration;
  }
  if (lpfDura <= 0) lpfDura = fresh.lpfDura;
}

void OptCsr::checkDecoded() {
  const OptCsr fresh;
  repairPair(acc, fresh.acc);
  // A resolution of zero would divide the pointer motion by zero.
  repairPair(res, fresh.res, /*positive=*/true);
}

}  // namespace nv::settings
