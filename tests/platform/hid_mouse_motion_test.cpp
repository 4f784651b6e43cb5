// Simulated mouse motion: X and Y in one report per report interval, the interval as the device
// holds it (HID++ firmware or the plain mouse's key), the motion window of the machine description.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine_file.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/hid/mouse_motion.h"
#include "support/temp_home.h"

namespace nv::platform::hid {
namespace {

// Keeps every value heard by a listening manager in heard; TearDown resets the control surface so
// attached mice and their motion end with each test.
class MouseMotion : public test::HomeTest {
 protected:
  void TearDown() override { control::reset(); }

  // A manager of generic-desktop mice that keeps every value it hears.
  void listen() {
    manager_ = Manager::create();
    manager_->setDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
    manager_->registerInputValueCallback([this](int, const DeviceRef&, const InputValue& v) { heard.push_back(v); });
    // Scheduled and then opened, the order in which a manager starts hearing values.
    manager_->scheduleWithRunLoop();
    manager_->open(0);
  }
  // Any usage keys in extra are overwritten, so every mouse built here matches listen's manager;
  // fw optionally supplies HID++ firmware or a receiver.
  static DeviceRef mouse(std::map<std::string, DeviceProperty> extra = {}, std::shared_ptr<Firmware> fw = nullptr) {
    extra["DeviceUsagePage"] = std::int64_t{1};
    extra["DeviceUsage"] = std::int64_t{2};
    return std::make_shared<Device>(std::move(extra), std::move(fw));
  }
  // Times of the reports heard (each must be an X and a Y at one instant).
  std::vector<double> reportTimes() {
    std::vector<double> out;
    // X and Y always arrive as a pair, so an odd count fails the test.
    EXPECT_EQ(heard.size() % 2, 0u);
    // The bound i + 1 < size keeps an unpaired trailing value from being read past the end.
    for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
      EXPECT_EQ(heard[i].usage, kUsageX);
      EXPECT_EQ(heard[i + 1].usage, kUsageY);
      EXPECT_EQ(heard[i].usagePage, 1u);
      EXPECT_EQ(heard[i].timestamp, heard[i + 1].timestamp) << "one report, one time";
      out.push_back(heard[i].timestamp);
    }
    return out;
  }
  // Checks each gap from index from + 1 up to to, clamped to the list's length; from 0 to 12
  // checks 11 gaps.
  static void expectSpacing(const std::vector<double>& times, std::size_t from, std::size_t to, double interval) {
    for (std::size_t i = from + 1; i < to && i < times.size(); ++i)
      EXPECT_NEAR(times[i] - times[i - 1], interval, 1e-9) << "report " << i;
  }
  std::vector<InputValue> heard;

 private:
  ManagerRef manager_;
};

TEST_F(MouseMotion, TheIntervalIsTheOneTheDeviceHolds) {
  // Builds simulated HID++ firmware with the given feature list, report interval and rate index.
  auto hidpp = [](std::vector<std::uint16_t> features, std::uint8_t interval, std::uint8_t index) {
    HidppDeviceState s;
    s.features = std::move(features);
    s.reportInterval = interval;
    s.reportRateIndex = index;
    return std::make_shared<HidppDevice>(s);
  };
  struct Case {
    const char* what;
    DeviceRef device;
    double seconds;
  };
  // The keyboard is paired with interval 1 and the mouse with interval 2; the expected 0.002 below
  // shows the receiver takes its paired mouse's interval.
  auto rx = std::make_shared<Receiver>(ReceiverKind::Unifying);
  rx->paired()[1] = PairedDevice{1, "keyboard", 0x4075, true, hidpp({0x0000}, 1, 0)};
  rx->paired()[2] = PairedDevice{2, "mouse", 0x4082, true, hidpp({0x0000, 0x8060}, 2, 0)};
  // Each case gives the interval in seconds. The HID++ interval 4 gives 0.004, and 0x8060 decides
  // even when 0x8061 is also listed. Zero, negative, 5000, text and NaN for ReportInterval all
  // fall back to the 0.008 default.
  const Case cases[] = {
      {"HID++ interval", mouse({}, hidpp({0x0000, 0x8060}, 4, 0)), 0.004},
      {"0x8060 wins over 0x8061", mouse({}, hidpp({0x0000, 0x8060, 0x8061}, 4, 3)), 0.004},
      {"0x8061 alone: rate index 2 is 500 Hz", mouse({}, hidpp({0x0000, 0x8061}, 8, 2)), 0.002},
      {"0x8061 index beyond 8 kHz", mouse({}, hidpp({0x0000, 0x8061}, 8, 9)), 0.000125},
      {"receiver: its paired mouse", mouse({}, rx), 0.002},
      {"plain mouse, default", mouse(), 0.008},
      {"plain mouse, its key", mouse({{"ReportInterval", 2.5}}), 0.0025},
      {"plain mouse, integer key", mouse({{"ReportInterval", std::int64_t{1}}}), 0.001},
      {"plain mouse, zero", mouse({{"ReportInterval", std::int64_t{0}}}), 0.008},
      {"plain mouse, negative", mouse({{"ReportInterval", -3.0}}), 0.008},
      {"plain mouse, too slow", mouse({{"ReportInterval", 5000.0}}), 0.008},
      {"plain mouse, not a number", mouse({{"ReportInterval", std::string("fast")}}), 0.008},
      {"plain mouse, NaN", mouse({{"ReportInterval", std::nan("")}}), 0.008},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(motionReportInterval(c.device), c.seconds) << c.what;
}

TEST_F(MouseMotion, AMovingMouseReportsXAndYAtItsRateAndFollowsARateChange) {
  HidppDeviceState s;
  s.features = {0x0000, 0x8060};
  // 8 ms between reports until the firmware is told otherwise.
  s.reportInterval = 8;
  auto fw = std::make_shared<HidppDevice>(s);
  auto m = mouse({}, fw);
  control::attach(m);
  listen();
  // A 1 s window, of which 0.1 s is run: reports at 8, 16, up to 96 ms.
  control::moveMouse(m, 1.0);
  EXPECT_TRUE(control::mouseMoving(m));
  loop().advance(0.1);
  auto times = reportTimes();
  ASSERT_EQ(times.size(), 12u) << "8 ms apart: 8, 16, ... 96 ms";
  expectSpacing(times, 0, times.size(), 0.008);
  // Within one report X is the negation of Y, and X differs from one report to the next.
  EXPECT_EQ(heard[0].integerValue, -heard[1].integerValue);
  EXPECT_NE(heard[0].integerValue, heard[2].integerValue) << "back and forth";

  // The program sets 2 ms over HID++ (0x8060 function 2); the firmware answers after its delay.
  std::vector<std::uint8_t> request(20, 0);
  request[0] = 0x11;
  request[1] = 0xFF;
  // The feature index comes from the firmware itself, so the request reaches 0x8060 wherever it
  // sits in the feature list; byte 4 carries the new interval, 2.
  request[2] = fw->featureIndex(0x8060);
  request[3] = 0x2A;
  request[4] = 2;
  m->open(0);
  ASSERT_EQ(m->setReport(ReportType::Output, 0x11, request.data(), request.size()), kIOReturnSuccess);
  // Cleared so only reports after the request are counted.
  heard.clear();
  loop().advance(0.1);
  times = reportTimes();
  ASSERT_GT(times.size(), 40u);
  // Only the last 40 gaps are checked because the firmware answers after a delay, so earlier
  // reports in this window can still be 8 ms apart; 40 gaps at 2 ms span 80 of the 100 ms.
  expectSpacing(times, times.size() - 40, times.size(), 0.002);
}

TEST_F(MouseMotion, TheMotionEndsWithItsWindowAStopOrADetach) {
  auto m = mouse({{"ReportInterval", std::int64_t{4}}});
  control::attach(m);
  listen();
  // A 0.02 s window at 4 ms gives reports at 4, 8, 12, 16 and 20 ms, then the motion ends.
  control::moveMouse(m, 0.02);
  loop().advance(0.5);
  EXPECT_EQ(reportTimes().size(), 5u) << "4 to 20 ms";
  EXPECT_FALSE(control::mouseMoving(m));

  // A second call while it moves sets a new end.
  heard.clear();
  control::moveMouse(m, 0.02);
  loop().advance(0.01);
  // Called at 10 ms, this moves the end to 10 + 20 = 30 ms: reports at 4 through 28 ms, 7 in all,
  // while 32 ms is past the end.
  control::moveMouse(m, 0.02);
  loop().advance(0.5);
  EXPECT_EQ(reportTimes().size(), 7u) << "4 to 28 ms";

  heard.clear();
  control::moveMouse(m, 10);
  loop().advance(0.01);
  // Stopped at 10 ms, after the reports at 4 and 8 ms, although the 10 s window has not run out.
  control::stopMouse(m);
  loop().advance(0.1);
  EXPECT_EQ(reportTimes().size(), 2u);
  EXPECT_FALSE(control::mouseMoving(m));

  heard.clear();
  control::moveMouse(m, 10);
  loop().advance(0.01);
  // Detaching ends the motion just as stopMouse does, and must also cancel the next scheduled
  // report.
  control::detach(m);
  loop().advance(0.1);
  EXPECT_EQ(reportTimes().size(), 2u);
  EXPECT_FALSE(control::mouseMoving(m));
  EXPECT_EQ(loop().pendingCount(), 0u) << "no report stays scheduled";
}

TEST_F(MouseMotion, AMouseOfTheMachineMovesForItsMotionDurationFromAttachment) {
  // Three mice, of which only Moving should report: Still has no MotionDuration, and Broken's is
  // text. Moving lists features 0 and 32864, which is 0x8060 in decimal, with interval 4, so 50 ms
  // gives reports at 4 through 48 ms.
  test::writeMachineDescription(R"(<key>HIDDevices</key><array>
      <dict><key>Product</key><string>Still</string>
        <key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer></dict>
      <dict><key>Product</key><string>Moving</string><key>MotionDuration</key><real>0.05</real>
        <key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer>
        <key>HIDPP</key><dict><key>Features</key><array><integer>0</integer><integer>32864</integer></array>
          <key>ReportInterval</key><integer>4</integer></dict></dict>
      <dict><key>Product</key><string>Broken</string><key>MotionDuration</key><string>long</string>
        <key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer></dict>
    </array>)");
  auto devices = control::attachedDevices();
  ASSERT_EQ(devices.size(), 3u);
  listen();
  loop().advance(1.0);
  auto times = reportTimes();
  EXPECT_EQ(times.size(), 12u) << "4 ms apart for 50 ms";
  expectSpacing(times, 0, times.size(), 0.004);
  EXPECT_FALSE(control::mouseMoving(devices[1]));

  // A device plugged in later moves from its attachment.
  heard.clear();
  // The window is counted from attachment, which comes after the loop has already run 1 s: 16 ms
  // at 8 ms gives reports at 8 and 16.
  auto later = mouse({{"MotionDuration", 0.016}, {"ReportInterval", std::int64_t{8}}});
  control::attach(later);
  loop().advance(1.0);
  EXPECT_EQ(reportTimes().size(), 2u);
}

}  // namespace
}  // namespace nv::platform::hid
