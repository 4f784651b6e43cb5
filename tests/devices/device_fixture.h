#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "platform/bluetooth/bluetooth.h"
#include "platform/events/event_tap.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/notifications/user_notifications.h"
#include "settings/device_options.h"
#include "support/temp_home.h"

namespace nv::test {

namespace hid = platform::hid;

// A platform home, the manual loop and queue, fresh device tables and fresh settings stores.
class DeviceTest : public HomeTest {
 protected:
  void SetUp() override {
    devices::resetDeviceLayer();
    hid::control::reset();
    platform::bluetooth::control::reset();
    platform::events::control::reset();
    settings::setSharedMiceOpt(std::make_shared<settings::MiceOpt>());
    settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
    devices::installProgram(&program);
    // Low-battery notices go to the platform's notification centre, allowed and shown here.
    namespace un = platform::notifications;
    un::requestAuthorization(un::kAuthorizationAlert, {});
    un::setPresenter([this](const un::Notification& n) { delivered.push_back(n.title + "|" + n.body + "|" + n.identifier); });
  }
  void TearDown() override {
    platform::notifications::setPresenter({});
    devices::resetDeviceLayer();
    hid::control::reset();
  }

  // What the device layer set in the engine (the program connects the real engine).
  struct EngineValues {
    double hiResFactor = 1.0;
    double quirkThreshold = 40.0;
    int magnifyEnds = 0;
  };
  EngineValues engineValues;
  // The program above the device layer as these tests stand in for it: the engine's values kept
  // in engineValues, the rest doing what the test set in `on`, else nothing.
  class FakeProgram final : public devices::Program {
   public:
    explicit FakeProgram(EngineValues& values) : values_(values) {}
    struct Calls {
      std::function<void(const settings::BindAction&, std::uint64_t)> runKeyBinding;
      std::function<void(double)> postMagnifyGesture;
      std::function<bool()> keyboardTabShowing;
    } on;
    double hiResFactor() override { return values_.hiResFactor; }
    void setHiResFactor(double f) override { values_.hiResFactor = f; }
    void setQuirkThreshold(double d) override { values_.quirkThreshold = d; }
    void saveCursorPoint(platform::events::Point) override {}
    std::uint64_t curModFlags() override { return 0; }
    std::string sclKey() override { return {}; }
    void updateAppUnderCursor(platform::events::Point) override {}
    void postMagnifyGesture(double v) override {
      if (on.postMagnifyGesture) on.postMagnifyGesture(v);
    }
    void postMagnifyEnd() override { ++values_.magnifyEnds; }
    void runKeyBinding(const settings::BindAction& b, std::uint64_t flags) override {
      if (on.runKeyBinding) on.runKeyBinding(b, flags);
    }
    bool keyboardTabShowing() override { return on.keyboardTabShowing && on.keyboardTabShowing(); }

   private:
    EngineValues& values_;
  };
  FakeProgram program{engineValues};

  // The user notifications delivered so far ("title|body|identifier"), once the loop has run.
  const std::vector<std::string>& notices() {
    loop().runUntilIdle();
    return delivered;
  }
  void clearNotices() {
    loop().runUntilIdle();
    delivered.clear();
  }
  std::vector<std::string> delivered;

  // Runs the loop and the global queue for `seconds` of virtual time, in small steps.
  void pump(double seconds) {
    const double end = loop().now() + seconds;
    loop_.queue().drain();
    while (loop().now() < end) {
      loop().advance(0.01);
      loop_.queue().drain();
    }
    loop().runUntilIdle();
  }

  // A HID++ 2.0 mouse reached directly, attached to the machine.
  struct SimMouse {
    hid::DeviceRef device;
    std::shared_ptr<hid::HidppDevice> firmware;
  };
  SimMouse attachMouse(hid::HidppDeviceState state, const std::string& transport = "Bluetooth Low Energy",
                       std::int64_t productId = 0xB023, const std::string& product = "MX Master 3") {
    auto fw = std::make_shared<hid::HidppDevice>(std::move(state));
    auto dev = std::make_shared<hid::Device>(
        std::map<std::string, hid::DeviceProperty>{
            {"VendorID", std::int64_t{1133}},
            {"ProductID", productId},
            {"Transport", transport},
            {"Product", product},
            {"Manufacturer", std::string("Logitech")},
            {"DeviceUsagePairs", std::vector<hid::UsagePair>{{{"DeviceUsagePage", 1}, {"DeviceUsage", 2}},
                                                             {{"DeviceUsagePage", 0xFF43}, {"DeviceUsage", 0x202}}}}},
        fw);
    hid::control::attach(dev);
    return {dev, fw};
  }
};

// A long report from bytes (the rest zero).
inline std::array<std::uint8_t, 20> report(std::initializer_list<int> bytes) {
  std::array<std::uint8_t, 20> r{};
  std::size_t i = 0;
  for (int b : bytes) r[i++] = static_cast<std::uint8_t>(b);
  return r;
}

}  // namespace nv::test
