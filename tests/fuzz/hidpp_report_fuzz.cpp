// Feeds arbitrary input reports to the HID++ report handlers of a device layer that knows a mouse
// on Bluetooth, a keyboard on a cable and a Bolt receiver with a mouse and a keyboard behind it,
// all attached with simulated firmware and every feature mapped, so the requests the handlers
// send get real answers. The world is built once; each input starts from the same tables (only
// what the previous input changed is put back) and leaves nothing scheduled.
//
// Input: byte 0 is the mode, the rest the report.
//   bit 0     the receiver's handler (else the device handler)
//   bits 1-2  report id and length as delivered: as the bytes say, forced long, forced short, or
//             raw (the id then disagrees with byte 0)
//   bit 3     the report arrives while a request waits on the same device: the request carries
//             the report's bytes 1-3 (or, for an error form, its bytes 3-4 as bytes 2-3)
//   bits 4-5  for the device handler: the Bluetooth mouse, the cable keyboard, or a device the
//             tables do not know
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/receiver.h"
#include "devices/report_handling.h"
#include "platform/events/event_tap.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/runloop/manual_loop.h"
#include "settings/device_options.h"

namespace {
using namespace nv;
using namespace nv::devices;
namespace hid = platform::hid;
using Bytes = std::vector<std::uint8_t>;

// A published store put back to its first value when an input changed it.
class Restorer {
 public:
  template <class Store>
  void track(Store& store) {
    auto dirty = std::make_shared<bool>(false);
    store.observe([dirty] { *dirty = true; });
    restores_.push_back([&store, dirty, saved = store.get()] {
      if (!*dirty) return;
      store.set(saved);
      *dirty = false;
    });
  }
  void restore() {
    for (auto& r : restores_) r();
  }

 private:
  std::vector<std::function<void()>> restores_;
};

hid::HidppDeviceState firmwareState(bool keyboard) {
  hid::HidppDeviceState s;
  // Index k + 1 holds feature k, as the saved feature maps below say.
  s.features.push_back(0x0000);
  for (int f = 0; f < kFeatureIdCount; ++f) s.features.push_back(featureNumber(static_cast<FeatureID>(f)));
  s.controls = {{0x0052, 0x3A, 0x31}, {0x0053, 0x3C, 0x31}, {0x00C3, 0xA9, 0x31}, {0x00E6, 0, 0x30}};
  s.dpiList = {400, 800, 1600};
  if (keyboard) s.platforms = {{0, 0, 0x01}, {1, 1, 0x20}};
  s.answerDelay = 0.002;
  return s;
}

struct Firmware {
  std::shared_ptr<hid::HidppDevice> fw;
  hid::HidppDeviceState saved;
  void restore() {
    if (fw->state().requestsSeen != 0) fw->state() = saved;
  }
};

struct World {
  platform::ScopedManualLoop loop;
  hid::DeviceRef bt, cable, receiver, stranger;
  std::shared_ptr<hid::Receiver> receiverFirmware;
  std::map<std::uint8_t, hid::PairedDevice> pairedSaved;
  std::vector<Firmware> firmware;
  std::uint8_t buffer[20]{};
  Restorer stores;

  World() {
    auto dir = std::filesystem::temp_directory_path() / ("nv-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("NIMBREVAXON_HOME", dir.c_str(), 1);

    auto mouseFw = std::make_shared<hid::HidppDevice>(firmwareState(false));
    auto keyboardFw = std::make_shared<hid::HidppDevice>(firmwareState(true));
    auto pairedMouse = std::make_shared<hid::HidppDevice>(firmwareState(false));
    auto pairedKeyboard = std::make_shared<hid::HidppDevice>(firmwareState(true));
    for (auto& f : {mouseFw, keyboardFw, pairedMouse, pairedKeyboard}) firmware.push_back({f, f->state()});
    receiverFirmware = std::make_shared<hid::Receiver>(hid::ReceiverKind::Bolt);
    receiverFirmware->answerDelay = 0.002;
    receiverFirmware->paired()[1] = {2, "Mouse", 0x4082, true, pairedMouse};
    receiverFirmware->paired()[2] = {1, "Keys", 0x4075, true, pairedKeyboard};
    receiverFirmware->notificationFlags() = {0, 0x09, 0};
    pairedSaved = receiverFirmware->paired();

    auto device = [](const char* transport, std::shared_ptr<hid::Firmware> fw) {
      return std::make_shared<hid::Device>(
          std::map<std::string, hid::DeviceProperty>{{"Transport", std::string(transport)},
                                                     {"Manufacturer", std::string("Logitech")}},
          std::move(fw));
    };
    bt = device("Bluetooth", mouseFw);
    cable = device("USB", keyboardFw);
    receiver = device("USB", receiverFirmware);
    stranger = device("Bluetooth", nullptr);
    hid::InputReportCallback toDevice = [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t id, std::uint8_t* r, std::size_t n) {
      handleDeviceReport(s, id, r, n);
    };
    hid::InputReportCallback toReceiver = [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t id, std::uint8_t* r,
                         std::size_t n) { handleReceiverReport(s, id, r, n); };
    for (auto& d : {bt, cable, receiver, stranger}) {
      hid::control::attach(d);
      d->registerInputReportCallback(buffer, sizeof buffer, d == receiver ? toReceiver : toDevice);
      d->scheduleWithRunLoop();
      d->open(0);
    }
    populate();
    stores.track(sharedMiceNoUI().m);
    stores.track(sharedMiceUI().m);
    stores.track(sharedLogiKeybsNoUI().k);
    stores.track(sharedLogiKeybsUI().k);
    stores.track(sharedDongles().d);
    stores.track(settings::sharedMiceOpt().m);
    stores.track(settings::sharedLogiKeysOpt().k);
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
    settings::sharedMiceOpt().m.set({mouse, second});
    settings::LogiKeyOpt keyboard(settings::DeviceName{"Keys", "Logitech"});
    keyboard.featureMap = all;
    keyboard.key[0x00E6][0] = settings::BindAction{};
    settings::LogiKeyOpt wired = keyboard;
    wired.name = settings::DeviceName{"Wired Keys", "Logitech"};
    settings::sharedLogiKeysOpt().k.set({keyboard, wired});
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
      k[1].valid = true;
      k[1].dev = cable;
    });
    sharedLogiKeybsUI().k.modify([&](auto& k) {
      k[0].valid = k[1].valid = true;
      k[0].optIndex = 0;
      k[1].optIndex = 1;
    });
    sharedDongles().d.modify([&](auto& d) {
      d[0].valid = true;
      d[0].dev = receiver;
      d[0].dongleType = DongleType::Bolt;
      d[0].paired[0] = d[0].paired[1] = true;
      d[0].connected[0] = d[0].connected[1] = true;
      d[0].pairName[0] = "Mouse";
      d[0].pairName[1] = "Keys";
    });
  }

  // Back to the state every input starts from.
  void restore() {
    auto& l = loop.loop();
    l.discardPending();
    stores.restore();
    if (initQueueRunning() || initStepInFlight()) forgetInitQueue();
    resetReceivers();
    resetDivertedControls();
    for (auto& f : firmware) f.restore();
    for (auto& d : {bt, cable, receiver, stranger}) {
      if (d->sentReports().empty()) continue;
      d->clearSentReports();
      if (d == receiver) receiverFirmware->paired() = pairedSaved;
    }
    platform::events::control::takeSessionEvents();
  }
};

void deliver(World& w, const hid::DeviceRef& to, std::uint32_t id, const Bytes& bytes, std::size_t length) {
  if (to == w.receiver)
    handleReceiverReport(to, id, bytes.data(), length);
  else
    handleDeviceReport(to, id, bytes.data(), length);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  if (size < 1) return 0;
  auto& w = *world;
  const std::uint8_t mode = data[0];
  Bytes bytes(data + 1, data + size);
  std::size_t length = bytes.size();
  std::uint32_t id = bytes.empty() ? 0 : bytes[0];
  switch ((mode >> 1) & 3) {
    case 1: bytes.resize(20), length = 20, bytes[0] = 0x11, id = 0x11; break;
    case 2: bytes.resize(7), length = 7, bytes[0] = 0x10, id = 0x10; break;
    case 3: id = bytes.empty() ? 0x10 : bytes[0] ^ 0x01; break;
    default: break;
  }
  if (bytes.empty()) bytes.push_back(0);
  hid::DeviceRef to = w.receiver;
  if (!(mode & 1)) {
    const int pick = (mode >> 4) & 3;
    to = pick == 1 ? w.cable : pick == 3 ? w.stranger : w.bt;
  }

  if ((mode & 0x08) && bytes.size() >= 5) {
    // A request waits on the device; the report comes first, the firmware's own answer after.
    const bool errorForm = bytes[2] == 0xFF || bytes[2] == 0x8F;
    Bytes request(length == 7 ? 7 : 20, 0);
    request[0] = length == 7 ? 0x10 : 0x11;
    request[1] = bytes[1];
    request[2] = errorForm ? bytes[3] : bytes[2];
    request[3] = errorForm ? bytes[4] : bytes[3];
    platform::mainLoop().postAfter(0.001, [&w, to, id, bytes, length] { deliver(w, to, id, bytes, length); });
    sendAndWait(to == w.receiver || to == w.cable ? AckSet::usbAck : AckSet::btAck, to, request);
  } else {
    deliver(w, to, id, bytes, length);
  }
  w.loop.loop().runUntilIdle();
  // Work the handlers handed to the global queue (haptic feedback, key diversion) runs now.
  w.loop.queue().drain();
  w.restore();
  return 0;
}
