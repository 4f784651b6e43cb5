// The report-rate meter on the program's own source: a HID manager of generic-desktop mice fed by
// a simulated mouse moving at its report rate, on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "app/event_taps.h"
#include "app/key_wiring.h"
#include "app/shell_windows.h"
#include "app/shell_window_rules.h"
#include "engine/program.h"
#include "engine/report_rate.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/hid/mouse_motion.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

namespace hid = platform::hid;

class ReportRateSourceTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetEventTaps();
    engine::installProgram(nullptr);
    engine::resetReportRateMeter();
    hid::HidppDeviceState s;
    s.features = {0x0000, 0x8060};
    s.reportInterval = 8;
    firmware = std::make_shared<hid::HidppDevice>(s);
    mouse = std::make_shared<hid::Device>(
        std::map<std::string, hid::DeviceProperty>{{"DeviceUsagePage", std::int64_t{1}},
                                                   {"DeviceUsage", std::int64_t{2}},
                                                   {"DeviceUsagePairs", std::vector<hid::UsagePair>{
                                                                            {{"DeviceUsagePage", 1}, {"DeviceUsage", 2}}}}},
        firmware);
    hid::control::attach(mouse);
  }
  void TearDown() override {
    engine::stopReportRateMeter();
    engine::resetReportRateMeter();
    engine::installProgram(nullptr);
    hid::control::reset();
    resetEventTaps();
  }
  double fps() { return engine::sharedFPS().value.get(); }
  // What the program's rate write does on the wire: feature 0x8060, function 2, the interval in ms.
  void setIntervalOverHidpp(std::uint8_t ms) {
    std::vector<std::uint8_t> request(20, 0);
    request[0] = 0x11;
    request[1] = 0xFF;
    request[2] = firmware->featureIndex(0x8060);
    request[3] = 0x2A;
    request[4] = ms;
    mouse->open(0);
    ASSERT_EQ(mouse->setReport(hid::ReportType::Output, 0x11, request.data(), request.size()), hid::kIOReturnSuccess);
  }

  std::shared_ptr<hid::HidppDevice> firmware;
  hid::DeviceRef mouse;
};

TEST_F(ReportRateSourceTest, TheMeterConvergesOnTheMouseRateAndFollowsARateTheProgramSets) {
  installReportRateSource();
  hid::control::moveMouse(mouse, 60);
  engine::startReportRateMeter();
  ASSERT_TRUE(engine::reportRateMeterRunning());
  EXPECT_EQ(hid::control::activeManagerCount(), 1u);
  // The first report only sets the time the next interval counts from; of each report only its
  // first value counts (X and Y arrive at the same instant).
  loop().advance(0.008);
  EXPECT_EQ(fps(), 0.0);
  loop().advance(0.008);
  EXPECT_NEAR(fps(), 125.0 / 64.0, 1e-9);
  loop().advance(0.008);
  EXPECT_NEAR(fps(), (125.0 + 63.0 * 125.0 / 64.0) / 64.0, 1e-9);
  loop().advance(4.0);
  EXPECT_NEAR(fps(), 125.0, 0.1);

  setIntervalOverHidpp(2);
  loop().advance(4.0);
  EXPECT_EQ(firmware->state().reportInterval, 2);
  EXPECT_NEAR(fps(), 500.0, 0.5);
}

TEST_F(ReportRateSourceTest, AMouseAtRestLeavesTheFigureAndAStopClosesTheManager) {
  installReportRateSource();
  engine::startReportRateMeter();
  hid::control::moveMouse(mouse, 3.9);
  loop().advance(4.0);
  const double settled = fps();
  EXPECT_NEAR(settled, 125.0, 0.1);

  // At rest for a while, then moving again: the long gap is not an interval.
  loop().advance(3.0);
  EXPECT_FALSE(hid::control::mouseMoving(mouse));
  EXPECT_EQ(fps(), settled);
  hid::control::moveMouse(mouse, 0.009);
  loop().advance(0.01);
  EXPECT_EQ(fps(), settled) << "one report after the rest";

  // Stopped: the manager is closed and the figure stays; started again: a new manager, and the
  // figure goes on from where it was.
  engine::stopReportRateMeter();
  EXPECT_EQ(hid::control::activeManagerCount(), 0u);
  hid::control::moveMouse(mouse, 1.0);
  setIntervalOverHidpp(1);
  loop().advance(1.0);
  EXPECT_EQ(fps(), settled);
  hid::control::stopMouse(mouse);
  engine::startReportRateMeter();
  EXPECT_EQ(hid::control::activeManagerCount(), 1u);
  hid::control::moveMouse(mouse, 0.0025);
  loop().advance(0.01);
  EXPECT_GT(fps(), settled);
  EXPECT_NEAR(fps(), (1000.0 + 63.0 * settled) / 64.0, 1e-6) << "one 1 ms interval after the restart";
}

TEST_F(ReportRateSourceTest, TheSettingsPanelRunsTheMeterOnTheCursorTabOnly) {
  installKeysAndMonitors();
  hid::control::moveMouse(mouse, 60);
  startTabMonitor(0);
  loop().advance(0.5);
  EXPECT_FALSE(engine::reportRateMeterRunning());
  EXPECT_EQ(fps(), 0.0);

  startTabMonitor(1);
  loop().advance(3.0);
  EXPECT_TRUE(engine::reportRateMeterRunning());
  const double shown = fps();
  EXPECT_NEAR(shown, 125.0, 1.0);

  stopTabMonitors(1);
  EXPECT_FALSE(engine::reportRateMeterRunning());
  EXPECT_EQ(hid::control::activeManagerCount(), 0u);
  loop().advance(0.5);
  EXPECT_EQ(fps(), shown);
}

}  // namespace
}  // namespace nv::app
