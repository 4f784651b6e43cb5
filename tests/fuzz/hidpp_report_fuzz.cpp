// Feeds arbitrary input reports to the HID++ report handlers: a mouse, a keyboard and a receiver
// are known, every feature is mapped, and the reports arrive through the Bluetooth handler or the
// receiver handler. Input: byte 0 picks the handler (bit 0) and the report id and length as
// delivered (bits 1-2: as the bytes say, forced long, forced short, or raw); the rest is the report.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/receiver.h"
#include "devices/report_handling.h"
#include "platform/hid/hid_device.h"
#include "platform/runloop/manual_loop.h"
#include "settings/device_options.h"

namespace {
using namespace nv;
using namespace nv::devices;

struct World {
  platform::ScopedManualLoop loop;
  platform::hid::DeviceRef bt, receiver;
  World() {
    auto dir = std::filesystem::temp_directory_path() / ("nv-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("NIMBREVAXON_HOME", dir.c_str(), 1);
    bt = std::make_shared<platform::hid::Device>(
        std::map<std::string, platform::hid::DeviceProperty>{{"Transport", std::string("Bluetooth")}});
    receiver = std::make_shared<platform::hid::Device>(std::map<std::string, platform::hid::DeviceProperty>{
        {"Transport", std::string("USB")}, {"Manufacturer", std::string("Logitech")}});
  }
  void populate() {
    resetDeviceLayer();
    settings::FeatureMap all;
    for (int f = 0; f < kFeatureIdCount; ++f) all[f] = static_cast<std::uint8_t>(f + 1);
    settings::MouseOpt mouse(settings::DeviceName{"Mouse", "Logitech"});
    mouse.featureMap = all;
    mouse.twUsage = settings::TWUsage::Button;
    settings::MouseOpt second = mouse;
    second.twUsage = settings::TWUsage::VScroll;
    settings::setSharedMiceOpt(std::make_shared<settings::MiceOpt>());
    settings::sharedMiceOpt().m.set({mouse, second});
    settings::LogiKeyOpt keyboard(settings::DeviceName{"Keys", "Logitech"});
    keyboard.featureMap = all;
    keyboard.key[0x00E6][0] = settings::BindAction{};
    settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
    settings::sharedLogiKeysOpt().k.set({keyboard});
    sharedMiceNoUI().m.modify([&](auto& m) {
      m[0].valid = true;
      m[0].dev = bt;
      m[1].valid = true;
      m[1].dev = receiver;
      m[1].usbIndex = 1;
      m[1].featInQuest = FeatureID::ID_2201;
      m[1].featQueryTag = 0x01;
    });
    sharedMiceUI().m.modify([&](auto& m) {
      m[0].valid = m[1].valid = true;
      m[0].optIndex = 0;
      m[1].optIndex = 1;
    });
    sharedLogiKeybsNoUI().k.modify([&](auto& k) {
      k[0].valid = true;
      k[0].dev = receiver;
      k[0].usbIndex = 2;
    });
    sharedLogiKeybsUI().k.modify([&](auto& k) {
      k[0].valid = true;
      k[0].optIndex = 0;
    });
    sharedDongles().d.modify([&](auto& d) {
      d[0].valid = true;
      d[0].dev = receiver;
      d[0].dongleType = DongleType::Bolt;
      d[0].paired[0] = true;
    });
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  if (size < 1) return 0;
  world->populate();
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  std::size_t length = bytes.size();
  std::uint32_t id = bytes.empty() ? 0 : bytes[0];
  switch ((mode >> 1) & 3) {
    case 1: bytes.resize(20), length = 20, bytes[0] = 0x11, id = 0x11; break;
    case 2: bytes.resize(7), length = 7, bytes[0] = 0x10, id = 0x10; break;
    case 3: id = mode >> 3; break;
    default: break;
  }
  if (bytes.empty()) bytes.push_back(0);
  if (mode & 1)
    handleReceiverReport(world->receiver, id, bytes.data(), length);
  else
    handleDeviceReport(world->bt, id, bytes.data(), length);
  world->loop.loop().runUntilIdle();
  return 0;
}
