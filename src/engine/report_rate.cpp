/*
 * Turns the times of mouse input values into a smoothed report rate in hertz. The program installs
 * a source, starting the meter opens it with sampleReportRate as the callback, and each sample
 * updates the shared published value.
 */
#include "engine/report_rate.h"

#include <optional>

#include "platform/runloop/main_loop.h"

namespace nv::engine {

namespace {
struct Meter {
  InputValueSource source;
  bool running = false;
  std::optional<double> lastSample;
};
Meter& meter() {
  static Meter* m = new Meter();
  return *m;
}
}  // namespace

FPS& sharedFPS() {
  static FPS* f = new FPS();
  return *f;
}

void setReportRateSource(InputValueSource source) { meter().source = std::move(source); }

void startReportRateMeter() {
  auto& m = meter();
  if (m.running || !m.source.open) return;
  m.running = m.source.open([](double time) { sampleReportRate(time); });
}

void stopReportRateMeter() {
  auto& m = meter();
  if (!m.running) return;
  if (m.source.close) m.source.close();
  m.running = false;
}

bool reportRateMeterRunning() { return meter().running; }

void sampleReportRate(double now) {
  auto& m = meter();
  // The first sample has no previous value, so it measures from the main loop's current time.
  if (!m.lastSample) m.lastSample = platform::mainLoop().now();
  double dt = now - *m.lastSample;
  if (dt >= 0.0005 && dt <= 0.05) {
    auto& fps = sharedFPS();
    // An exponential average weighting the new rate by 1/64: from 0 Hz, a 1 ms gap (1000 Hz) gives
    // (1000 + 0) / 64 = 15.625.
    fps.value = (1.0 / dt + 63.0 * fps.value.get()) / 64.0;
  }
  m.lastSample = now;
}

void resetReportRateMeter() {
  // The source is dropped without closing it: it may belong to a test that has ended.
  meter() = Meter{};
  sharedFPS().value = 0.0;
}

}  // namespace nv::engine
