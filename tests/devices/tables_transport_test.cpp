/*
 * Tests for the device layer: raw-value and lookup tables, the defaults of a fresh mouse slot,
 * low-battery notices, HID++ request/answer matching, routing by transport, the pairing countdown
 * and key-mapping rows. The transport tests build devices whose firmware is a script. Each output
 * report the code under test sends is answered by posting input reports on the main loop. Those
 * reports come back through the registered input callback into matchAnswer, which is how
 * sendAndWait sees them. Timing comes from the fixture's loop, so waits and timeouts are checked
 * against loop().now() rather than wall time.
 */
#include <gtest/gtest.h>

#include "devices/device_tables.h"
#include "devices/discovery.h"
#include "devices/feature_requests.h"
#include "devices/hidpp_transport.h"
#include "devices/receiver.h"
#include "device_fixture.h"

namespace nv::test {
namespace {

using namespace nv::devices;
using Bytes = std::vector<std::uint8_t>;

TEST(DeviceVocabulary, RawValuesAndLookups) {
  // Raw feature values up to 19 map to an id and 20 is refused. featureIndexOf answers 256 when
  // the feature is absent, a value no one-byte index can take.
  EXPECT_FALSE(featureIdFromRaw(20));
  EXPECT_EQ(featureIdFromRaw(19), FeatureID::ID_19C0);
  EXPECT_FALSE(dongleTypeFromRaw(3));
  EXPECT_EQ(dongleTypeFromRaw(1), DongleType::Bolt);
  EXPECT_EQ(featureNumber(FeatureID::ID_2202), 0x2202);
  EXPECT_EQ(featureIndexOf(3, {}), 256);
  EXPECT_EQ(featureIndexOf(3, {{4, 9}}), 256);
  EXPECT_EQ(featureIndexOf(4, {{4, 9}}), 9);
  // CID 0 is refused like an unknown CID, so an unset control never maps to a button.
  EXPECT_FALSE(buttonForCid(0x0000));
  EXPECT_FALSE(buttonForCid(0x1234));
  EXPECT_EQ(buttonForCid(0x01A0), 10u);
  EXPECT_EQ(cidToButton().size(), 10u);
}

TEST(DeviceVocabulary, FreeMouseSlotDefaults) {
  MouseUI m;
  EXPECT_EQ(m.twUsage, settings::TWUsage::HScroll);
  EXPECT_EQ(m.pressure, 4261);
  EXPECT_EQ(m.disengagePoint, 4);
  EXPECT_EQ(m.torque, 50);
  EXPECT_EQ(m.hiResMultiplier, 1.0);
  EXPECT_EQ(m.connectionType, 1);
  EXPECT_EQ(m.battery, -1);
  EXPECT_EQ(MouseNoUI{}.usbIndex, 0xFF);
}

class LowBattery : public DeviceTest {};

// Cases cover falling from above 10 to 10 or below (notifies); already at or below 10 (10 to 5),
// an unknown previous level (-1), a reading with bits above the low byte (0x105) and an unknown
// new level (-1), none of which notify.
TEST_F(LowBattery, NotifiesOnceWhenFallingToTenOrBelow) {
  struct Case {
    int from, to;
    bool notifies;
  } cases[] = {{11, 10, true}, {50, 3, true}, {10, 5, false}, {-1, 5, false}, {50, 0x100 | 5, false}, {50, -1, false}};
  for (auto c : cases) {
    // Notices persist across iterations, so they are cleared before each case to count only that
    // case's notice.
    clearNotices();
    MouseUI m;
    m.name.product = "MX Anywhere";
    m.battery = c.from;
    notifyLowBattery(m, c.to);
    EXPECT_EQ(notices().size(), c.notifies ? 1u : 0u) << c.from << " -> " << c.to;
  }
  clearNotices();
  LogiKeybUI k;
  k.name.product = "MX Keys";
  k.battery = 11;
  // The keyboard path follows the same threshold; the notice text joins its fields with '|' and
  // carries the product name.
  notifyLowKeybBattery(k, 10);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], "Nimbrevaxon|MX Keys: battery 10% \u2757\uFE0F|QV");
}

// A device whose answers the test scripts; its input reports go to the matching rule.
struct ScriptFirmware : hid::Firmware {
  // Given the request's bytes, returns the input reports to deliver; an empty vector means the
  // device stays silent.
  std::function<std::vector<Bytes>(const Bytes&)> answer;
  // Seconds between the request and each scripted answer on the main loop.
  double delay = 0.01;
  void onOutputReport(const hid::DeviceRef& device, Bytes report) override {
    if (!answer) return;
    for (auto& a : answer(report)) {
      // Only a weak reference is captured, so an answer posted for a device that is gone by then
      // is dropped instead of keeping it alive.
      std::weak_ptr<hid::Device> weak = device;
      platform::mainLoop().postAfter(delay, [weak, a] {
        if (auto d = weak.lock()) d->deliverInputReport(a);
      });
    }
  }
};

class Transport : public DeviceTest {
 protected:
  // Builds a device with the given Transport property, attaches it, and sends every 20-byte input
  // report through matchAnswer. Scheduling and opening come last, so no report can arrive before
  // the callback is registered.
  hid::DeviceRef makeDevice(std::shared_ptr<ScriptFirmware> fw, const char* transport = "USB") {
    auto dev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string(transport)}},
                                             fw);
    hid::control::attach(dev);
    dev->registerInputReportCallback(buffer_, 20,
                                     [](int, const hid::DeviceRef& s, hid::ReportType, std::uint32_t, std::uint8_t* r,
                                           std::size_t n) { matchAnswer(s, r, n); });
    dev->scheduleWithRunLoop();
    dev->open(0);
    return dev;
  }
  // Report buffer lent to the input callback; being a fixture member, it outlives every device the
  // test makes.
  std::uint8_t buffer_[20]{};
};

TEST_F(Transport, SoftwareIdsRunOneToFifteenAndNeverZero) {
  // Starting from 0, sixteen requests must read 1 through 15 and then wrap to 1, skipping 0.
  setSwIdForTest(0);
  std::vector<int> ids;
  for (int k = 0; k < 16; ++k) ids.push_back(longRequest(0xFF, 1, 2)[3] & 0x0F);
  std::vector<int> want{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1};
  EXPECT_EQ(ids, want);
  setSwIdForTest(15);
  // With the counter at 15, the next id wraps to 1 while the third argument, 2, stays in the high
  // nibble, giving 0x21.
  EXPECT_EQ(longRequest(0xFF, 1, 2)[3], 0x21);
}

TEST_F(Transport, AnswerErrorAndSilence) {
  auto fw = std::make_shared<ScriptFirmware>();
  auto dev = makeDevice(fw, "Bluetooth");
  fw->answer = [](const Bytes& q) {
    Bytes a(20, 0);
    a[0] = 0x11;
    a[1] = q[1];
    // Feature 5 is answered with an error report: 0xFF in byte 2, then the echoed feature and
    // function bytes, then the error code in byte 5.
    if (q[2] == 5) {  // an error answer
      a[2] = 0xFF;
      a[3] = q[2];
      a[4] = q[3];
      a[5] = 0x07;
    } else if (q[2] == 6) {
      return std::vector<Bytes>{};
    } else {
      a[2] = q[2];
      a[3] = q[3];
      for (int k = 4; k < 20; ++k) a[k] = static_cast<std::uint8_t>(k);
    }
    return std::vector<Bytes>{a};
  };
  auto ok = sendAndWait(AckSet::btAck, dev, longRequest(0xFF, 4, 1));
  EXPECT_EQ(ok.result, AckResult::Answered);
  EXPECT_EQ(ok.cells[0], 255);
  // In these checks the cells from index 2 on mirror the answer from byte 4 on: cells[10] holds
  // byte 12.
  EXPECT_EQ(ok.cells[2], 4);   // byte 4
  EXPECT_EQ(ok.cells[10], 12);  // byte 12

  auto err = sendAndWait(AckSet::btAck, dev, longRequest(0xFF, 5, 1));
  EXPECT_EQ(err.result, AckResult::Rejected);
  EXPECT_EQ(err.cells[3], 0x07);  // the error code, never taken as data
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(sendBtReportAndWait(dev, longRequest(0xFF, 5, 1)));

  const double t0 = loop().now();
  // A silent device makes the wait last kAnswerTimeout of loop time, within 0.02 s, and must leave
  // no request pending.
  EXPECT_FALSE(sendBtReportAndWait(dev, longRequest(0xFF, 6, 1)));
  EXPECT_NEAR(loop().now() - t0, kAnswerTimeout, 0.02);
  EXPECT_EQ(pendingRequestCount(), 0u);
}

TEST_F(Transport, AWaitCompletesOnlyOnItsOwnAnswer) {
  auto fw = std::make_shared<ScriptFirmware>();
  auto dev = makeDevice(fw);
  auto other = makeDevice(std::make_shared<ScriptFirmware>());
  // Answers for another device index, for another device, for another software id, then its own.
  fw->answer = [other](const Bytes& q) {
    // Three decoys and the real answer: one with device index 2, one whose software-id nibble is
    // bumped (0x21 becomes 0x22), and an echo carrying 0x42 in byte 4.
    Bytes wrongIndex = q, wrongSw = q, own = q;
    wrongIndex[1] = 2;
    wrongSw[3] = static_cast<std::uint8_t>((q[3] & 0xF0) | ((q[3] + 1) & 0x0F));
    own[4] = 0x42;
    // The request's exact bytes are also delivered to another device, so a match must check which
    // device answered.
    platform::mainLoop().postAfter(0.001, [other, q] { other->deliverInputReport(q); });
    return std::vector<Bytes>{wrongIndex, wrongSw, own};
  };
  auto ack = sendAndWait(AckSet::usbAck, dev, longRequest(0xFF, 3, 1));
  ASSERT_TRUE(ack.ok());
  EXPECT_EQ(ack.cells[2], 0x42);
  // Whichever handler sees the answer, it completes the request on the cells it was sent with.
  fw->answer = [](const Bytes& q) { return std::vector<Bytes>{q}; };
  // An echo of the request must satisfy both the Bluetooth and the USB ack handler.
  EXPECT_TRUE(sendAndWait(AckSet::btAck, dev, longRequest(0xFF, 3, 1)).ok());
  EXPECT_TRUE(sendAndWait(AckSet::usbAck, dev, longRequest(0xFF, 3, 1)).ok());
}

TEST_F(Transport, NestedRequestsEachGetTheirAnswer) {
  auto fw = std::make_shared<ScriptFirmware>();
  auto dev = makeDevice(fw);
  int innerAnswered = -1;
  bool nested = false;
  fw->answer = [&](const Bytes& q) {
    Bytes a = q;
    a[4] = q[2];  // echoes its feature index
    if (!nested) {
      nested = true;
      // While the outer request waits, a handler sends its own request on the same cells.
      platform::mainLoop().post([&, dev] {
        auto inner = sendAndWait(AckSet::usbAck, dev, longRequest(0xFF, 9, 1));
        innerAnswered = inner.ok() ? inner.cells[2] : 0;
      });
    }
    return std::vector<Bytes>{a};
  };
  fw->delay = 0.05;
  auto outer = sendAndWait(AckSet::usbAck, dev, longRequest(0xFF, 7, 1));
  ASSERT_TRUE(outer.ok());
  // Each answer echoes its own feature index, so 7 and 9 prove that neither request took the
  // other's answer.
  EXPECT_EQ(outer.cells[2], 7);
  EXPECT_EQ(innerAnswered, 9);
}

// What the main loop's handlers send (the cards' setters, haptics) goes out at once and is not
// waited for: a mouse that never answers holds nothing up, and no request stays armed.
TEST_F(Transport, HandlersRequestsAreSentWithoutWaitingOnTheMainLoop) {
  hid::HidppDeviceState state;
  // Feature list and control table of the simulated mouse; discovery needs these to fill slot 0
  // before the setters can act on it.
  state.features = {0x0000, 0x0001, 0x1B04, 0x2111, 0x2110, 0x2121, 0x2201, 0x8061, 0x8100, 0x19B0, 0x19C0};
  state.controls = {{0x00C3, 0xA9, 0x31}};
  state.dpiList = {400, 800, 1600};
  auto mouse = attachMouse(state);
  startDeviceDiscovery();
  pump(3.0);
  ASSERT_TRUE(sharedMiceUI().m.get()[0].valid);
  ASSERT_EQ(sharedMiceUI().m.get()[0].optIndex, 0);
  // From here on the mouse answers nothing, so any call that waited would move the loop clock.
  mouse.firmware->state().silent = true;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"setDpi", [] { setDpi(0, 1600); }},
      {"setRpRate", [] { setRpRate(0); }},
      {"getRpRate", [] { getRpRate(0); }},
      {"setOnboardProfile", [] { setOnboardProfile(0, true); }},
      {"divertCid", [] { divertCid(0, 0x00C3, false); }},
      {"setHiResWheel", [] { setHiResWheel(0); }},
      {"setSmartShift", [] { setSmartShift(0); }},
      {"setSmartShiftTorque", [] { setSmartShiftTorque(0); }},
      {"setPressure", [] { setPressure(0); }},
      {"playHaptic", [] { playHaptic(0, 3); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    mouse.device->clearSentReports();
    const double before = loop().now();
    call();
    // The clock must not move, each call must send exactly one report, and no request may be left
    // armed.
    EXPECT_EQ(loop().now(), before) << "the loop ran on while the device was silent";
    EXPECT_EQ(mouse.device->sentReports().size(), 1u) << "sent at once";
    EXPECT_EQ(pendingRequestCount(), 0u);
  }
}

TEST_F(Transport, ShortAnswersAndRegisterErrors) {
  auto fw = std::make_shared<ScriptFirmware>();
  auto dev = makeDevice(fw);
  fw->answer = [](const Bytes& q) {
    // A request whose byte 3 is 0xB2 gets a register error (0x8F in byte 2, code 0x03 in byte 5);
    // any other gets a short answer with 7, 8 and 9 in bytes 4 to 6.
    if (q[3] == 0xB2) return std::vector<Bytes>{{0x10, 0xFF, 0x8F, q[2], q[3], 0x03, 0}};
    return std::vector<Bytes>{{0x10, 0xFF, q[2], q[3], 7, 8, 9}};
  };
  auto ok = sendAndWait(AckSet::usbAck, dev, {0x10, 0xFF, 0x81, 0x00, 0, 0, 0});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((std::vector<int>{ok.cells[2], ok.cells[3], ok.cells[4]}), (std::vector<int>{7, 8, 9}));
  auto err = sendAndWait(AckSet::usbAck, dev, {0x10, 0xFF, 0x80, 0xB2, 1, 0, 0});
  EXPECT_EQ(err.result, AckResult::Rejected);
  EXPECT_EQ(err.cells[2], 0);
  // Malformed requests are not sent.
  EXPECT_FALSE(sendShortReport(dev, {0x10, 0xFF, 0x81}));
  EXPECT_FALSE(sendLongReport(dev, {0x10, 0xFF, 0x81, 0, 0, 0, 0}));
  EXPECT_FALSE(sendShortReport(nullptr, {0x10, 0xFF, 0x81, 0x00, 0, 0, 0}));
  dev->setSendFails(true);
  const double t0 = loop().now();
  EXPECT_FALSE(sendShortReport(dev, {0x10, 0xFF, 0x81, 0x00, 0, 0, 0}));
  EXPECT_EQ(loop().now(), t0);  // a failed send does not wait
}

TEST_F(Transport, RoutingByTransportProperty) {
  struct Case {
    std::optional<hid::DeviceProperty> transport;
    std::optional<AckSet> route;
  } cases[] = {
      {std::string("Bluetooth Low Energy"), AckSet::btAck},
      {std::string("USB"), AckSet::usbAck},
      {std::string("USB over Bluetooth"), AckSet::btAck},
      {std::string("SPI"), std::nullopt},
      {std::nullopt, AckSet::btAck},
      {std::int64_t{3}, AckSet::btAck},
  };
  for (const auto& c : cases) {
    std::map<std::string, hid::DeviceProperty> props;
    if (c.transport) props["Transport"] = *c.transport;
    auto dev = std::make_shared<hid::Device>(props);
    EXPECT_EQ(routeFor(dev), c.route);
  }
}

TEST_F(Transport, PairingCountdownTicks) {
  sharedDongles().d.modify([](auto& d) {
    d[0].valid = true;
    d[1].valid = true;
  });
  // A countdown starts at 30 and loses one per second of loop time: 25 s leaves 5.
  startPairingCountdown(0);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 30);
  loop().advance(25.0);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 5);
  // A manual tick also counts down (5 to 4); the further 10 s stop at 0, and the timer stops with
  // it.
  pairingCountdownTick(0);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 4);
  EXPECT_TRUE(pairingTimerRunning());
  loop().advance(10.0);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, 0);
  EXPECT_FALSE(pairingTimerRunning());
  // Ticking a receiver that is not pairing leaves -1, not a negative count.
  pairingCountdownTick(1);
  EXPECT_EQ(sharedDongles().d.get()[1].pairing, -1);
  // A second receiver's countdown ends the first one's pairing state with its timer.
  startPairingCountdown(0);
  // Starting receiver 1 resets receiver 0 to -1; receiver 1 then counts from 30 down to 28 after 2
  // s.
  startPairingCountdown(1);
  EXPECT_EQ(sharedDongles().d.get()[0].pairing, -1);
  loop().advance(2.0);
  EXPECT_EQ(sharedDongles().d.get()[1].pairing, 28);
}

}  // namespace
}  // namespace nv::test

#include "devices/key_mapping.h"

namespace nv::test {
namespace {

TEST(KeyMapping, RowsInOrderWithReverseOfBidirectionalRows) {
  constexpr std::uint64_t cmd = 0x7000000E3, opt = 0x7000000E2, caps = 0x700000039, ctrl = 0x7000000E0;
  struct Case {
    std::vector<std::uint64_t> src, dst;
    std::vector<bool> bidir;
    devices::KeyMapping want;
  } cases[] = {
      {{cmd, caps}, {opt, ctrl}, {false, true}, {{cmd, opt}, {caps, ctrl}, {ctrl, caps}}},
      {{cmd}, {cmd}, {true}, {}},
      {{}, {}, {}, {}},
      {{cmd, caps}, {opt}, {false, true}, {{cmd, opt}}},      // a destination list cut short
      {{cmd, caps}, {opt, ctrl}, {true}, {{cmd, opt}, {opt, cmd}}},  // a direction list cut short
      {{0, caps}, {opt, 0}, {false, false}, {}},               // unset cells
  };
  for (const auto& c : cases) {
    settings::KeySub sub;
    sub.subItemsSrc = c.src;
    sub.subItemsDst = c.dst;
    sub.subBidir = c.bidir;
    EXPECT_EQ(devices::keyMappingList(sub), c.want);
  }
}

}  // namespace
}  // namespace nv::test
