#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "platform/bluetooth/bluetooth.h"
#include "platform/events/event_tap.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/hidpp_simulator.h"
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
    recordEngineValues();
    devices::userNotificationHook() = [this](const std::string& title, const std::string& body,
                                             const std::string& id) { notices.push_back(title + "|" + body + "|" + id); };
  }
  void TearDown() override {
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
  void recordEngineValues() {
    auto& link = devices::engineLink();
    link.hiResFactor = [this] { return engineValues.hiResFactor; };
    link.setHiResFactor = [this](double f) { engineValues.hiResFactor = f; };
    link.setQuirkThreshold = [this](double d) { engineValues.quirkThreshold = d; };
    link.postMagnifyEnd = [this] { ++engineValues.magnifyEnds; };
  }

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

  std::vector<std::string> notices;
};

// A long report from bytes (the rest zero).
inline std::array<std::uint8_t, 20> report(std::initializer_list<int> bytes) {
  std::array<std::uint8_t, 20> r{};
  std::size_t i = 0;
  for (int b : bytes) r[i++] = static_cast<std::uint8_t>(b);
  return r;
}

}  // namespace nv::test
