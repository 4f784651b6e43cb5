#pragma once
#include <functional>
#include <set>
#include <string>

#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"

// The settings window's input monitors as the cases see them: which run, and a report-rate
// source that stands in for the mice's reports.

namespace nv::test {

// The monitors running now: "button", "key", "meter".
inline std::set<std::string> runningMonitors() {
  std::set<std::string> on;
  if (engine::buttonMonitorRunning()) on.insert("button");
  if (engine::keyMonitorRunning()) on.insert("key");
  if (engine::reportRateMeterRunning()) on.insert("meter");
  return on;
}

// Every monitor off, and the meter given a source that always opens.
inline void resetMonitors() {
  engine::resetButtonMonitor();
  engine::resetKeyMonitor();
  engine::resetDeliveredInput();
  engine::resetReportRateMeter();
  engine::InputValueSource source;
  source.open = [](std::function<void(double)>) { return true; };
  source.close = [] {};
  engine::setReportRateSource(std::move(source));
}

}  // namespace nv::test
