#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "key_engine_fixture.h"

namespace nv::engine::test {
namespace {

// A mouse that sends a report every period seconds while the meter's source is open; each report
// carries several input values at the same instant.
class SimulatedMouse {
 public:
  explicit SimulatedMouse(platform::ManualLoop& loop) : loop_(loop) {}
  InputValueSource source() {
    return {[this](std::function<void(double)> cb) {
              ++opens;
              if (refuse) return false;
              callback_ = std::move(cb);
              return true;
            },
            [this] {
              ++closes;
              callback_ = nullptr;
            }};
  }
  // Sends reports every period for count reports, valuesPerReport values each.
  void report(double period, int count, int valuesPerReport = 3) {
    for (int i = 0; i < count; ++i) {
      loop_.advance(period);
      for (int v = 0; v < valuesPerReport && callback_; ++v) callback_(loop_.now());
    }
  }
  int opens = 0, closes = 0;
  bool refuse = false;

 private:
  platform::ManualLoop& loop_;
  std::function<void(double)> callback_;
};

class ReportRateTest : public EngineTest {};

TEST_F(ReportRateTest, ConvergesOnTheMouseRateOneSixtyFourthPerReport) {
  SimulatedMouse mouse(loop());
  setReportRateSource(mouse.source());
  startReportRateMeter();
  ASSERT_TRUE(reportRateMeterRunning());
  // The first value only sets the time the next interval is measured from.
  mouse.report(0.008, 1);
  EXPECT_EQ(sharedFPS().value.get(), 0.0);
  mouse.report(0.008, 1);
  EXPECT_NEAR(sharedFPS().value.get(), 125.0 / 64.0, 1e-9);
  mouse.report(0.008, 1);
  EXPECT_NEAR(sharedFPS().value.get(), (125.0 + 63.0 * 125.0 / 64.0) / 64.0, 1e-9);
  mouse.report(0.008, 1000);
  EXPECT_NEAR(sharedFPS().value.get(), 125.0, 0.01);
  mouse.report(0.001, 1000);
  EXPECT_NEAR(sharedFPS().value.get(), 1000.0, 0.1);
}

TEST_F(ReportRateTest, IntervalsOutsideTheWindowAreNotCounted) {
  SimulatedMouse mouse(loop());
  setReportRateSource(mouse.source());
  startReportRateMeter();
  mouse.report(0.008, 600);
  double settled = sharedFPS().value.get();
  // The mouse rests, then sends at 10 Hz (over 50 ms apart) and at 4 kHz (under 0.5 ms apart).
  loop().advance(3.0);
  mouse.report(0.1, 20);
  EXPECT_EQ(sharedFPS().value.get(), settled);
  mouse.report(0.00025, 20, 1);
  EXPECT_EQ(sharedFPS().value.get(), settled);
  // Back inside the window (40 ms), the next interval counts again.
  mouse.report(0.04, 1, 1);
  EXPECT_NEAR(sharedFPS().value.get(), (25.0 + 63.0 * settled) / 64.0, 1e-6);
}

TEST_F(ReportRateTest, StartStopStartOpensAgainAndKeepsTheValue) {
  SimulatedMouse mouse(loop());
  setReportRateSource(mouse.source());
  startReportRateMeter();
  startReportRateMeter();
  EXPECT_EQ(mouse.opens, 1);
  mouse.report(0.004, 300);
  double v = sharedFPS().value.get();
  stopReportRateMeter();
  stopReportRateMeter();
  EXPECT_EQ(mouse.closes, 1);
  EXPECT_FALSE(reportRateMeterRunning());
  mouse.report(0.004, 10);  // nobody listens
  EXPECT_EQ(sharedFPS().value.get(), v);
  startReportRateMeter();
  EXPECT_EQ(mouse.opens, 2);
  EXPECT_EQ(sharedFPS().value.get(), v);
}

TEST_F(ReportRateTest, StaysOffWhenTheSourceCannotOpen) {
  SimulatedMouse mouse(loop());
  mouse.refuse = true;
  setReportRateSource(mouse.source());
  startReportRateMeter();
  EXPECT_FALSE(reportRateMeterRunning());
  stopReportRateMeter();
  EXPECT_EQ(mouse.closes, 0);
  // Without any source the meter stays off too.
  setReportRateSource({});
  startReportRateMeter();
  EXPECT_FALSE(reportRateMeterRunning());
}

}  // namespace
}  // namespace nv::engine::test
