#pragma once
#include <functional>

#include "base/observable.h"

// The report-rate meter: how often the mice send input reports, smoothed, in hertz. It runs
// while the Cursor tab is shown and listens to the input values of generic-desktop mice. Main
// thread.

namespace nv::engine {

class FPS {
 public:
  Published<double> value{0.0};
};
FPS& sharedFPS();

// Where input values come from: open starts delivering every input value of every mouse to the
// callback with its time (seconds on the main loop's clock) and says whether it could; close
// stops it. Installed by the program (a HID manager matching generic-desktop mice).
struct InputValueSource {
  std::function<bool(std::function<void(double time)> onValue)> open;
  std::function<void()> close;
};
void setReportRateSource(InputValueSource source);

// Nothing when it runs already; stays off when no source opens.
void startReportRateMeter();
// Nothing when it does not run.
void stopReportRateMeter();
bool reportRateMeterRunning();

// One input value at time now. Values closer than 0.5 ms to the previous one (the other values of
// the same report) and gaps over 50 ms (the mouse at rest) are not counted.
void sampleReportRate(double now);

// Back to the state at start (tests).
void resetReportRateMeter();

}  // namespace nv::engine
