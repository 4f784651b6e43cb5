/*
 * Drives the device layer end to end against simulated HID hardware. Each test attaches simulated
 * mice, keyboards or receivers, either directly or through a machine description, then starts the
 * discovery watchers and advances the simulated main loop with pump. It then checks the shared UI,
 * no-UI, option and dongle tables and the state the simulated firmware was left in. The EndToEnd
 * fixture adds a firmware-state accessor and an init-queue idle check, which most tests assert
 * before they read results. Later sections run pairing for each receiver kind through
 * function-pointer hooks, and cover keyboard set-up, key diversion, refusals, vetting rules and
 * the exact bytes sent to receivers.
 */
#include <gtest/gtest.h>

#include "devices/bluetooth_manager.h"
#include "devices/discovery.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/keyboard_setup.h"
#include "devices/keyboards.h"
#include "devices/receiver.h"
#include "device_fixture.h"
#include "platform/hid/event_system.h"
#include "platform/machine_file.h"

namespace nv::test {
namespace {

using namespace nv::devices;
namespace ev = platform::events;

// The features of a full-featured mouse, in its own index order.
hid::HidppDeviceState fullMouse() {
  // A feature's position in this list is the index the firmware reports for it. So 0x1004 sits at
  // index 3 and 0x8100 at index 10, and the learnt feature maps below are compared against these
  // positions.
  hid::HidppDeviceState s;
  s.features = {0x0000, 0x0001, 0x0003, 0x1004, 0x1B04, 0x2110, 0x2121, 0x2150, 0x2201, 0x8060, 0x8100};
  // Each control starts with its id. 0x0053 and 0x0056 differ only in their last value (0x00
  // against 0x08), and that value is what separates their outcomes in the quirk checks of the
  // first test.
  s.controls = {{0x0050, 0x38, 0x01}, {0x0052, 0x3A, 0x31}, {0x0053, 0x3C, 0x31, 0, 0, 0, 0x00},
                {0x0056, 0x3E, 0x31, 0, 0, 0, 0x08}, {0x00C3, 0xA9, 0x31}, {0x00C4, 0xAD, 0x31}};
  // The firmware starts at 1000, which is dpiList[2]. A saved dpiIndex of 3 (1600) therefore
  // differs and must be written.
  s.dpiList = {400, 800, 1000, 1600, 3200};
  s.dpi = 1000;
  // Intervals are in milliseconds, and 8 is the current one. The UI shows them as rates of
  // 1000/interval in ascending order: 1000/8=125, then 250, 500 and 1000.
  s.reportIntervals = {1, 2, 4, 8};
  s.reportInterval = 8;
  s.ratchetMode = 2;
  s.disengage = 10;
  s.wheelMode = 0;
  // Tests that finish set-up expect this 70 back as ui.battery. Tests where the level is never
  // learnt expect -1 instead.
  s.batteryLevel = 70;
  return s;
}

// Builds saved options keyed by product name and maker. A test that stores them before discovery
// expects the found mouse to match them at opt index 0, and to receive each value that differs
// from its firmware.
settings::MouseOpt savedMouse(const std::string& product) {
  settings::MouseOpt o(settings::DeviceName{product, "Logitech"});
  o.dpiEn = true;
  o.dpiIndex = 3;  // 1600
  o.ratchetMode = false;
  o.disengagePoint = 10;
  o.hiResWheel = true;
  o.rpRate = 0;  // 1 ms
  // The user's false for 0x00C4 is kept even though that control is divertable, so it stays with
  // the firmware.
  o.quirks = {{0x00C4, false}};
  return o;
}

class EndToEnd : public DeviceTest {
 protected:
  // Gives access to the simulated firmware's mutable state. Tests use it both to read what set-up
  // wrote and to alter the device mid-test.
  hid::HidppDeviceState& state(const SimMouse& m) { return m.firmware->state(); }
  // Idle needs all three conditions: no init-queue slot waiting, the queue not running and no step
  // in flight. Only then are the tables read as final.
  bool queueIdle() {
    for (auto& s : initQueueSlots())
      if (s.waiting) return false;
    return !initQueueRunning() && !initStepInFlight();
  }
};

TEST_F(EndToEnd, BluetoothMouseIsFoundInitialisedAndDrivesEvents) {
  // The saved entry exists before discovery, so the found mouse is matched to it by product name
  // instead of getting a new entry.
  settings::sharedMiceOpt().m.set({savedMouse("MX Master 3")});
  auto mouse = attachMouse(fullMouse());
  startDeviceDiscovery();
  // Three simulated seconds give a single Bluetooth mouse's set-up time to finish.
  pump(3.0);
  ASSERT_TRUE(queueIdle());
  const auto& ui = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(ui.valid);
  EXPECT_EQ(ui.optIndex, 0);
  EXPECT_EQ(ui.name.product, "MX Master 3");
  // Worked example: 0x1004 was listed at position 3, so it maps to 3. The features at positions 0
  // to 2 (0x0000, 0x0001, 0x0003) get no entry.
  const auto& opt = settings::sharedMiceOpt().m.get()[0];
  // Feature indexes learnt and saved; the features it lacks are absent.
  EXPECT_EQ(opt.featureMap,
            (settings::FeatureMap{{raw(FeatureID::ID_1004), 3}, {raw(FeatureID::ID_1B04), 4}, {raw(FeatureID::ID_2110), 5},
                                  {raw(FeatureID::ID_2121), 6}, {raw(FeatureID::ID_2150), 7}, {raw(FeatureID::ID_2201), 8},
                                  {raw(FeatureID::ID_8060), 9}, {raw(FeatureID::ID_8100), 10}}));
  // Quirks: buttons above 4 are divertable (the user's choice kept), 4 with flag 0x08 too.
  EXPECT_EQ(opt.quirks, (std::map<std::uint16_t, bool>{{0x0056, true}, {0x00C3, true}, {0x00C4, false}}));
  // The UI copy of the quirks must equal the saved copy, so the window shows what is stored.
  EXPECT_EQ(ui.quirks, opt.quirks);
  // The saved settings were sent where the mouse differed.
  EXPECT_EQ(state(mouse).dpi, 1600);
  // The saved ratchetMode false becomes firmware mode 1, changed from the starting value of 2.
  EXPECT_EQ(state(mouse).ratchetMode, 1);
  // The saved hiResWheel true sets bit 0x02 of the wheel mode, which started at 0.
  EXPECT_EQ(state(mouse).wheelMode & 0x02, 0x02);
  // The saved rpRate 0 picks the 1 ms interval, replacing 8.
  EXPECT_EQ(state(mouse).reportInterval, 1);
  EXPECT_TRUE(state(mouse).thumbWheelDiverted);
  EXPECT_EQ(state(mouse).onboardMode, 2);
  EXPECT_EQ(ui.battery, 70);
  EXPECT_TRUE(ui.smartShiftSupported && ui.hasHiresWheel && ui.hasThumbWheel && ui.OnboardProfileValid);
  EXPECT_EQ(ui.dpiList, (std::vector<int>{400, 800, 1000, 1600, 3200}));
  EXPECT_EQ(ui.dpiIndex, 3);
  // rpRateIdx 3 points at 1000 in the rate list, which is the 1 ms interval just written.
  EXPECT_EQ(ui.rpRateList, (std::vector<int>{125, 250, 500, 1000}));
  EXPECT_EQ(ui.rpRateIdx, 3);
  EXPECT_EQ(engineValues.hiResFactor, 8.0);
  // Only the two controls whose quirk is true end up diverted. 0x00C4, with its saved false, and
  // the non-divertable 0x0050, 0x0052 and 0x0053 stay undiverted.
  for (auto& c : state(mouse).controls) EXPECT_EQ(c.diverted, c.cid == 0x0056 || c.cid == 0x00C3) << c.cid;

  // Diverted buttons and the thumb wheel reach the session.
  ev::control::takeSessionEvents();
  // 0x00C3 is held together with 0x0050 and then both are released. Only the diverted 0x00C3
  // produces events; 0x0050 is not diverted and adds none.
  mouse.firmware->holdControls(mouse.device, 0xFF, {0x00C3, 0x0050});
  mouse.firmware->holdControls(mouse.device, 0xFF, {});
  mouse.firmware->rotateThumbWheel(mouse.device, 0xFF, 2, 2, true);
  pump(0.1);
  auto e = ev::control::takeSessionEvents();
  // The three events are the two for button 5, then the thumb-wheel event whose axis-2 delta is
  // 200.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type(), 25u);
  EXPECT_EQ(e[0].integerValueField(ev::field::kButtonNumber), 5);
  EXPECT_EQ(e[1].type(), 26u);
  EXPECT_EQ(e[2].type(), 22u);
  EXPECT_EQ(e[2].integerValueField(ev::field::kScrollPointDeltaAxis2), 200);

  // The ratchet switch under the wheel is saved.
  mouse.firmware->switchRatchet(mouse.device, 0xFF, 1);
  // The firmware's switch notification must flip the saved ratchetMode, which savedMouse stored as
  // false, to true.
  pump(0.1);
  EXPECT_TRUE(settings::sharedMiceOpt().m.get()[0].ratchetMode);

  // Unplugged while a button is held: the slot is freed and the button released.
  mouse.firmware->holdControls(mouse.device, 0xFF, {0x0056});
  // This lets the press of 0x0056 reach the session, so that the detach has a held button to
  // release.
  pump(0.1);
  // Discards that press, so only events caused by the detach are counted next.
  ev::control::takeSessionEvents();
  hid::control::detach(mouse.device);
  pump(0.1);
  EXPECT_FALSE(sharedMiceUI().m.get()[0].valid);
  // Exactly one event: the release of button 4, which is the 0x0056 button still held when the
  // device went away.
  e = ev::control::takeSessionEvents();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].type(), 26u);
  EXPECT_EQ(e[0].integerValueField(ev::field::kButtonNumber), 4);
  EXPECT_EQ(mouse.device->lastCloseOptions(), 1u);
  // The hi-res factor of 8 set during set-up returns to 1.0 once the mouse is gone.
  EXPECT_EQ(engineValues.hiResFactor, 1.0);
}

// The action ring's force threshold and haptic strength show their saved values once the mouse
// is set up again (after a restart): a mouse on Bluetooth never answers them back.
TEST_F(EndToEnd, SavedPressureAndHapticStrengthShowAfterARestart) {
  // Adding 0x19B0 and 0x19C0, at positions 11 and 12, is what makes hasPressure and hasHaptic true
  // below.
  auto withRing = fullMouse();
  withRing.features.push_back(0x19B0);
  withRing.features.push_back(0x19C0);
  auto saved = savedMouse("MX Master 3");
  saved.pressure = 5326;
  saved.haptic = {10, 0, 0, 0};
  settings::sharedMiceOpt().m.set({saved});
  auto mouse = attachMouse(withRing);
  startDeviceDiscovery();
  pump(3.0);
  ASSERT_TRUE(queueIdle());
  const auto& ui = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(ui.valid && ui.hasPressure && ui.hasHaptic);
  // The UI shows the saved 5326 even though the firmware never reports it back.
  EXPECT_EQ(ui.pressure, 5326);
  ASSERT_FALSE(ui.haptic.empty());
  EXPECT_EQ(ui.haptic[0], 10);
  EXPECT_EQ(settings::sharedMiceOpt().m.get()[0].pressure, 5326) << "nothing saved is lost";
  EXPECT_EQ(settings::sharedMiceOpt().m.get()[0].haptic[0], 10);
}

TEST_F(EndToEnd, ReceiverAndItsMouseFromTheMachineDescription) {
  // The first entry is the receiver's vendor interface (page 65280 = 0xFF00, usage 1), with one
  // mouse paired in slot 2. The second entry is the same receiver's mouse interface (page 1, usage
  // 2). Product 50475 is 0xC52B, a receiver in the vetting table below.
  writeMachineDescription(R"(
    <key>HIDDevices</key><array>
      <dict>
        <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
        <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
        <key>Manufacturer</key><string>Logitech</string>
        <key>PrimaryUsagePage</key><integer>65280</integer><key>PrimaryUsage</key><integer>1</integer>
        <key>Receiver</key><dict>
          <key>Kind</key><string>Unifying</string>
          <key>Paired</key><array>
            <dict><key>Slot</key><integer>2</integer><key>Kind</key><integer>2</integer>
              <key>Name</key><string>M720 Triathlon</string>
              <key>Features</key><array><integer>0</integer><integer>1</integer><integer>4096</integer>
                <integer>8705</integer><integer>6915</integer></array>
              <key>DPIList</key><array><integer>800</integer><integer>1600</integer></array>
              <key>DPI</key><integer>800</integer><key>BatteryLevel</key><integer>50</integer></dict>
          </array></dict>
      </dict>
      <dict>
        <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
        <key>Transport</key><string>USB</string>
        <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>2</integer>
      </dict>
    </array>)");
  // Every machine-description test writes the description first, then resets the simulated HID
  // layer, then starts discovery.
  hid::control::reset();
  startDeviceDiscovery();
  pump(3.0);
  ASSERT_TRUE(queueIdle());
  const auto& d = sharedDongles().d.get()[0];
  ASSERT_TRUE(d.valid);
  EXPECT_FALSE(sharedDongles().d.get()[1].valid);  // the receiver's mouse interface is not a receiver
  EXPECT_EQ(d.dongleType, DongleType::Unifying);
  EXPECT_EQ(d.pairedCount, 1);
  // Receiver slot 2 lands at table index 1, because the dongle arrays count from 0. usbIndex below
  // keeps the receiver's own number, 2.
  EXPECT_TRUE(d.paired[1] && d.connected[1]);
  EXPECT_EQ(d.pairName[1], "M720 Triathlon");
  const auto& ui = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(ui.valid);
  EXPECT_EQ(ui.name, (settings::DeviceName{"M720 Triathlon", "Logitech"}));
  EXPECT_EQ(sharedMiceNoUI().m.get()[0].usbIndex, 2);
  ASSERT_EQ(settings::sharedMiceOpt().m.get().size(), 1u);
  // 4096 (0x1000) at position 2 and 8705 (0x2201) at position 3 are stored. The listed 6915 at
  // position 4 gets no entry.
  EXPECT_EQ(settings::sharedMiceOpt().m.get()[0].featureMap,
            (settings::FeatureMap{{raw(FeatureID::ID_1000), 2}, {raw(FeatureID::ID_2201), 3}}));
  EXPECT_EQ(ui.battery, 50);
  EXPECT_EQ(ui.dpiList, (std::vector<int>{800, 1600}));
  // The firmware's DPI of 800 is dpiList[0]. This test stores no options that would change it.
  EXPECT_EQ(ui.dpiIndex, 0);
  // The receiver was told to report connections.
  auto rx = std::dynamic_pointer_cast<hid::Receiver>(d.dev->firmware());
  ASSERT_TRUE(rx);
  EXPECT_EQ(rx->notificationFlags()[1], 0x09);

  // The link drops and returns: the mouse leaves the tables and comes back initialised.
  rx->setLink(d.dev, 2, false);
  // Dropping the link must free the mouse's UI slot and clear connected[1] right away.
  pump(0.1);
  EXPECT_FALSE(sharedMiceUI().m.get()[0].valid);
  EXPECT_FALSE(sharedDongles().d.get()[0].connected[1]);
  rx->setLink(d.dev, 2, true);
  // The restored link queues the mouse again; two seconds let its set-up finish before the idle
  // check.
  pump(2.0);
  EXPECT_TRUE(sharedMiceUI().m.get()[0].valid);
  EXPECT_EQ(sharedMiceUI().m.get()[0].battery, 50);
  EXPECT_TRUE(queueIdle());

  // Unplugging the receiver clears it and the mouse behind it.
  hid::control::detach(d.dev);
  // Detaching the receiver invalidates both its own dongle slot and the mouse reached through it.
  pump(0.1);
  EXPECT_FALSE(sharedDongles().d.get()[0].valid);
  EXPECT_FALSE(sharedMiceUI().m.get()[0].valid);
}

TEST_F(EndToEnd, SilentMouseIsTriedFiveTimesThenDropped) {
  auto s = fullMouse();
  // With silent set, the mouse answers nothing, so each attempt stops at its first root query.
  s.silent = true;
  auto mouse = attachMouse(s);
  startDeviceDiscovery();
  // Thirty simulated seconds cover all five attempts and the waits that time them out.
  pump(30.0);
  EXPECT_TRUE(queueIdle());
  EXPECT_EQ(initQueueSlots()[0].retryCount, 5);
  EXPECT_EQ(state(mouse).requestsSeen, 5);  // the first root query of each attempt
  // Once dropped from the queue the slot stays valid, and battery -1 marks a level that was never
  // learnt.
  EXPECT_TRUE(sharedMiceUI().m.get()[0].valid);
  EXPECT_EQ(sharedMiceUI().m.get()[0].battery, -1);
  // Every request that got no answer was removed; none is left pending.
  EXPECT_EQ(pendingRequestCount(), 0u);
}

TEST_F(EndToEnd, AMouseThatRefusesEverythingIsSetUpOnceWithNothingLearnt) {
  auto s = fullMouse();
  // With errorCode set, every request gets an error answer. Each error ends its wait at once
  // instead of timing out, so no retry happens.
  s.errorCode = hid::hidpp_error::kInvalidFunction;
  auto mouse = attachMouse(s);
  startDeviceDiscovery();
  pump(5.0);
  EXPECT_TRUE(queueIdle());
  // Every refusal ended its wait; the step went on to its end.
  EXPECT_EQ(initQueueSlots()[0].retryCount, 0);
  // An error answer never counts as a feature index, nor as a battery level.
  EXPECT_TRUE(settings::sharedMiceOpt().m.get()[0].featureMap.empty());
  EXPECT_EQ(sharedMiceUI().m.get()[0].battery, -1);
}

TEST_F(EndToEnd, MouseUnpluggedDuringInitialisationLeavesNoStuckSlot) {
  auto s = fullMouse();
  // unplugAtRequest 6 detaches this mouse at its sixth request, in the middle of set-up. A second
  // Bluetooth mouse, product 0xB034, is attached beside it.
  s.unplugAtRequest = 6;
  auto mouse = attachMouse(s);
  auto other = attachMouse(fullMouse(), "Bluetooth", 0xB034, "MX Anywhere 3");
  startDeviceDiscovery();
  pump(8.0);
  EXPECT_TRUE(queueIdle());
  EXPECT_FALSE(mouse.device->attached());
  // The unplugged mouse's slot 0 is empty again, and slot 1 holds the second mouse.
  EXPECT_FALSE(sharedMiceUI().m.get()[0].valid);
  EXPECT_TRUE(sharedMiceUI().m.get()[1].valid);
  // The second mouse was still fully set up; nothing changed its firmware dpi from 1000.
  EXPECT_EQ(state(other).dpi, 1000);
  EXPECT_EQ(sharedMiceUI().m.get()[1].battery, 70);
  EXPECT_EQ(pendingRequestCount(), 0u);
}

TEST_F(EndToEnd, ResetWhileAStepRunsStartsOverWithoutTwoSteps) {
  auto s = fullMouse();
  // The 0.5 s answer delay stretches each request.
  s.answerDelay = 0.5;  // a slow mouse: the reset lands in the middle of a step
  auto mouse = attachMouse(s);
  startDeviceDiscovery();
  // Posting the reset at 1.0 s lands it while a delayed answer is still outstanding.
  platform::mainLoop().postAfter(1.0, [] { clearDeviceTables(); });
  pump(30.0);
  EXPECT_TRUE(queueIdle());
  EXPECT_TRUE(sharedMiceUI().m.get()[0].valid);
  EXPECT_EQ(sharedMiceUI().m.get()[0].battery, 70);
  // One valid slot, one saved entry and opt index 0 show the mouse was set up once after the reset
  // and not added twice.
  EXPECT_EQ(sharedMiceUI().m.get()[0].optIndex, 0);
  EXPECT_EQ(settings::sharedMiceOpt().m.get().size(), 1u);
}

TEST_F(EndToEnd, SleepAndWakeResetAndReinitialise) {
  auto mouse = attachMouse(fullMouse());
  auto& bt = sharedBluetoothManager();
  startDeviceDiscovery();
  pump(3.0);
  ASSERT_TRUE(sharedMiceUI().m.get()[0].valid);
  // Bluetooth must be powered on after the first discovery, as the wake path below relies on.
  EXPECT_EQ(bt.state, platform::bluetooth::kStatePoweredOn);
  // Sleep: discovery stops. Wake with Bluetooth off and a direct mouse known: wait for power-on.
  stopDeviceDiscovery();
  // Clearing deviceInited and waked puts the manager back in its pre-wake state before power goes
  // off.
  bt.deviceInited = false;
  bt.waked = false;
  platform::bluetooth::control::setPoweredOn(false);
  pump(0.1);
  // The manager is marked woken while power is off. The reset then waits for power-on, with
  // directDeviceConnected true for the known mouse.
  bt.waked = true;
  EXPECT_TRUE(directDeviceConnected());
  // Zeroing the request count and faking battery 5 let the checks below show the mouse was queried
  // again and its battery read back as 70.
  state(mouse).requestsSeen = 0;
  sharedMiceUI().m.modify([](auto& m) { m[0].battery = 5; });
  platform::bluetooth::control::setPoweredOn(true);
  pump(3.0);
  EXPECT_TRUE(bt.deviceInited);
  EXPECT_TRUE(deviceDiscoveryRunning());
  // More than 16 requests reaching the mouse show its set-up ran again after power-on.
  EXPECT_GT(state(mouse).requestsSeen, 16);
  EXPECT_EQ(sharedMiceUI().m.get()[0].battery, 70);
  // A second power-on without a sleep resets nothing.
  state(mouse).requestsSeen = 0;
  platform::bluetooth::control::setPoweredOn(false);
  platform::bluetooth::control::setPoweredOn(true);
  pump(1.0);
  EXPECT_EQ(state(mouse).requestsSeen, 0);
}

TEST_F(EndToEnd, RestartingDiscoveryDoesNotQueueAKnownMouseTwice) {
  auto mouse = attachMouse(fullMouse());
  startDeviceDiscovery();
  pump(3.0);
  state(mouse).requestsSeen = 0;
  // A second start while the mouse is known must neither query it again nor fill slot 1.
  startDeviceDiscovery();
  pump(2.0);
  EXPECT_EQ(state(mouse).requestsSeen, 0);
  EXPECT_FALSE(sharedMiceUI().m.get()[1].valid);
  stopDeviceDiscovery();
  // Stopping discovery leaves no HID manager active after the two starts.
  EXPECT_EQ(hid::control::activeManagerCount(), 0u);
}

TEST_F(EndToEnd, Vetting) {
  using V = Vetting;
  // Wraps page/usage pairs in the DeviceUsagePage/DeviceUsage dictionaries a device reports.
  auto pairs = [](std::vector<std::pair<int, int>> list) {
    std::vector<hid::UsagePair> out;
    for (auto [p, u] : list) out.push_back({{"DeviceUsagePage", p}, {"DeviceUsage", u}});
    return out;
  };
  // A nullopt field is left out of the property map entirely. Vetting therefore also runs with no
  // primary usage or no usage-pair list present.
  struct Case {
    std::string transport;
    std::int64_t vendor, product;
    std::optional<std::int64_t> page, usage;
    std::optional<std::vector<hid::UsagePair>> usagePairs;
    V want;
  } cases[] = {
      {"USB", 1133, 0xC52B, 0xFF00, 1, std::nullopt, V::Receiver},
      {"USB", 1133, 0xC52B, 1, 2, std::nullopt, V::Ignored},
      {"USB", 1133, 0xC52B, 0xFF00, 2, std::nullopt, V::Ignored},
      {"USB", 1133, 0xC548, 0xFF00, 1, std::nullopt, V::Receiver},
      {"USB", 1133, 0xC08B, std::nullopt, std::nullopt, pairs({{0xFF00, 1}}), V::UsbMouse},
      {"USB", 1133, 0xC08B, std::nullopt, std::nullopt, std::nullopt, V::Ignored},
      {"USB", 1133, 0xC336, std::nullopt, std::nullopt, pairs({{0xFF00, 1}, {1, 2}}), V::Ignored},
      {"USB", 1133, 0x1234, std::nullopt, std::nullopt, pairs({{0xFF00, 1}, {1, 2}}), V::UsbMouse},
      {"Bluetooth Low Energy", 1133, 0x1234, std::nullopt, std::nullopt, pairs({{0xFF43, 1}, {1, 2}}), V::BluetoothMouse},
      {"Bluetooth", 1133, 0xB3AA, std::nullopt, std::nullopt, pairs({{0xFF43, 1}, {1, 2}}), V::Ignored},
      {"Bluetooth", 1133, 0xB023, std::nullopt, std::nullopt, pairs({{1, 2}}), V::Ignored},
      {"Bluetooth", 1133, 0xB023, std::nullopt, std::nullopt, pairs({{0xFF43, 1}}), V::BluetoothMouse},
      {"Bluetooth", 1234, 0xB023, std::nullopt, std::nullopt, pairs({{0xFF43, 1}}), V::Ignored},
      {"SPI", 1133, 0xB023, std::nullopt, std::nullopt, pairs({{0xFF43, 1}}), V::Ignored},
  };
  // Worked rows: 0xC52B with page 0xFF00 and usage 1 is a receiver, but usage 2 or page 1 is
  // ignored. 0xC08B becomes a USB mouse only when its usage pairs are given. On Bluetooth a pair
  // of 0xFF43 and usage 1 is needed, and vendor 1234 or an SPI transport is ignored for the same
  // pairs.
  for (const auto& c : cases) {
    std::map<std::string, hid::DeviceProperty> p{
        {"Transport", c.transport}, {"VendorID", c.vendor}, {"ProductID", c.product}};
    if (c.page) p["PrimaryUsagePage"] = *c.page;
    if (c.usage) p["PrimaryUsage"] = *c.usage;
    if (c.usagePairs) p["DeviceUsagePairs"] = *c.usagePairs;
    // The message names the transport and the product in hex, so a failing row can be told apart.
    EXPECT_EQ(vetDevice(std::make_shared<hid::Device>(p)), c.want) << c.transport << " " << std::hex << c.product;
  }
  // A Transport given as an integer instead of a string, with no product id, is ignored.
  EXPECT_EQ(vetDevice(std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{
                {"Transport", std::int64_t{1}}, {"VendorID", std::int64_t{1133}}})),
            V::Ignored);
}

TEST_F(EndToEnd, InitReceiverRequestBytes) {
  struct Case {
    DongleType type;
    std::array<std::uint8_t, 3> flags;
    bool recorded;
    std::vector<std::vector<std::uint8_t>> want;
  };
  using B = std::vector<std::uint8_t>;
  // First against second row: when flag byte 1 is 0x01 instead of 0x09, an extra 0x80 report is
  // sent first and every later report carries 9 in byte 5. The third row, a Bolt receiver not
  // recorded in the table, gets no 0x83 request at all.
  Case cases[] = {
      {DongleType::Lightspeed, {0, 0x09, 0}, true,
       {B{0x10, 0xFF, 0x81, 0, 0, 0, 0}, B{0x10, 0xFF, 0x80, 2, 2, 0, 0}, B{0x10, 0xFF, 0x83, 0xB5, 0x40, 0, 0},
        B{0x10, 0xFF, 0x80, 2, 2, 0, 0}}},
      {DongleType::Lightspeed, {0, 0x01, 0}, true,
       {B{0x10, 0xFF, 0x81, 0, 0, 0, 0}, B{0x10, 0xFF, 0x80, 0, 0, 9, 0}, B{0x10, 0xFF, 0x80, 2, 2, 9, 0},
        B{0x10, 0xFF, 0x83, 0xB5, 0x40, 9, 0}, B{0x10, 0xFF, 0x80, 2, 2, 9, 0}}},
      {DongleType::Bolt, {0, 0x09, 0}, false,
       {B{0x10, 0xFF, 0x81, 0, 0, 0, 0}, B{0x10, 0xFF, 0x80, 2, 2, 0, 0}, B{0x10, 0xFF, 0x80, 2, 2, 0, 0}}},
  };
  for (const auto& c : cases) {
    // Bolt rows get Bolt firmware; every other row gets Lightspeed firmware.
    auto fw = std::make_shared<hid::Receiver>(c.type == DongleType::Bolt ? hid::ReceiverKind::Bolt
                                                                         : hid::ReceiverKind::Lightspeed);
    // The firmware starts with the row's flags, which decide whether the extra 0x80 report is
    // sent.
    fw->notificationFlags() = c.flags;
    auto dev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string("USB")}}, fw);
    hid::control::attach(dev);
    std::uint8_t buf[20];
    // Input reports go to handleReceiverReport, so the answers to initReceiver's requests are
    // handled during its waits.
    dev->registerInputReportCallback(buf, 20, [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t id,
                                                 std::uint8_t* r, std::size_t n) { handleReceiverReport(s, id, r, n); });
    dev->scheduleWithRunLoop();
    dev->open(0);
    // Table slot 0 is cleared for each row. The recorded flag then decides whether this receiver
    // is entered into it, which changes the requests sent.
    resetDongleSlot(0);
    if (c.recorded)
      sharedDongles().d.modify([&](auto& d) {
        d[0].valid = true;
        d[0].dev = dev;
        d[0].dongleType = c.type;
      });
    // 0 means every step succeeded. The sent reports are then compared in full and in order.
    EXPECT_EQ(initReceiver(dev, c.type), 0);
    EXPECT_EQ(dev->sentReports(), c.want) << static_cast<int>(c.type);
  }
  // A Bolt receiver that is recorded asks for six names and announces with byte 5 = 1.
  auto fw = std::make_shared<hid::Receiver>(hid::ReceiverKind::Bolt);
  fw->notificationFlags() = {0, 0x09, 0};
  auto dev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{}, fw);
  hid::control::attach(dev);
  std::uint8_t buf[20];
  dev->registerInputReportCallback(buf, 20, [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t id,
                                               std::uint8_t* r, std::size_t n) { handleReceiverReport(s, id, r, n); });
  dev->scheduleWithRunLoop();
  dev->open(0);
  // Unlike the unrecorded Bolt row above, this receiver is entered in slot 0.
  sharedDongles().d.modify([&](auto& d) {
    d[0].valid = true;
    d[0].dev = dev;
    d[0].dongleType = DongleType::Bolt;
  });
  EXPECT_EQ(initReceiver(dev, DongleType::Bolt), 0);
  auto sent = dev->sentReports();
  // Nine reports in all, against three when the receiver is not recorded.
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[2], (std::vector<std::uint8_t>{0x10, 0xFF, 0x83, 0xB5, 0x61, 0x01, 0}));
  EXPECT_EQ(sent[8], (std::vector<std::uint8_t>{0x10, 0xFF, 0x80, 0x02, 0x02, 0x01, 0}));
  // A receiver that never answers fails the first step.
  fw->silent = true;
  // A silent receiver makes initReceiver return 1, the number of the failed step.
  EXPECT_EQ(initReceiver(dev, DongleType::Bolt), 1);
}

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

using namespace nv::devices;

// Pairing a mouse through each kind of receiver, from the window's button to the set-up mouse:
// the receiver's own exchange differs by kind (a countdown and an announced link on Unifying; a
// discovery, a pair request and the passkey shown as arrows on Bolt), the end is the same.
class Pairing;
// One row per receiver kind. beforeStart and afterwards may be null and are checked before use,
// but exchange is always called.
struct PairingCase {
  const char* name;
  hid::ReceiverKind kind;
  std::int64_t productId;
  std::optional<std::string> manufacturer;
  const char* mouse;
  std::uint16_t batteryFeature;
  int slot;  // the pairing slot the mouse lands in, from 0
  std::vector<std::uint8_t> startRequest;  // what the window's button sends
  // Puts the mouse in reach of the receiver before the button is pressed (nothing when it
  // arrives later).
  void (*beforeStart)(hid::Receiver& fw, std::shared_ptr<hid::HidppDevice> mouse);
  // The exchange after the button, until the mouse is paired.
  void (*exchange)(Pairing& t, hid::Receiver& fw, const hid::DeviceRef& dev,
                   std::shared_ptr<hid::HidppDevice> mouse);
  // After the mouse is set up (nothing more when absent).
  void (*afterwards)(Pairing& t, const hid::DeviceRef& dev);
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

// The hooks are free functions that get the fixture by reference; they advance the loop through
// the public pumpFor.
class Pairing : public EndToEnd, public ::testing::WithParamInterface<PairingCase> {
 public:
  void pumpFor(double seconds) { pump(seconds); }
  // The passkey shown, each change once, from before the button is pressed.
  std::vector<std::optional<std::string>> passkeys;
};

void unifyingCountdownThenLink(Pairing& t, hid::Receiver& fw, const hid::DeviceRef& dev,
                               std::shared_ptr<hid::HidppDevice> mouse) {
  // After 0.1 s the countdown reads 30 and after two more seconds 28, so it falls by one each
  // simulated second.
  t.pumpFor(0.1);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 30);
  t.pumpFor(2.0);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 28);
  // The mouse pairs in slot 3: its link comes up unnamed; the name is asked for, then it is set up.
  hid::PairedDevice pd;
  pd.kind = 2;
  pd.name = "M330";
  pd.firmware = std::move(mouse);
  // Receiver slot 3 corresponds to table index 2, which is the case's slot.
  fw.paired()[3] = pd;
  fw.setLink(dev, 3, true);
  t.pumpFor(2.0);
}

void unifyingUnpairs(Pairing& t, const hid::DeviceRef& dev) {
  // Dongle 0, table index 2. The report sent carries 0x03 in byte 5, the receiver's slot, one
  // above the index.
  unpairDevice(0, 2);
  EXPECT_EQ(dev->sentReports().back(), (std::vector<std::uint8_t>{0x10, 0xFF, 0x80, 0xB2, 0x03, 0x03, 0x00}));
  t.pumpFor(0.1);
  EXPECT_FALSE(sharedDongles().d.get()[0].paired[2]);
  // An emptied pair name reads "---", and the mouse's UI slot is freed with it.
  EXPECT_EQ(sharedDongles().d.get()[0].pairName[2], "---");
  EXPECT_EQ(sharedDongles().d.get()[0].pairedCount, 0);
  EXPECT_FALSE(sharedMiceUI().m.get()[0].valid);
}

void boltInRange(hid::Receiver& fw, std::shared_ptr<hid::HidppDevice> mouse) {
  hid::Receiver::InRange found;
  found.device.kind = 2;
  found.device.name = "MX Anywhere 3";
  found.device.firmware = std::move(mouse);
  found.passkey = "123511";  // bytes 7-9 read "511": ten arrows, the first a 0
  // The mouse is offered through inRange before the button is pressed, so the receiver's discovery
  // finds it.
  fw.inRange = found;
}

void boltPairRequestAndPasskey(Pairing& t, hid::Receiver&, const hid::DeviceRef& dev,
                               std::shared_ptr<hid::HidppDevice>) {
  // Keeps the last 20-byte report whose bytes 2 and 3 are 0x82 and 0xC1, then compares all of it.
  t.pumpFor(0.2);
  std::vector<std::uint8_t> pairRequest;
  for (auto& r : dev->sentReports())
    if (r.size() == 20 && r[2] == 0x82 && r[3] == 0xC1) pairRequest = r;
  EXPECT_EQ(pairRequest, (std::vector<std::uint8_t>{0x11, 0xFF, 0x82, 0xC1, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 0x2A, 10, 0,
                                                    0, 0, 0, 0, 0}));
  t.pumpFor(3.0);
  // Entries are pushed only on a change, so index 1 is the first passkey shown after the starting
  // value.
  ASSERT_GE(t.passkeys.size(), 3u);
  EXPECT_EQ(t.passkeys[1], "\u2190\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u21A9");
  // The last entry, nullopt, shows the passkey was cleared, and pairing -1 shows pairing mode
  // ended.
  EXPECT_FALSE(t.passkeys.back());
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, -1);
}

// Unifying supplies no Manufacturer property and expects the mouse at table index 2. Bolt supplies
// Logitech and expects index 0.
const PairingCase kPairingCases[] = {
    {"Unifying", hid::ReceiverKind::Unifying, 0xC52B, std::nullopt, "M330", 0x1000, 2,
     {0x10, 0xFF, 0x80, 0xB2, 0x01, 0x00, 0x20}, nullptr, unifyingCountdownThenLink, unifyingUnpairs},
    {"Bolt", hid::ReceiverKind::Bolt, 0xC548, std::string("Logitech"), "MX Anywhere 3", 0x1004, 0,
     {0x10, 0xFF, 0x80, 0xC0, 0x00, 0x01, 0x00}, boltInRange, boltPairRequestAndPasskey, nullptr},
};

TEST_P(Pairing, FromTheWindowToASetUpMouse) {
  const auto& c = GetParam();
  auto fw = std::make_shared<hid::Receiver>(c.kind);
  fw->notificationFlags() = {0, 0x09, 0};
  std::map<std::string, hid::DeviceProperty> props{{"VendorID", std::int64_t{1133}},
                                                   {"ProductID", c.productId},
                                                   {"Transport", std::string("USB")},
                                                   {"PrimaryUsagePage", std::int64_t{0xFF00}},
                                                   {"PrimaryUsage", std::int64_t{1}}};
  if (c.manufacturer) props["Manufacturer"] = *c.manufacturer;
  auto dev = std::make_shared<hid::Device>(props, fw);
  hid::control::attach(dev);
  startDeviceDiscovery();
  pump(1.0);
  ASSERT_TRUE(sharedDongles().d.get()[0].valid);
  ASSERT_EQ(sharedDongles().d.get()[0].dongleType, c.kind == hid::ReceiverKind::Bolt ? DongleType::Bolt
                                                                                     : DongleType::Unifying);
  EXPECT_EQ(sharedDongles().d.get()[0].pairedCount, 0);

  auto state = fullMouse();
  // Only the root and the case's battery feature are listed. This keeps set-up short, and
  // ui.battery reports fullMouse's 70.
  state.features = {0x0000, c.batteryFeature};
  auto mouse = std::make_shared<hid::HidppDevice>(state);
  if (c.beforeStart) c.beforeStart(*fw, mouse);
  // Records each distinct passkeyStr as the dongle table changes.
  auto token = sharedDongles().d.observe([&] {
    const auto& p = sharedDongles().d.get()[0].passkeyStr;
    if (passkeys.empty() || passkeys.back() != p) passkeys.push_back(p);
  });
  startPairing(0);
  EXPECT_EQ(dev->sentReports().back(), c.startRequest);
  c.exchange(*this, *fw, dev, mouse);
  // The observer is removed before any early return, so it cannot fire into passkeys after the
  // test body ends.
  sharedDongles().d.removeObserver(token);
  // A fatal assertion inside the exchange hook only leaves the hook; this check ends the test as
  // well.
  if (HasFatalFailure()) return;

  const auto& d = sharedDongles().d.get()[0];
  EXPECT_TRUE(d.paired[c.slot] && d.connected[c.slot]);
  EXPECT_EQ(d.pairName[c.slot], c.mouse);
  const auto& ui = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(ui.valid);
  EXPECT_EQ(ui.name.product, c.mouse);
  EXPECT_EQ(ui.battery, 70);
  EXPECT_TRUE(queueIdle());
  if (c.afterwards) c.afterwards(*this, dev);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Receivers, Pairing, ::testing::ValuesIn(kPairingCases),
                         [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

using namespace nv::devices;

class Keyboards : public EndToEnd {
 protected:
  // A Unifying receiver with a keyboard in slot 1; returns the keyboard's firmware.
  std::shared_ptr<hid::HidppDevice> receiverWithKeyboard(hid::HidppDeviceState state) {
    auto fw = std::make_shared<hid::Receiver>(hid::ReceiverKind::Unifying);
    hid::PairedDevice pd;
    pd.kind = 1;
    pd.name = "K850";
    pd.firmware = std::make_shared<hid::HidppDevice>(std::move(state));
    fw->paired()[1] = pd;
    // Stored in the fixture so tests can inspect every report sent through the receiver to its
    // keyboard.
    receiver = std::make_shared<hid::Device>(
        std::map<std::string, hid::DeviceProperty>{{"VendorID", std::int64_t{1133}}, {"ProductID", std::int64_t{0xC52B}},
                                                   {"Transport", std::string("USB")},
                                                   {"Manufacturer", std::string("Logitech")},
                                                   {"PrimaryUsagePage", std::int64_t{0xFF00}},
                                                   {"PrimaryUsage", std::int64_t{1}}},
        fw);
    hid::control::attach(receiver);
    return pd.firmware;
  }
  static hid::HidppDeviceState keyboardState() {
    hid::HidppDeviceState s;
    // Learnt indexes follow these positions: 0x1004 at 1 through 0x1B04 at 5.
    s.features = {0x0000, 0x1004, 0x4531, 0x40A2, 0x1982, 0x1B04};
    // Each platform entry ends with an OS mask. Entries 1 and 2 have 0x20 and entry 0 has 0x01.
    s.platforms = {{0, 0, 0x01}, {1, 1, 0x20}, {2, 2, 0x20}};
    s.currChannel = 1;
    s.currPlatform = 0;
    // 0x00E6 and 0x00E8 carry 0x30; 0x00E7 carries 0x10.
    s.controls = {{0x00E6, 0, 0x30}, {0x00E7, 0, 0x10}, {0x00E8, 0, 0x30}};
    s.backlightEnable = 0;
    s.batteryLevel = 45;
    return s;
  }
  static settings::LogiKeyOpt savedKeyboard() {
    settings::LogiKeyOpt k(settings::DeviceName{"K850", "Logitech"});
    settings::BindAction b;
    // The bound action 7 is what runKeyBinding must receive when 0x00E6 is pressed.
    b.actionSel = 7;
    k.key[0x00E6][0] = b;
    k.fnInversion = true;
    k.backLight = 1;
    // This value is written to the firmware as backlightEffect 2 in the first keyboard test.
    k.backLightOptions = 0x02000000;
    return k;
  }
  hid::DeviceRef receiver;
};

TEST_F(Keyboards, SavedSettingsAppliedAndDivertedKeyRuns) {
  settings::sharedLogiKeysOpt().k.set({savedKeyboard()});
  auto kb = receiverWithKeyboard(keyboardState());
  std::vector<std::int64_t> ran;
  // Records the action number of every binding the program runs.
  program.on.runKeyBinding = [&](const settings::BindAction& a, std::uint64_t) { ran.push_back(a.actionSel); };
  startDeviceDiscovery();
  pump(4.0);
  ASSERT_TRUE(queueIdle());
  const auto& ui = sharedLogiKeybsUI().k.get()[0];
  ASSERT_TRUE(ui.valid);
  EXPECT_EQ(ui.optIndex, 0);
  EXPECT_EQ(ui.battery, 45);
  const auto& opt = settings::sharedLogiKeysOpt().k.get()[0];
  EXPECT_EQ(opt.featureMap, (settings::FeatureMap{{raw(FeatureID::ID_1004), 1}, {raw(FeatureID::ID_4531), 2},
                                                  {raw(FeatureID::ID_40A2), 3}, {raw(FeatureID::ID_1982), 4},
                                                  {raw(FeatureID::ID_1B04), 5}}));
  EXPECT_EQ(opt.platformList.size(), 3u);
  // Only controls whose value is 0x30 are listed, so 0x00E7 with 0x10 is left out.
  EXPECT_EQ(opt.id1b04List, (std::map<std::uint16_t, std::uint8_t>{{0x00E6, 0x30}, {0x00E8, 0x30}}));
  // The keyboard is moved to the first platform of mask 0x20 on its channel.
  EXPECT_EQ(kb->state().currPlatform, 1);
  EXPECT_TRUE(kb->state().fnInverted);
  EXPECT_TRUE(ui.fnInversion);
  EXPECT_EQ(kb->state().backlightEnable, 1);
  EXPECT_EQ(kb->state().backlightEffect, 2);
  // Only 0x00E6 has a binding, so it alone is diverted, even though 0x00E8 is listed too.
  for (auto& c : kb->state().controls) EXPECT_EQ(c.diverted, c.cid == 0x00E6) << c.cid;

  // The keyboard sends its press and release through the receiver at device index 1.
  kb->holdControls(receiver, 1, {0x00E6});
  kb->holdControls(receiver, 1, {});
  pump(0.1);
  // One press and release run the binding exactly once.
  EXPECT_EQ(ran, (std::vector<std::int64_t>{7}));

  // The Keys tab's setters: sent at once, not waited for on the main loop; the keyboard takes
  // them as they arrive.
  settings::sharedLogiKeysOpt().k.modify([](auto& k) { k[0].fnInversion = false; });
  const double sent = loop().now();
  setFnInversion(0);
  EXPECT_EQ(loop().now(), sent) << "the setter returned without running the loop";
  pump(0.1);
  EXPECT_FALSE(kb->state().fnInverted);
  // Erasing the binding and diverting again returns 0x00E6 to the firmware.
  settings::sharedLogiKeysOpt().k.modify([](auto& k) { k[0].key.erase(0x00E6); });
  divertLogiKeybKeys();
  pump(0.1);
  EXPECT_FALSE(kb->state().controls[0].diverted);
}

TEST_F(Keyboards, RefusedBacklightIsSentAgainOnlyOnce) {
  settings::sharedLogiKeysOpt().k.set({savedKeyboard()});
  auto state = keyboardState();
  state.ignoresWrites = true;
  auto kb = receiverWithKeyboard(state);
  startDeviceDiscovery();
  pump(4.0);
  ASSERT_TRUE(queueIdle());
  int sets = 0;
  for (auto& r : receiver->sentReports())
    if (r[0] == 0x11 && r[1] == 1 && r[2] == 4 && (r[3] >> 4) == 1) ++sets;
  EXPECT_EQ(sets, 1);
  // ignoresWrites leaves the firmware's backlight at its starting 0.
  EXPECT_EQ(kb->state().backlightEnable, 0);
}

TEST_F(Keyboards, KeyboardWithoutFeaturesAnswersOnlyTheLookups) {
  hid::HidppDeviceState s;
  s.features = {0x0000};
  receiverWithKeyboard(s);
  startDeviceDiscovery();
  pump(3.0);
  ASSERT_TRUE(queueIdle());
  int toKeyboard = 0;
  for (auto& r : receiver->sentReports())
    if (r[1] == 1) ++toKeyboard;
  // A keyboard listing only the root feature gets exactly 8 reports.
  EXPECT_EQ(toKeyboard, 8);
  EXPECT_TRUE(sharedLogiKeybsUI().k.get()[0].valid);
}

TEST_F(Keyboards, UnusableTransportDoesNotStopOtherKeyboards) {
  auto good = std::make_shared<hid::HidppDevice>(keyboardState());
  auto goodDev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string("USB")}}, good);
  // The SPI device has no firmware and sits in slot 0, ahead of the USB keyboard.
  auto badDev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string("SPI")}});
  for (auto& d : {goodDev, badDev}) {
    hid::control::attach(d);
    d->open(0);
  }
  settings::LogiKeyOpt k = savedKeyboard();
  k.id1b04List = {{0x00E6, 0x30}};
  k.featureMap = {{raw(FeatureID::ID_1B04), 5}};
  // The same options entry is stored twice, so slot 0 and slot 1 ask for identical diversion.
  settings::sharedLogiKeysOpt().k.set({k, k});
  sharedLogiKeybsNoUI().k.modify([&](auto& t) {
    t[0].valid = t[1].valid = true;
    t[0].dev = badDev;
    t[1].dev = goodDev;
  });
  sharedLogiKeybsUI().k.modify([&](auto& t) {
    t[0].valid = t[1].valid = true;
    t[0].optIndex = 0;
    t[1].optIndex = 1;
  });
  divertLogiKeybKeys();
  auto sent = goodDev->sentReports();
  ASSERT_EQ(sent.size(), 1u);
  // Bytes 2 to 8 are feature index 5 (0x1B04, from featureMap), function 3, cid 0x00E6, 3 and cid
  // 0x00E6 again.
  EXPECT_EQ((std::vector<int>{sent[0][2], sent[0][3] >> 4, sent[0][4], sent[0][5], sent[0][6], sent[0][7], sent[0][8]}),
            (std::vector<int>{5, 3, 0x00, 0xE6, 3, 0x00, 0xE6}));
  // The SPI keyboard gets nothing and does not stop the USB keyboard from being sent its request.
  EXPECT_TRUE(badDev->sentReports().empty());
}

TEST_F(Keyboards, AKeyboardOnACableIsSetUpAndReadsItRefusesDoNotStopIt) {
  settings::sharedLogiKeysOpt().k.set({savedKeyboard()});
  // Firmware that lists the battery and backlight features but refuses the battery read and the
  // backlight's second read, as real firmware refuses functions it lacks.
  writeMachineDescription(R"(
    <key>HIDDevices</key><array><dict>
      <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>49983</integer>
      <key>Transport</key><string>USB</string><key>Product</key><string>K850</string>
      <key>Manufacturer</key><string>Logitech</string>
      <key>DeviceUsagePairs</key><array>
        <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict>
        <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
      </array>
      <key>HIDPP</key><dict>
        <key>Features</key><array><integer>0</integer><integer>4100</integer><integer>17713</integer>
          <integer>16547</integer><integer>6530</integer><integer>6916</integer></array>
        <key>Platforms</key><array>
          <dict><key>Index</key><integer>0</integer><key>OSMask</key><integer>1</integer></dict>
          <dict><key>Index</key><integer>1</integer><key>Desc</key><integer>1</integer><key>OSMask</key><integer>32</integer></dict>
        </array>
        <key>CurrentChannel</key><integer>2</integer>
        <key>FnInverted</key><true/>
        <key>BatteryLevel</key><integer>45</integer>
        <key>Refuse</key><array>
          <dict><key>Feature</key><integer>4100</integer></dict>
          <dict><key>Feature</key><integer>6530</integer><key>Function</key><integer>2</integer></dict>
        </array>
      </dict>
    </dict></array>)");
  hid::control::reset();
  // Only the keyboard HID manager is started, so it alone finds this keyboard.
  startKeyboardHIDManager();
  pump(4.0);
  ASSERT_TRUE(queueIdle());
  EXPECT_EQ(initQueueSlots()[0].retryCount, 0) << "set up at the first try";
  const auto& ui = sharedLogiKeybsUI().k.get()[0];
  ASSERT_TRUE(ui.valid);
  EXPECT_EQ(ui.battery, -1) << "a refused battery read is no battery level";
  auto fw = std::dynamic_pointer_cast<hid::HidppDevice>(sharedLogiKeybsNoUI().k.get()[0].dev->firmware());
  ASSERT_TRUE(fw);
  // Both described platforms are stored.
  EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].platformList.size(), 2u);
  // Moved to the platform of mask 0x20 on its own channel; Fn inversion read for this host.
  EXPECT_EQ(fw->state().currPlatform, 1);
  EXPECT_TRUE(ui.fnInversion);
  // The backlight was still written despite the refused second read.
  EXPECT_EQ(fw->state().backlightEnable, 1);
}

// The reset after a wake restarts the keyboard HID manager too: a keyboard on a cable, which only
// that manager finds, is set up again.
TEST_F(Keyboards, TheWakeResetSetsUpAKeyboardOnACableAgain) {
  writeMachineDescription(R"(
    <key>HIDDevices</key><array><dict>
      <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>49983</integer>
      <key>Transport</key><string>USB</string><key>Product</key><string>K850</string>
      <key>Manufacturer</key><string>Logitech</string>
      <key>DeviceUsagePairs</key><array>
        <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict>
        <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
      </array>
      <key>HIDPP</key><dict>
        <key>Features</key><array><integer>0</integer><integer>4100</integer></array>
        <key>BatteryLevel</key><integer>45</integer>
      </dict>
    </dict></array>)");
  hid::control::reset();
  startKeyboardHIDManager();
  pump(4.0);
  ASSERT_TRUE(queueIdle());
  ASSERT_TRUE(sharedLogiKeybsUI().k.get()[0].valid);
  // clearDeviceTables stands in for the reset after a wake; the slot must be empty right after it
  // returns.
  clearDeviceTables();
  EXPECT_FALSE(sharedLogiKeybsUI().k.get()[0].valid) << "the reset empties the slot first";
  // Within four seconds the restarted manager finds the keyboard and sets it up again.
  pump(4.0);
  EXPECT_TRUE(queueIdle());
  EXPECT_TRUE(sharedLogiKeybsUI().k.get()[0].valid);
  EXPECT_EQ(sharedLogiKeybsUI().k.get()[0].battery, 45);
}

TEST_F(EndToEnd, ARefusedFunctionEndsItsWaitAndTheRestOfTheSetUpGoesOn) {
  settings::sharedMiceOpt().m.set({savedMouse("MX Master 3")});
  struct Case {
    const char* what;
    hid::HidppDeviceState::Refusal refusal;
  } cases[] = {
      {"control count", {0x1B04, 0}},
      {"one control's information", {0x1B04, 1}},
      {"the wheel's mode", {0x2121, 1}},
      {"every resolution function", {0x2201, std::nullopt}},
  };
  // Each case starts from an empty device layer and simulated HID set. The detach at the end
  // clears the mouse before the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetDeviceLayer();
    hid::control::reset();
    auto s = fullMouse();
    // A refusal names a feature and one function, or nullopt to refuse every function of that
    // feature.
    s.refusals = {c.refusal};
    auto mouse = attachMouse(s);
    startDeviceDiscovery();
    pump(3.0);
    ASSERT_TRUE(queueIdle());
    EXPECT_EQ(initQueueSlots()[0].retryCount, 0);
    // Steps after the refused one still ran: the report interval and the battery.
    EXPECT_EQ(state(mouse).reportInterval, 1);
    EXPECT_EQ(sharedMiceUI().m.get()[0].battery, 70);
    hid::control::detach(mouse.device);
    pump(0.1);
  }
}

TEST_F(EndToEnd, AReceiverDeviceAnnouncedUnnamedIsNamedBeforeItIsSetUp) {
  // A Lightspeed receiver asks only slot 1's name at start-up; its mouse sits in slot 2, so the
  // connection notice announces it without a name while the queue is busy with the receiver.
  writeMachineDescription(R"(
    <key>HIDDevices</key><array><dict>
      <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50489</integer>
      <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
      <key>Manufacturer</key><string>Logitech</string>
      <key>PrimaryUsagePage</key><integer>65280</integer><key>PrimaryUsage</key><integer>1</integer>
      <key>Receiver</key><dict>
        <key>Kind</key><string>Lightspeed</string>
        <key>Paired</key><array>
          <dict><key>Slot</key><integer>2</integer><key>Kind</key><integer>2</integer>
            <key>Name</key><string>G502</string>
            <key>Features</key><array><integer>0</integer><integer>4096</integer></array>
            <key>BatteryLevel</key><integer>60</integer></dict>
        </array></dict>
    </dict></array>)");
  // Product 50489 is a Lightspeed receiver whose only paired mouse sits in slot 2.
  hid::control::reset();
  startDeviceDiscovery();
  pump(5.0);
  ASSERT_TRUE(queueIdle());
  const auto& mouse = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(mouse.valid);
  EXPECT_EQ(mouse.name, (settings::DeviceName{"G502", "Logitech"}));
  EXPECT_EQ(mouse.battery, 60);
  const auto& saved = settings::sharedMiceOpt().m.get();
  ASSERT_EQ(saved.size(), 1u) << "nothing saved under the placeholder name";
  EXPECT_EQ(saved[0].name, (settings::DeviceName{"G502", "Logitech"}));
  // The saved entry carries the real name and the UI slot points at it.
  EXPECT_EQ(mouse.optIndex, 0);
}

TEST_F(EndToEnd, RequestsToAnotherDeviceIndexAreNotAnswered) {
  auto mouse = attachMouse(fullMouse());
  // The device is opened and its input reports are routed to matchAnswer, so sendAndWait can see
  // answers.
  mouse.device->open(0);
  std::uint8_t buffer[20]{};
  mouse.device->registerInputReportCallback(buffer, 20, [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t,
                                                             std::uint8_t* r, std::size_t n) { matchAnswer(s, r, n); });
  mouse.device->scheduleWithRunLoop();
  // Index 0xFF is the index this directly attached mouse answers.
  EXPECT_TRUE(sendAndWait(AckSet::btAck, mouse.device, longRequest(0xFF, 0, 0, {0x1B, 0x04})).ok());
  // Requests to any other index get no answer, and each wait ends as NoAnswer.
  for (std::uint8_t index : {0x00, 0x01, 0x06, 0xFE})
    EXPECT_EQ(sendAndWait(AckSet::btAck, mouse.device, longRequest(index, 0, 0, {0x1B, 0x04})).result, AckResult::NoAnswer)
        << int(index);
}

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

using namespace nv::devices;

// A Unifying receiver with a keyboard in slot 1 and a mouse in slot 2, and the receiver's keyboard
// interface, as the machine describes them; the program's three watchers start as at launch.
TEST_F(EndToEnd, UnifyingReceiverWithAMouseAndAKeyboardFoundAtStartAndInitialised) {
  // A fresh key-substitution option set lets the keyboard-service checks below count only this
  // test's entries.
  settings::setSharedKeySubOpt(std::make_shared<settings::KeySubOpt>());
  settings::LogiKeyOpt saved(settings::DeviceName{"K270", "Logitech"});
  saved.fnInversion = true;
  // Saved fnInversion true for the K270 must end up in its firmware.
  settings::sharedLogiKeysOpt().k.set({saved});
  writeMachineDescription(R"(
    <key>HIDDevices</key><array>
      <dict>
        <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
        <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
        <key>Manufacturer</key><string>Logitech</string>
        <key>PrimaryUsagePage</key><integer>65280</integer><key>PrimaryUsage</key><integer>1</integer>
        <key>Receiver</key><dict>
          <key>Paired</key><array>
            <dict><key>Slot</key><integer>1</integer><key>Kind</key><integer>1</integer>
              <key>Name</key><string>K270</string>
              <key>Features</key><array><integer>0</integer><integer>4100</integer><integer>16546</integer></array>
              <key>BatteryLevel</key><integer>45</integer></dict>
            <dict><key>Slot</key><integer>2</integer><key>Kind</key><integer>2</integer>
              <key>Name</key><string>M185</string>
              <key>Features</key><array><integer>0</integer><integer>4096</integer></array>
              <key>BatteryLevel</key><integer>60</integer></dict>
          </array></dict>
      </dict>
      <dict>
        <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
        <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
        <key>Manufacturer</key><string>Logitech</string>
        <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>
        <key>DeviceUsagePairs</key><array>
          <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict>
        </array>
        <key>ReportDescriptor</key><data>BQEJBg==</data>
      </dict>
    </array>)");
  hid::control::reset();
  hid::EventSystem::reset();
  // All three watchers start, in the order used at launch.
  startDeviceDiscovery();
  startKeyboardHIDManager();
  startKeyboardServiceClient();
  pump(4.0);
  ASSERT_TRUE(queueIdle());

  const auto& d = sharedDongles().d.get()[0];
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.pairedCount, 2);
  // Receiver slot 1 (the K270) is table index 0, and slot 2 (the M185) is index 1.
  EXPECT_EQ(d.pairName[0], "K270");
  EXPECT_EQ(d.pairName[1], "M185");
  const auto& mouse = sharedMiceUI().m.get()[0];
  ASSERT_TRUE(mouse.valid);
  EXPECT_EQ(mouse.name, (settings::DeviceName{"M185", "Logitech"}));
  EXPECT_EQ(mouse.battery, 60);
  const auto& keyboard = sharedLogiKeybsUI().k.get()[0];
  ASSERT_TRUE(keyboard.valid);
  EXPECT_EQ(keyboard.name, (settings::DeviceName{"K270", "Logitech"}));
  EXPECT_EQ(keyboard.optIndex, 0);
  EXPECT_EQ(keyboard.battery, 45);
  // The receiver's keyboard interface does not fill a second keyboard slot.
  EXPECT_FALSE(sharedLogiKeybsUI().k.get()[1].valid) << "the receiver's keyboard interface takes no keyboard slot";
  auto rx = std::dynamic_pointer_cast<hid::Receiver>(d.dev->firmware());
  ASSERT_TRUE(rx);
  auto kbFirmware = std::dynamic_pointer_cast<hid::HidppDevice>(rx->paired()[1].firmware);
  ASSERT_TRUE(kbFirmware);
  EXPECT_TRUE(kbFirmware->state().fnInverted);

  // The receiver's keyboard interface is a keyboard service, listed under the receiver's name.
  ASSERT_EQ(sharedKeyData().k.get().size(), 1u);
  // The service is listed as "Unifying Receiver" even though the interface's Product reads "USB
  // Receiver".
  EXPECT_EQ(sharedKeyData().k.get()[0].name, "Unifying Receiver");
  ASSERT_EQ(settings::sharedKeySubOpt().keySub.get().size(), 1u);
  EXPECT_EQ(settings::sharedKeySubOpt().keySub.get()[0].name, (settings::DeviceName{"Unifying Receiver", "Logitech"}));
  EXPECT_EQ(settings::sharedKeySubOpt().keySub.get()[0].reportDescSum, 21);

  // The keyboard's link drops and returns: it leaves the tables and comes back set up again.
  kbFirmware->state().fnInverted = false;
  rx->setLink(d.dev, 1, false);
  pump(0.1);
  EXPECT_FALSE(sharedLogiKeybsUI().k.get()[0].valid);
  EXPECT_FALSE(sharedDongles().d.get()[0].connected[0]);
  // Only the keyboard leaves the tables; the mouse in the other slot stays valid.
  EXPECT_TRUE(sharedMiceUI().m.get()[0].valid);
  rx->setLink(d.dev, 1, true);
  pump(3.0);
  EXPECT_TRUE(queueIdle());
  ASSERT_TRUE(sharedLogiKeybsUI().k.get()[0].valid);
  EXPECT_EQ(sharedLogiKeybsUI().k.get()[0].battery, 45);
  EXPECT_TRUE(kbFirmware->state().fnInverted);
}

}  // namespace
}  // namespace nv::test
