#pragma once
#include <atomic>

namespace nv::actions {

// Shared scroll acceleration state. hiResFactor divides device scroll distances: 8.0 while a
// connected mouse has its hi-res wheel mode on, else 1.0. Any thread.
class SclAccPara {
 public:
  std::atomic<double> lastTimeStamp{0};
  std::atomic<double> hSpeedSum{0};
  std::atomic<double> hiResFactor{1.0};
  std::atomic<long> lastDir{1};
  std::atomic<long> deadZoneCount{0};
};
SclAccPara& sharedSclAccPara();

}  // namespace nv::actions
