/*
 * Tests that HID input values pushed through the control surface reach callbacks only under the
 * right conditions. A manager hears values from devices that match its usage page and usage once
 * it is scheduled and opened, each stamped with the loop's time, and hears nothing after close. A
 * device's own callback fires only while it is open, scheduled and attached. TearDown resets the
 * control state so attached devices do not carry into the next test.
 */
#include <gtest/gtest.h>

#include "platform/hid/hid_device.h"
#include "support/temp_home.h"

namespace nv::platform::hid {
namespace {

class HidInputValues : public test::HomeTest {
 protected:
  void TearDown() override { control::reset(); }
  // Usage page 1 with usage 2 is what the managers here match; the keyboard below uses usage 6 so
  // that matching excludes it.
  DeviceRef mouse() {
    return std::make_shared<Device>(std::map<std::string, DeviceProperty>{{"DeviceUsagePage", std::int64_t{1}},
                                                                          {"DeviceUsage", std::int64_t{2}}});
  }
};

TEST_F(HidInputValues, ManagersHearTheValuesOfTheDevicesTheyMatchWhileTheyRun) {
  auto m = mouse();
  auto keyboard = std::make_shared<Device>(std::map<std::string, DeviceProperty>{
      {"DeviceUsagePage", std::int64_t{1}}, {"DeviceUsage", std::int64_t{6}}});
  control::attach(m);
  control::attach(keyboard);
  auto manager = Manager::create();
  manager->setDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
  std::vector<std::pair<DeviceRef, InputValue>> heard;
  manager->registerInputValueCallback([&](int, const DeviceRef& d, const InputValue& v) { heard.push_back({d, v}); });

  // Delivered before scheduleWithRunLoop and open, so the callback must not run.
  control::deliverInputValues(m, {{1, 0x30, 3, 0}});
  EXPECT_TRUE(heard.empty()) << "not open yet";

  manager->scheduleWithRunLoop();
  manager->open(0);
  // Moves the loop's clock before delivery, so the timestamp check compares against a time other
  // than the starting one.
  loop().advance(1.0);
  control::deliverInputValues(m, {{1, 0x30, 3, 0}, {1, 0x31, -2, 0}});
  // Of the three values delivered since open, only the mouse's two match, which is why heard must
  // hold exactly 2.
  control::deliverInputValues(keyboard, {{7, 0xE0, 1, 0}});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, m);
  EXPECT_EQ(heard[1].second.usage, 0x31u);
  EXPECT_EQ(heard[1].second.integerValue, -2);
  EXPECT_DOUBLE_EQ(heard[0].second.timestamp, loop().now()) << "stamped with the loop's time";

  manager->close(0);
  control::deliverInputValues(m, {{1, 0x30, 1, 0}});
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(HidInputValues, ADeviceHearsItsOwnValuesOnlyWhileOpenScheduledAndAttached) {
  auto m = mouse();
  control::attach(m);
  int heard = 0;
  m->registerInputValueCallback([&](int, const DeviceRef&, const InputValue&) { ++heard; });
  // Before open and schedule: not counted. The two after them count, and the one after detach does
  // not, giving 2.
  control::deliverInputValues(m, {{1, 0x30, 1, 0}});
  m->open(0);
  m->scheduleWithRunLoop();
  control::deliverInputValues(m, {{1, 0x30, 1, 0}, {1, 0x31, 1, 0}});
  control::detach(m);
  control::deliverInputValues(m, {{1, 0x30, 1, 0}});
  EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace nv::platform::hid
