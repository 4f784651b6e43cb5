/*
 * Feeds hand-built HID++ reports into the device and receiver handlers and checks the shared UI
 * state, saved settings and session events that they change. Each report is shaped as report id
 * 0x11, device 0xFF, a feature index, then a byte with the function in its high nibble and the
 * software id in its low nibble, then parameters. The Reports fixture fills mouse slot 0 and
 * keyboard slot 0, together with their saved entries, so that the third byte of a report selects a
 * feature through those feature maps. Session events are read with events(), which drains the loop
 * first.
 */
#include <gtest/gtest.h>

#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/receiver.h"
#include "devices/report_handling.h"
#include "device_fixture.h"
#include "settings/apps.h"

namespace nv::test {
namespace {

using namespace nv::devices;
namespace ev = platform::events;
using settings::TWUsage;

// Mouse and keyboard share no device: the mouse's device reports Bluetooth and the keyboard's
// reports USB, and the haptic test depends on the mouse being on the Bluetooth path.
class Reports : public DeviceTest {
 protected:
  // Mouse in slot 0 (saved entry 0) and keyboard in slot 0 (saved entry 0), both on `dev`.
  void SetUp() override {
    DeviceTest::SetUp();
    dev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string("Bluetooth")}});
    keyboard = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", std::string("USB")}});
    settings::MouseOpt o(settings::DeviceName{"MX", "Logitech"});
    // The mouse feature indices used below are 2 for ID_1000 and 6 for ID_1004 (battery), 3 for
    // ID_1B04 (diverted buttons), 4 for ID_2150 (thumb wheel) and 5 for ID_19B0 (haptics).
    o.featureMap = {{raw(FeatureID::ID_1000), 2}, {raw(FeatureID::ID_1B04), 3}, {raw(FeatureID::ID_2150), 4},
                    {raw(FeatureID::ID_19B0), 5}, {raw(FeatureID::ID_1004), 6}};
    settings::sharedMiceOpt().m.set({o});
    sharedMiceNoUI().m.modify([&](auto& m) {
      m[0].valid = true;
      m[0].dev = dev;
    });
    // optIndex 0 links the shown entry to saved entry 0; the handlers resolve the saved settings
    // through it, and the test with -1 shows that they do nothing without it.
    sharedMiceUI().m.modify([&](auto& m) {
      m[0].valid = true;
      m[0].optIndex = 0;
      m[0].name.product = "MX";
    });
    settings::LogiKeyOpt k(settings::DeviceName{"Keys", "Logitech"});
    // Keyboard indices: 2 is ID_4531 (platforms), 3 is ID_1B04 (controls) and 4 is ID_1001
    // (battery by voltage).
    k.featureMap = {{raw(FeatureID::ID_4531), 2}, {raw(FeatureID::ID_1B04), 3}, {raw(FeatureID::ID_1001), 4}};
    settings::sharedLogiKeysOpt().k.set({k});
    sharedLogiKeybsNoUI().k.modify([&](auto& t) {
      t[0].valid = true;
      t[0].dev = keyboard;
    });
    sharedLogiKeybsUI().k.modify([&](auto& t) {
      t[0].valid = true;
      t[0].optIndex = 0;
    });
  }
  // Passes the report's own first byte as the id and its full size, so these reports pass the id
  // and length checks exercised in the first test.
  void mouseReport(std::initializer_list<int> bytes) {
    auto r = report(bytes);
    handleDeviceReport(dev, r[0], r.data(), r.size());
  }
  // Goes straight to keyboard slot 0 and saved entry 0, so no device lookup takes place.
  void keybReport(std::initializer_list<int> bytes) { dispatchKeybReport(0, 0, report(bytes)); }
  const MouseUI& ui() { return sharedMiceUI().m.get()[0]; }
  const settings::MouseOpt& opt() { return settings::sharedMiceOpt().m.get()[0]; }
  const settings::LogiKeyOpt& kopt() { return settings::sharedLogiKeysOpt().k.get()[0]; }
  template <class F>
  void saved(F f) {
    settings::sharedMiceOpt().m.modify([&](auto& m) { f(m[0]); });
  }
  // Events at the session sink: (type, button or axis value).
  std::vector<ev::Event> events() {
    loop().runUntilIdle();
    return ev::control::takeSessionEvents();
  }
  hid::DeviceRef dev, keyboard;
};

// A report is dropped when the id argument is 0x10, when the length is 7, or when the id argument
// is 0x11 but the buffer's first byte is 0x10; none of these changes the battery from -1.
TEST_F(Reports, OnlyLongReportsAreHandled) {
  auto r = report({0x11, 0xFF, 2, 0x00, 55});
  handleDeviceReport(dev, 0x10, r.data(), 7);
  handleDeviceReport(dev, 0x11, r.data(), 7);
  r[0] = 0x10;
  handleDeviceReport(dev, 0x11, r.data(), 20);
  EXPECT_EQ(ui().battery, -1);
  mouseReport({0x11, 0xFF, 2, 0x00, 55});
  EXPECT_EQ(ui().battery, 55);
}

// Battery level is byte 4 and status is byte 6. A level of 150 is capped at 100. Status 2 keeps
// the previous level 57 in the low byte and sets 0x200, giving 569 = 0x239. Status 0 with level 0
// gives 0. The index-6 feature with function 1 sets 0x100, so 80 gives 336 = 0x150.
TEST_F(Reports, BatteryWords) {
  struct Case {
    std::initializer_list<int> bytes;
    int before, want;
  } cases[] = {
      {{0x11, 0xFF, 2, 0x00, 150}, -1, 100},
      {{0x11, 0xFF, 2, 0x00, 0, 0, 2}, 57, 569},
      {{0x11, 0xFF, 2, 0x00, 0, 0, 0}, 57, 0},
      {{0x11, 0xFF, 6, 0x10, 80, 0, 1}, -1, 336},
  };
  for (const auto& c : cases) {
    sharedMiceUI().m.modify([&](auto& m) { m[0].battery = c.before; });
    mouseReport(c.bytes);
    EXPECT_EQ(ui().battery, c.want);
  }
  // A drop from 40 to 9 posts exactly one notice, which names the product "MX".
  clearNotices();
  sharedMiceUI().m.modify([&](auto& m) { m[0].battery = 40; });
  mouseReport({0x11, 0xFF, 2, 0x00, 9});
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], "Nimbrevaxon|MX: battery 9% \u2757\uFE0F|QV");
  // The keyboard's voltage feature reads 0x0FA0, which is 4000 mV, with status 0x80; this is
  // expected to give level 81 with the 0x100 flag.
  keybReport({0x11, 0xFF, 4, 0x00, 0x0F, 0xA0, 0x80});
  EXPECT_EQ(sharedLogiKeybsUI().k.get()[0].battery, 0x100 | 81);
}

// Root answers (feature index 0) carry the queried feature's index in byte 4. The answer is kept
// only when byte 3 equals featQueryTag and featInQuest is still set.
TEST_F(Reports, RootAnswersAreStoredOnlyForTheQueryInFlight) {
  sharedMiceNoUI().m.modify([](auto& m) {
    m[0].featInQuest = FeatureID::ID_2201;
    m[0].featQueryTag = 0x05;
  });
  mouseReport({0x11, 0xFF, 0, 0x06, 9});  // another query's answer (software id 6)
  EXPECT_FALSE(opt().featureMap.count(raw(FeatureID::ID_2201)));
  mouseReport({0x11, 0xFF, 0, 0x05, 9});
  EXPECT_EQ(opt().featureMap.at(raw(FeatureID::ID_2201)), 9);
  // Once a query is answered it is no longer in flight, so a repeated answer with the same tag
  // changes nothing.
  mouseReport({0x11, 0xFF, 0, 0x05, 12});  // late repeat: the learnt index stays
  EXPECT_EQ(opt().featureMap.at(raw(FeatureID::ID_2201)), 9);
  sharedMiceNoUI().m.modify([](auto& m) {
    m[0].featInQuest = FeatureID::ID_1B04;
    m[0].featQueryTag = 0x07;
  });
  // An index of 0 removes ID_1B04, which had been at 3 in SetUp, instead of storing 0.
  mouseReport({0x11, 0xFF, 0, 0x07, 0});  // the device lacks it
  EXPECT_FALSE(opt().featureMap.count(raw(FeatureID::ID_1B04)));
  // A diverted-button report at the old index 3 now maps to no feature and so posts no events.
  mouseReport({0x11, 0xFF, 3, 0x00, 0x00, 0x52});  // now nothing matches the old index
  EXPECT_TRUE(events().empty());
}

// A device that sits in no slot, and a slot whose optIndex is -1, both leave the battery
// unchanged.
TEST_F(Reports, UnknownDeviceNegativeSavedIndexAndHapticsOnBluetooth) {
  auto stranger = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{});
  auto r = report({0x11, 0xFF, 2, 0x00, 30});
  handleDeviceReport(stranger, 0x11, r.data(), 20);
  EXPECT_EQ(ui().battery, -1);
  sharedMiceUI().m.modify([](auto& m) { m[0].optIndex = -1; });
  mouseReport({0x11, 0xFF, 2, 0x00, 30});
  EXPECT_EQ(ui().battery, -1);
  sharedMiceUI().m.modify([](auto& m) { m[0].optIndex = 0; });
  saved([](auto& o) { o.haptic = {7, 0, 0, 0}; });
  mouseReport({0x11, 0xFF, 5, 0x21, 1, 60});  // not dispatched on the Bluetooth path
  EXPECT_EQ(ui().haptic[0], 0);
  // The final argument true makes the haptic reply (index 5, function 2) reach its handler, and
  // the shown level becomes 60.
  dispatchMouseReport(0, 0, report({0x11, 0xFF, 5, 0x21, 1, 60}), true);
  EXPECT_EQ(ui().haptic[0], 60);
}

TEST_F(Reports, KeyboardPlatformsAndControls) {
  // Function 0 of ID_4531: byte 4 0x02 allows platform changes, byte 7 is the platform count 3,
  // byte 9 is the channel 1 and byte 10 is the platform 2.
  keybReport({0x11, 0xFF, 2, 0x01, 0x02, 0, 0, 3, 0, 1, 2});
  const auto& k = sharedLogiKeybsNoUI().k.get()[0];
  EXPECT_TRUE(k.canChangePlatform);
  EXPECT_EQ(k.platformCount, 3);
  EXPECT_EQ(k.currChannel, 1);
  EXPECT_EQ(k.currPlatform, 2);
  // Four descriptor replies with indices 0 to 3 leave three entries in the list, which matches the
  // platform count of 3.
  for (int n = 0; n < 4; ++n) keybReport({0x11, 0xFF, 2, 0x11, n, 2, 0x40});
  EXPECT_EQ(kopt().platformList.size(), 3u);
  // Function 1 of ID_1B04 reports a control id in bytes 4-5 and flags in byte 8. The list keeps
  // 0x00E6 with flags 0x30 but does not keep 0x00E7 with flags 0x20.
  keybReport({0x11, 0xFF, 3, 0x11, 0x00, 0xE6, 0, 0, 0x30});
  keybReport({0x11, 0xFF, 3, 0x11, 0x00, 0xE7, 0, 0, 0x20});
  EXPECT_EQ(kopt().id1b04List, (std::map<std::uint16_t, std::uint8_t>{{0x00E6, 0x30}}));
}

// Function 0 of ID_1B04 lists pressed diverted controls as big-endian pairs starting at byte 4.
// Only 0x00E6 has a binding, so exactly one action (12) runs. The release with an all-zero list
// runs nothing, and 0x00E7 has no binding.
TEST_F(Reports, DivertedKeyRunsItsBinding) {
  settings::BindAction b;
  b.actionSel = 12;
  settings::sharedLogiKeysOpt().k.modify([&](auto& k) { k[0].key[0x00E6][0] = b; });
  std::vector<std::int64_t> ran;
  program.on.runKeyBinding = [&](const settings::BindAction& a, std::uint64_t) { ran.push_back(a.actionSel); };
  keybReport({0x11, 0xFF, 3, 0x00, 0x00, 0x34, 0x00, 0xE6});
  keybReport({0x11, 0xFF, 3, 0x00, 0x00, 0x00});
  keybReport({0x11, 0xFF, 3, 0x00, 0x00, 0xE7});
  EXPECT_EQ(ran, (std::vector<std::int64_t>{12}));
}

TEST_F(Reports, DivertedButtonsBecomeOtherButtonEvents) {
  // Each report is the full set of pressed controls. 0x52 presses button 2 (type 25), and adding
  // 0xC3 presses button 5. The unknown 0x1234 adds nothing, and the empty list releases both (type
  // 26), which leaves btnState empty.
  mouseReport({0x11, 0xFF, 3, 0x00, 0x00, 0x52});
  mouseReport({0x11, 0xFF, 3, 0x00, 0x00, 0x52, 0x00, 0xC3});
  mouseReport({0x11, 0xFF, 3, 0x00, 0x12, 0x34, 0x00, 0x52, 0x00, 0xC3});
  mouseReport({0x11, 0xFF, 3, 0x00});
  auto e = events();
  std::vector<std::pair<int, int>> got;
  for (auto& x : e) got.emplace_back(x.type(), x.integerValueField(ev::field::kButtonNumber));
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{25, 2}, {25, 5}, {26, 2}, {26, 5}}));
  // Sender 0 marks these button events differently from the thumb-wheel events, which carry
  // kOwnEventMarker.
  for (auto& x : e) EXPECT_EQ(x.integerValueField(ev::field::kSender), 0);
  EXPECT_TRUE(sharedMiceNoUI().m.get()[0].btnState.empty());
}

TEST_F(Reports, Button10SuppressesKindZeroFeedback) {
  sharedMiceUI().m.modify([](auto& m) {
    m[0].hasHaptic = true;
    m[0].patternEn = {true, true, false, false};
  });
  // Control 0x01A0 sets button10Held. While it is held, feedback of kind 0 queues nothing and kind
  // 1 queues one request.
  mouseReport({0x11, 0xFF, 3, 0x00, 0x01, 0xA0});
  EXPECT_TRUE(button10Held());
  playHapticFeedback(0);
  EXPECT_EQ(loop_.queue().pendingCount(), 0u);
  playHapticFeedback(1);
  EXPECT_EQ(loop_.queue().pendingCount(), 1u);
  // The release does not clear the flag at once; it is cleared only after the loop advances 11 ms.
  mouseReport({0x11, 0xFF, 3, 0x00});
  EXPECT_TRUE(button10Held());
  loop().advance(0.011);
  EXPECT_FALSE(button10Held());
}

TEST_F(Reports, ThumbWheelAsButton) {
  saved([](auto& o) { o.twUsage = TWUsage::Button; });
  // ID_2150 reports carry a signed rotation in bytes 4-5 and a state in byte 8 (1 touch, 2 rotate,
  // 0 lift here). Touch posts a press of button 31, rotation posts type 5 moves and lift posts the
  // release.
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 0, 0, 0, 1, 0x02});  // touch
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 3, 0, 0, 2, 0x02});  // rotate 3
  EXPECT_EQ(engineValues.quirkThreshold, 24.0);
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 0, 0, 0, 0, 0x00});  // lift
  auto e = events();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type(), 25u);
  EXPECT_EQ(e[0].integerValueField(ev::field::kButtonNumber), 31);
  EXPECT_EQ(e[1].type(), 5u);
  // Rotation 3 gives -24, which is 8 per unit with the sign reversed, and the same 24 is stored as
  // quirkThreshold.
  EXPECT_EQ(e[1].integerValueField(ev::field::kMouseDeltaX), -24);
  EXPECT_EQ(e[1].integerValueField(ev::field::kSender), kOwnEventMarker);
  EXPECT_EQ(e[2].type(), 26u);

  // Slow speed: fractions carry from one event to the next; inversion flips the sign.
  saved([](auto& o) {
    o.twSpeed[TWUsage::Button] = 0.1;
    o.twDirInv[TWUsage::Button] = true;
  });
  // At speed 0.1 with inversion each unit gives +0.8. The first rotate stays in the carry, and the
  // second reaches 1.6, posts 1 and keeps 0.6, so only the press and one move appear.
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 0, 0, 0, 1, 0x02});
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 1, 0, 0, 2, 0x02});
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 1, 0, 0, 2, 0x02});
  e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].integerValueField(ev::field::kMouseDeltaX), 1);
  EXPECT_NEAR(thumbWheelCarry(), 0.6, 1e-9);
}

// Scroll events (type 22) put both point and line deltas on axis 2 for HScroll and on axis 1 for
// VScroll, and leave the other axis at 0. Rotation 1 at speed 1 gives 100 points and 10 lines.
// hiResFactor 8 with rotation -1 gives -800 and -80. At speed 0.004 each count still comes out as
// 1, with a fixed delta of 0.1.
TEST_F(Reports, ThumbWheelScrolls) {
  struct Case {
    TWUsage use;
    double speed, factor;
    int rotation;
    std::int64_t points, lines;
    double fixed;
  } cases[] = {
      {TWUsage::HScroll, 1.0, 1.0, 1, 100, 10, 10.0},
      {TWUsage::HScroll, 0.004, 1.0, 1, 1, 1, 0.1},
      {TWUsage::VScroll, 1.0, 8.0, -1, -800, -80, -80.0},
  };
  for (const auto& c : cases) {
    saved([&](auto& o) {
      o.twUsage = c.use;
      o.twSpeed[c.use] = c.speed;
    });
    engineValues.hiResFactor = c.factor;
    // Splits the signed rotation into the big-endian bytes 4 and 5, so -1 becomes 0xFF 0xFF.
    const auto rot = static_cast<std::uint16_t>(static_cast<std::int16_t>(c.rotation));
    mouseReport({0x11, 0xFF, 4, 0x00, rot >> 8, rot & 0xFF, 0, 0, 2, 0x02});
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    const bool h = c.use == TWUsage::HScroll;
    EXPECT_EQ(e[0].type(), 22u);
    EXPECT_EQ(e[0].integerValueField(h ? ev::field::kScrollPointDeltaAxis2 : ev::field::kScrollPointDeltaAxis1), c.points);
    EXPECT_EQ(e[0].integerValueField(h ? ev::field::kScrollDeltaAxis2 : ev::field::kScrollDeltaAxis1), c.lines);
    EXPECT_DOUBLE_EQ(e[0].doubleValueField(h ? ev::field::kScrollFixedPtDeltaAxis2 : ev::field::kScrollFixedPtDeltaAxis1),
                     c.fixed);
    EXPECT_EQ(e[0].integerValueField(h ? ev::field::kScrollPointDeltaAxis1 : ev::field::kScrollPointDeltaAxis2), 0);
    EXPECT_EQ(e[0].integerValueField(ev::field::kSender), kOwnEventMarker);
    EXPECT_EQ(e[0].integerValueField(ev::field::kScrollIsContinuous), 0);
  }
  // State 3 with flags byte 0 posts no scroll.
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 0, 0, 0, 3, 0x00});
  EXPECT_TRUE(events().empty());
}

TEST_F(Reports, ThumbWheelZooms) {
  saved([](auto& o) { o.twUsage = TWUsage::Zoom; });
  std::vector<double> steps;
  program.on.postMagnifyGesture = [&](double v) { steps.push_back(v); };
  // In Zoom mode, rotation 5 sends a single magnify step of 0.1 through program.on and posts no
  // session event.
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 5, 0, 0, 2, 0x02});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_DOUBLE_EQ(steps[0], 0.1);
  EXPECT_EQ(engineValues.magnifyEnds, 0);
  mouseReport({0x11, 0xFF, 4, 0x00, 0, 0, 0, 0, 3, 0x02});
  EXPECT_EQ(engineValues.magnifyEnds, 1) << "the stop ends the engine's magnify";
  EXPECT_TRUE(events().empty()) << "the engine posts the end, not the device layer";
}

// With a Bolt dongle, register 0xB5 replies store pair names (slot 5 comes from byte 4 0x66, so
// 0x61 addresses slot 0), and notifications 0x4D, 0x4E and 0x54 build, move and clear the passkey
// display.
TEST_F(Reports, ReceiverNamesAndPasskeys) {
  auto receiver = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{});
  sharedDongles().d.modify([&](auto& d) {
    d[0].valid = true;
    d[0].dev = receiver;
    d[0].dongleType = DongleType::Bolt;
  });
  auto longReport = [&](std::initializer_list<int> bytes) {
    auto r = report(bytes);
    handleReceiverReport(receiver, 0x11, r.data(), r.size());
  };
  // Bolt pair name of slot 5 (byte 4 0x66), padded with zeros.
  longReport({0x11, 0xFF, 0x83, 0xB5, 0x66, 0x01, 4, ' ', 'M', 'X', '3', ' '});
  EXPECT_EQ(sharedDongles().d.get()[0].pairName[5], "MX3");
  // The 0x60 entry stores nothing in any slot, and the invalid UTF-8 for slot 0 is stored as
  // "---".
  longReport({0x11, 0xFF, 0x83, 0xB5, 0x60, 0x01, 4, 'B', 'a', 'd'});
  longReport({0x11, 0xFF, 0x83, 0xB5, 0x61, 0x01, 2, 0xC3, 0x28});  // not UTF-8
  EXPECT_EQ(sharedDongles().d.get()[0].pairName[0], "---");
  boltDiscovery().kind = 1;
  // With discovery kind 1, the six digits are shown as they are, followed by a return mark.
  longReport({0x11, 0xFF, 0x4D, 6, '1', '2', '3', '4', '5', '6'});
  EXPECT_EQ(sharedDongles().d.get()[0].passkeyStr, "123456\u21A9");
  // Steps 1, 1, 2 leave the position at 1, and step 4 then moves it to 7.
  for (int step : {1, 1, 2}) longReport({0x11, 0xFF, 0x4E, step});
  EXPECT_EQ(sharedDongles().d.get()[0].passkeyPos, 1);
  longReport({0x11, 0xFF, 0x4E, 4});
  EXPECT_EQ(sharedDongles().d.get()[0].passkeyPos, 7);
  boltDiscovery().kind = 2;
  // With kind 2, the digits in bytes 7-9 produce a string of arrows instead of digits.
  longReport({0x11, 0xFF, 0x4D, 6, 0, 0, 0, '5', '1', '1'});
  EXPECT_EQ(sharedDongles().d.get()[0].passkeyStr,
            "\u2190\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u2192\u21A9");
  // Notification 0x54 empties the optional passkey string.
  longReport({0x11, 0xFF, 0x54});
  EXPECT_FALSE(sharedDongles().d.get()[0].passkeyStr);
}

}  // namespace
}  // namespace nv::test
