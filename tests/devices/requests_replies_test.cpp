/*
 * Tests the HID++ request builders and reply handlers for a mouse in slot 0 by their bytes. give()
 * attaches and opens a recording device with the chosen transport, saves a mouse entry with the
 * given feature map and links slot 0 to it. Builders are checked by the frames they return, and
 * handlers by the state they change and by the corrections they send, which sent() collects and
 * clears. A handler sends a request when the device's reported value differs from the saved one.
 */
#include <gtest/gtest.h>

#include "devices/feature_replies.h"
#include "devices/feature_requests.h"
#include "devices/hidpp_transport.h"
#include "devices/report_handling.h"
#include "device_fixture.h"

namespace nv::test {
namespace {

using namespace nv::devices;
using Bytes = std::vector<std::uint8_t>;
using settings::MouseOpt;

// Slot 0 holds a mouse whose saved entry (index 0) lists the given features; requests go to a
// device that records them and never answers (builders and handlers are tested by their bytes).
class MouseSlot : public DeviceTest {
 protected:
  // Each call replaces the device and the saved list, so a test may call it again to switch
  // features or transport; the SPI case shows that transport matters.
  void give(settings::FeatureMap map, const std::string& transport = "Bluetooth") {
    dev = std::make_shared<hid::Device>(std::map<std::string, hid::DeviceProperty>{{"Transport", transport}});
    hid::control::attach(dev);
    dev->open(0);
    MouseOpt o(settings::DeviceName{"M", "Logitech"});
    o.featureMap = std::move(map);
    settings::sharedMiceOpt().m.set({o});
    sharedMiceNoUI().m.modify([&](auto& m) {
      m[0].valid = true;
      m[0].dev = dev;
    });
    sharedMiceUI().m.modify([&](auto& m) {
      m[0].valid = true;
      m[0].optIndex = 0;
    });
  }
  template <class F>
  void saved(F f) {
    settings::sharedMiceOpt().m.modify([&](auto& m) { f(m[0]); });
  }
  const MouseUI& ui() { return sharedMiceUI().m.get()[0]; }
  const MouseOpt& opt() { return settings::sharedMiceOpt().m.get()[0]; }
  // The requests sent so far, as (feature index, function, parameters 4..) and clears them.
  std::vector<Bytes> sent() {
    auto s = dev->sentReports();
    dev->clearSentReports();
    return s;
  }
  hid::DeviceRef dev;
};

// Returns a 20-byte frame that starts with the given bytes and is zero-padded after them.
Bytes frame(std::initializer_list<int> head) {
  Bytes r(20, 0);
  std::size_t i = 0;
  for (int b : head) r[i++] = static_cast<std::uint8_t>(b);
  return r;
}

// Byte 3 carries the function in its high nibble (3 for ID_2201, 6 for ID_2202), and 1600 is
// written big-endian as 0x06 0x40. ID_2202 writes the value twice and then adds 0x02. Neither
// 70000, which needs more than 16 bits, nor -1 builds a frame.
TEST_F(MouseSlot, SetDpiBytesOnBothResolutionFeatures) {
  give({{raw(FeatureID::ID_2201), 0x0A}});
  setSwIdForTest(4);
  EXPECT_EQ(buildMouseRequest(MouseRequest::setDpi, 0, {1600}), frame({0x11, 0xFF, 0x0A, 0x35, 0x00, 0x06, 0x40}));
  give({{raw(FeatureID::ID_2202), 0x0C}});
  setSwIdForTest(5);
  EXPECT_EQ(buildMouseRequest(MouseRequest::setDpi, 0, {1600}),
            frame({0x11, 0xFF, 0x0C, 0x66, 0x00, 0x06, 0x40, 0x06, 0x40, 0x02}));
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {70000}));
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {-1}));
}

TEST_F(MouseSlot, BuilderParameters) {
  give({{raw(FeatureID::ID_2110), 3}, {raw(FeatureID::ID_2111), 4}, {raw(FeatureID::ID_1B04), 5},
        {raw(FeatureID::ID_8061), 6}, {raw(FeatureID::ID_8100), 7}, {raw(FeatureID::ID_19B0), 8},
        {raw(FeatureID::ID_2121), 9}, {raw(FeatureID::ID_19C0), 10}, {raw(FeatureID::ID_2150), 11}});
  sharedMiceUI().m.modify([](auto& m) { m[0].connectionType = 2; });
  saved([](MouseOpt& o) {
    o.ratchetMode = true;
    o.disengagePoint = 49;
    o.torque = 30;
    o.rpRate = 5;
    o.hiResWheel = true;
    o.pressure = 0x1234;
    o.haptic = {0x0123, 0, 0, 0};
  });
  // Reduces a built frame to its feature index, its function nibble and bytes 4 to 9, and returns
  // an empty vector when nothing was built.
  auto params = [](MouseRequest w, RequestArgs a = {}) {
    auto r = buildMouseRequest(w, 0, a);
    if (!r) return Bytes{};
    Bytes p{(*r)[2], static_cast<std::uint8_t>((*r)[3] >> 4)};
    p.insert(p.end(), r->begin() + 4, r->begin() + 10);
    return p;
  };
  // The function nibble and the byte 4 value differ by request: ratchet mode gives 2, divertCid
  // gives 0x23 or 0x22 by its flag, onboard profile 0 gives 2 and 1 gives 1, and the haptic level
  // keeps only the low byte 0x23 of 0x0123.
  struct Case {
    MouseRequest which;
    RequestArgs args;
    Bytes want;  // feature index, function, bytes 4-9
  } cases[] = {
      {MouseRequest::setSmartShift, {}, {3, 1, 2, 49, 0, 0, 0, 0}},
      {MouseRequest::setSmartShiftTorque, {}, {4, 2, 2, 49, 30, 0, 0, 0}},
      {MouseRequest::divertCid, {0x00C3, false}, {5, 3, 0x00, 0xC3, 0x23, 0x00, 0xC3, 0x08}},
      {MouseRequest::divertCid, {0x00C3, true}, {5, 3, 0x00, 0xC3, 0x22, 0x00, 0xC3, 0x08}},
      {MouseRequest::getRpRate, {}, {6, 2, 2, 0, 0, 0, 0, 0}},
      {MouseRequest::setRpRate, {}, {6, 3, 5, 0, 0, 0, 0, 0}},
      {MouseRequest::setOnboardProfile, {0}, {7, 1, 2, 0, 0, 0, 0, 0}},
      {MouseRequest::setOnboardProfile, {1}, {7, 1, 1, 0, 0, 0, 0, 0}},
      {MouseRequest::playHaptic, {9}, {8, 4, 9, 0, 0, 0, 0, 0}},
      {MouseRequest::setHapticLevel, {}, {8, 2, 1, 0x23, 0, 0, 0, 0}},
      {MouseRequest::setHiResWheel, {}, {9, 2, 2, 0, 0, 0, 0, 0}},
      {MouseRequest::setPressure, {}, {10, 3, 0, 0x12, 0x34, 0, 0, 0}},
      {MouseRequest::divertThumbWheel, {}, {11, 2, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(params(c.which, c.args), c.want) << static_cast<int>(c.which);
  // A disengage point of 50 is written as 255 in byte 5 instead of 50.
  saved([](MouseOpt& o) { o.disengagePoint = 50; });
  EXPECT_EQ(params(MouseRequest::setSmartShift)[3], 255);
  // Without a level or without the feature nothing is built.
  saved([](MouseOpt& o) { o.haptic.clear(); });
  // An empty haptic list builds no level request, and a map without ID_2201 or ID_2202 builds no
  // DPI request.
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setHapticLevel, 0));
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {800}));
}

TEST_F(MouseSlot, ReportRateFeatureChoice) {
  // With both features present, ID_8060 at index 4 is chosen. A saved rate of 255 is written as
  // 255 + 1, which wraps to 0 in a byte.
  give({{raw(FeatureID::ID_8060), 4}, {raw(FeatureID::ID_8061), 6}});
  saved([](MouseOpt& o) { o.rpRate = 255; });
  auto r = buildMouseRequest(MouseRequest::setRpRate, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[2], 4);
  EXPECT_EQ((*r)[4], 0);  // 255 + 1 cut to a byte
  auto g = buildMouseRequest(MouseRequest::getRpRate, 0);
  EXPECT_EQ((*g)[4], 0);  // no parameter on 0x8060
}

TEST_F(MouseSlot, NothingSentWithoutTransportEntryOrDevice) {
  // No frame is built on SPI transport, with optIndex -1, with optIndex 7 (there is only one saved
  // entry), or for slot 4, which has no device.
  give({{raw(FeatureID::ID_2201), 1}}, "SPI");
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {800}));
  give({{raw(FeatureID::ID_2201), 1}});
  sharedMiceUI().m.modify([](auto& m) { m[0].optIndex = -1; });
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {800}));
  sharedMiceUI().m.modify([](auto& m) { m[0].optIndex = 7; });
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 0, {800}));
  EXPECT_FALSE(buildMouseRequest(MouseRequest::setDpi, 4, {800}));
}

// Byte 4-5 holds big-endian millivolts and byte 6 the status. Level runs from 0 at 3537 mV to 100
// at 4187 mV and is clamped outside that. Status 0x80 sets 0x100 on the level, status values 0x81
// to 0x87 and 0xA0 map to fixed codes, and 0x7F gives 0.
TEST(BatteryVoltage, LevelsAndStatusCodes) {
  auto word = [](int mv, int status) {
    return batteryLevelFromVoltage(report({0x11, 0xFF, 3, 0, mv >> 8, mv & 0xFF, status}));
  };
  struct Case {
    int mv, status, want;
  } cases[] = {{4187, 0, 100}, {4186, 0, 99}, {3538, 0, 1}, {3537, 0, 0}, {2000, 0, 0}, {5000, 0, 100},
               {3900, 0x80, 0x100 | 66}, {3537, 0x81, 0x300}, {3537, 0x82, 0x700}, {3537, 0xA0, 0x900},
               {3537, 0x83, 0xA00}, {3537, 0x87, 0xA00}, {3537, 0x7F, 0}};
  for (auto c : cases) EXPECT_EQ(word(c.mv, c.status), c.want) << c.mv << " " << c.status;
}

// Function 0 reply: byte 4 1 is shown as ratchet off, and byte 5 is the disengage point. When
// these match the saved false and 5, nothing is sent; when the saved point is 6, one set request
// (function 1) carries 6 in byte 5.
TEST_F(MouseSlot, SmartShiftSavedSettingWins) {
  give({{raw(FeatureID::ID_2110), 3}});
  saved([](MouseOpt& o) {
    o.ratchetMode = false;
    o.disengagePoint = 5;
  });
  handleSmartShiftReply(0, report({0x11, 0xFF, 3, 0x01, 1, 5}));
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(ui().ratchetMode);
  EXPECT_EQ(ui().disengagePoint, 5);
  saved([](MouseOpt& o) { o.disengagePoint = 6; });
  handleSmartShiftReply(0, report({0x11, 0xFF, 3, 0x01, 1, 5}));
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][3] >> 4, 1);
  EXPECT_EQ(s[0][5], 6);
  EXPECT_EQ(ui().disengagePoint, 6);
  // Mode bytes other than 1 and 2 and other functions are ignored.
  handleSmartShiftReply(0, report({0x11, 0xFF, 3, 0x01, 3, 9}));
  handleSmartShiftReply(0, report({0x11, 0xFF, 3, 0x11, 1, 9}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(MouseSlot, TorqueRatchetSwitchAndHiResWheel) {
  give({{raw(FeatureID::ID_2111), 4}, {raw(FeatureID::ID_2121), 5}});
  // A function 0 reply with byte 4 1 marks torque as supported. In function 1 replies, a byte 6 of
  // 50 sends nothing, while 20 sends one correction.
  handleSmartShiftTorqueReply(0, report({0x11, 0xFF, 4, 0x01, 1}));
  EXPECT_TRUE(ui().torqueSupported);
  handleSmartShiftTorqueReply(0, report({0x11, 0xFF, 4, 0x11, 1, 4, 50}));
  EXPECT_TRUE(sent().empty());
  handleSmartShiftTorqueReply(0, report({0x11, 0xFF, 4, 0x11, 1, 4, 20}));
  EXPECT_EQ(sent().size(), 1u);

  // A ratchet-switch event (function 1, software id 0) updates both the saved and the shown mode
  // and sends nothing.
  handleRatchetSwitchEvent(0, report({0x11, 0xFF, 5, 0x10, 1}));
  EXPECT_TRUE(opt().ratchetMode);
  EXPECT_TRUE(ui().ratchetMode);
  EXPECT_TRUE(sent().empty());

  // Byte 4 16 gives a multiplier of 8, while 0 keeps the previous multiplier.
  handleHiResWheelReply(0, report({0x11, 0xFF, 5, 0x01, 16}));
  EXPECT_EQ(ui().hiResMultiplier, 8.0);
  handleHiResWheelReply(0, report({0x11, 0xFF, 5, 0x01, 0}));
  EXPECT_EQ(ui().hiResMultiplier, 8.0);
  saved([](MouseOpt& o) { o.hiResWheel = true; });
  // A function 1 reply with software id 2 makes the handler send the saved hi-res state (2 in byte
  // 4) and set the engine factor to the multiplier 8, or to 1 when hi-res is off.
  handleHiResWheelReply(0, report({0x11, 0xFF, 5, 0x12, 0x00}));
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][4], 2);
  EXPECT_TRUE(ui().hiResWheel);
  EXPECT_EQ(engineValues.hiResFactor, 8.0);
  saved([](MouseOpt& o) { o.hiResWheel = false; });
  handleHiResWheelReply(0, report({0x11, 0xFF, 5, 0x12, 0x00}));
  EXPECT_EQ(engineValues.hiResFactor, 1.0);
}

TEST_F(MouseSlot, ThumbWheelStatusDivertsWhenNeeded) {
  give({{raw(FeatureID::ID_2150), 6}});
  struct Case {
    int b4, b5;
    bool diverts;
  } cases[] = {{1, 0, false}, {0, 0, true}, {1, 1, true}};
  for (auto c : cases) {
    handleThumbWheelReply(0, report({0x11, 0xFF, 6, 0x13, c.b4, c.b5}));
    EXPECT_EQ(sent().size(), c.diverts ? 1u : 0u);
  }
  saved([](MouseOpt& o) { o.twUsage = settings::TWUsage::Zoom; });
  // A function 0 reply copies the saved thumb-wheel usage to the UI.
  handleThumbWheelReply(0, report({0x11, 0xFF, 6, 0x03}));
  EXPECT_EQ(ui().twUsage, settings::TWUsage::Zoom);
}

TEST_F(MouseSlot, PressureAndHapticLevels) {
  give({{raw(FeatureID::ID_19C0), 7}, {raw(FeatureID::ID_19B0), 8}});
  // Function 1 holds the pressure in bytes 6-7: 0x10A5 is 4261 and sends nothing, while 0x1000
  // sends one request. Function 3 reads bytes 5-6, so 0x0FA0 is shown as 4000.
  handlePressureReply(0, report({0x11, 0xFF, 7, 0x11, 0, 0, 0x10, 0xA5}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ui().pressure, 4261);
  handlePressureReply(0, report({0x11, 0xFF, 7, 0x11, 0, 0, 0x10, 0x00}));
  EXPECT_EQ(sent().size(), 1u);
  handlePressureReply(0, report({0x11, 0xFF, 7, 0x31, 0, 0x0F, 0xA0}));
  EXPECT_EQ(ui().pressure, 4000);
  // A function 1 level of 0 sends nothing, 60 sends one request, and a function 2 reply sets the
  // shown level to 60.
  handleHapticReply(0, report({0x11, 0xFF, 8, 0x11, 1, 0}));
  EXPECT_TRUE(sent().empty());
  handleHapticReply(0, report({0x11, 0xFF, 8, 0x11, 1, 60}));
  EXPECT_EQ(sent().size(), 1u);
  handleHapticReply(0, report({0x11, 0xFF, 8, 0x21, 1, 60}));
  EXPECT_EQ(ui().haptic[0], 60);
  // Empty saved and shown lists: nothing to compare and nothing sent, but the mouse's answer
  // still shows (the shown list made whole).
  saved([](MouseOpt& o) { o.haptic.clear(); });
  sharedMiceUI().m.modify([](auto& m) { m[0].haptic.clear(); });
  handleHapticReply(0, report({0x11, 0xFF, 8, 0x11, 1, 60}));
  EXPECT_TRUE(ui().haptic.empty()) << "the read is compared with the saved level, of which there is none";
  handleHapticReply(0, report({0x11, 0xFF, 8, 0x21, 1, 60}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ui().haptic, (std::vector<std::uint16_t>{60, 0, 0, 0}));
}

// In function 1, 0xE0 in byte 7 marks a range: minimum 200, step 0x032 (50) and maximum 8000. The
// in-use 1000 from function 2 then gives index (1000 - 200) / 50 = 16.
TEST_F(MouseSlot, DpiListsAndRanges) {
  give({{raw(FeatureID::ID_2201), 2}});
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x11, 0, 0x00, 0xC8, 0xE0, 0x32, 0x1F, 0x40}));
  EXPECT_TRUE(ui().dpiList.empty());
  EXPECT_EQ(ui().dpiRange, (std::vector<int>{200, 50, 8000}));
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0xE8}));  // 1000 in use
  EXPECT_FALSE(ui().dpiEn);
  EXPECT_EQ(ui().dpiIndex, 16);
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x00, 150}));  // below the range
  EXPECT_EQ(ui().dpiIndex, 16);
  saved([](MouseOpt& o) {
    o.dpiEn = true;
    o.dpiIndex = 28;
  });
  // The saved index 28 gives 200 + 28 * 50 = 1600, which is sent big-endian in bytes 5-6.
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0xE8}));
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ((s[0][5] << 8) | s[0][6], 1600);
  EXPECT_EQ(ui().dpiIndex, 28);
  saved([](MouseOpt& o) { o.dpiIndex = 500; });  // beyond the range: nothing is sent
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0xE8}));
  EXPECT_TRUE(sent().empty());

  // A range of step 0 while DPI control is off.
  saved([](MouseOpt& o) { o.dpiEn = false; });
  // With step 0 and a minimum of 1000, the in-use 1000 maps to index 0.
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x11, 0, 0x03, 0xE8, 0xE0, 0x00, 0x03, 0xE8}));
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0xE8}));
  EXPECT_EQ(ui().dpiIndex, 0);

  // Without the 0xE0 mark, bytes 5 onward are big-endian values up to a zero pair. The list
  // replaces the range, and the index is the value's position, or 0 when the value is unlisted.
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x11, 0, 0x01, 0x90, 0x03, 0x20, 0x06, 0x40, 0x00, 0x00}));
  EXPECT_EQ(ui().dpiList, (std::vector<int>{400, 800, 1600}));
  EXPECT_TRUE(ui().dpiRange.empty());
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x04, 0xB0}));  // 1200: not listed
  EXPECT_EQ(ui().dpiIndex, 0);
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0x20}));
  EXPECT_EQ(ui().dpiIndex, 1);
  saved([](MouseOpt& o) {
    o.dpiEn = true;
    o.dpiIndex = 3;  // outside the list
  });
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x21, 0, 0x03, 0x20}));
  EXPECT_TRUE(sent().empty());
  // Seven pairs at most.
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x11, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}));
  EXPECT_EQ(ui().dpiList, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(MouseSlot, ExtendedDpiFeatureReadsFromByteSix) {
  give({{raw(FeatureID::ID_2202), 2}});
  // On ID_2202, list function 3 starts at byte 6, while current-value function 5 reads bytes 5-6;
  // 800 is at position 1.
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x31, 0, 0, 0x01, 0x90, 0x03, 0x20}));
  EXPECT_EQ(ui().dpiList, (std::vector<int>{400, 800}));
  handleDpiReply(0, report({0x11, 0xFF, 2, 0x51, 0, 0x03, 0x20}));
  EXPECT_EQ(ui().dpiIndex, 1);
}

TEST_F(MouseSlot, ReportRates8060) {
  give({{raw(FeatureID::ID_8060), 4}});
  // Function 0 byte 4 lists the offered rates, and the shown list is in ascending Hz. Function 1
  // byte 4 1 is index 3, 1000 Hz, and matches the saved rate, so nothing is sent; 8 (125 Hz) sends
  // a set (function 2) with byte 4 1.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x01, 0x8B}));
  EXPECT_EQ(ui().rpRateList, (std::vector<int>{125, 250, 500, 1000}));
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 1}));
  EXPECT_EQ(ui().rpRateIdx, 3);
  EXPECT_TRUE(sent().empty());
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 8}));  // the mouse runs 125 Hz
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][3] >> 4, 2);
  EXPECT_EQ(s[0][4], 1);
  // It keeps its rate after the correction: no second correction in that sequence.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 8}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ui().rpRateIdx, 0);
  // A function 2 reply triggers a read-back with function 1.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x21, 1}));  // a set answered: read it back
  EXPECT_EQ(sent()[0][3] >> 4, 1);
  // A saved rate the mouse does not offer adopts the device's rate.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x01, 0x80}));
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 12}));
  EXPECT_EQ(opt().rpRate, 7);
  saved([](MouseOpt& o) { o.rpRate = 40; });
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 0}));
  EXPECT_EQ(opt().rpRate, 0);
  // Onboard profile: only the position moves.
  sharedMiceUI().m.modify([](auto& m) { m[0].OnboardProfileEn = true; });
  saved([](MouseOpt& o) { o.rpRate = 3; });
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 8}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(opt().rpRate, 3);
  EXPECT_EQ(ui().rpRateIdx, 0);
}

TEST_F(MouseSlot, ReportRates8061AndNotification) {
  give({{raw(FeatureID::ID_8061), 4}});
  // Function 1 bytes 4-5 give the rate mask. A function 0 notification gives the connection type
  // in byte 4 and the rate index in byte 5, and an unknown index 9 leaves the rate index
  // unchanged.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x11, 0x00, 0x0F}));
  EXPECT_EQ(ui().rpRateList, (std::vector<int>{125, 250, 500, 1000}));
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x00, 2, 3}));
  EXPECT_EQ(ui().connectionType, 2);
  EXPECT_EQ(ui().rpRateIdx, 3);
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x00, 1, 9}));  // no such rate
  EXPECT_EQ(ui().connectionType, 1);
  EXPECT_EQ(ui().rpRateIdx, 3);
  saved([](MouseOpt& o) { o.rpRate = 3; });
  // Function 2 byte 4 9 is read as rate 6. The saved rate 3 is offered, so a set (function 3)
  // sends 3, whereas the saved rate 5 is not offered and the device's 6 is saved.
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x21, 9}));  // read as 6; 1000 Hz offered: corrected
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][3] >> 4, 3);
  EXPECT_EQ(s[0][4], 3);
  saved([](MouseOpt& o) { o.rpRate = 5; });
  handleReportRateReply(0, report({0x11, 0xFF, 4, 0x21, 6}));  // 4000 Hz not offered: adopted
  EXPECT_EQ(opt().rpRate, 6);
}

}  // namespace
}  // namespace nv::test
