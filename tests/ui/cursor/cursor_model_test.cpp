/*
 * Checks the cursor model's pointer section, mouse cards, card handlers and receiver cards through
 * its free functions and bindings. Pointer tests install fresh shared option and app stores, write
 * acceleration and resolution lists, then read the engine's accel override and the global app
 * entry's gain and modified resolution. Slot tests write through bindings into the shared mice UI
 * table and count its observer calls, while card tests build MouseUI and Dongle values by hand.
 * Handler tests run discovery against a simulated HID++ mouse, then compare the saved mouse record
 * with the raw requests the firmware received.
 */
#include "ui/cursor/cursor_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "devices/device_fixture.h"
#include "devices/device_hooks.h"
#include "devices/discovery.h"
#include "devices/init_queue.h"
#include "engine/accel_override.h"
#include "platform/hid/event_system.h"
#include "settings/apps.h"
#include "settings/options.h"

namespace nv::test {
namespace {

using namespace nv::ui::cursor;
using devices::Dongle;
using devices::DongleType;
using devices::FeatureID;
using devices::MouseUI;
using settings::TWUsage;
using Bytes = std::vector<std::uint8_t>;

// ---- Pointer section ----

class PointerSection : public HomeTest {
 protected:
  // Each test starts from empty option and app stores, with the single app entry that global()
  // reads, and a reset override, so values from one test never reach the next.
  void SetUp() override {
    settings::setSharedOptions(std::make_shared<settings::Options>());
    auto apps = std::make_shared<settings::Apps>();
    apps->a.set({{"", settings::AnApp{}}});
    settings::setSharedApps(apps);
    engine::resetAccelOverride();
  }
  void TearDown() override { engine::resetAccelOverride(); }
  // Replaces the whole pointer option in one modify call, so each case sets both lists and the
  // enable flag together.
  void pointer(std::vector<double> acc, std::vector<double> res, bool en = true) {
    settings::sharedOptions().optCsr.modify([&](settings::OptCsr& c) {
      c.en = en;
      c.acc = std::move(acc);
      c.res = std::move(res);
    });
  }
  const settings::AnApp& global() { return settings::sharedApps().a.get().at(""); }
};

// Only the second element of each list is converted. Acceleration a becomes a × 65536 / 100, so 50
// gives 32768 and 100 gives 65536. Resolution r becomes round(131072000 / r), so 25 gives 5242880
// and 1 gives 131072000. The cases run in order, so the rows with bad input expect the values the
// 50/120 row left behind.
TEST_F(PointerSection, ApplyPointerOverrideNumbers) {
  struct Case {
    std::vector<double> acc, res;
    std::int64_t wantAcc, wantRes;
  } cases[] = {
      {{68.75, 0}, {5, 25}, 0, 5242880},
      {{68.75, 100}, {5, 25}, 65536, 5242880},
      {{68.75, 0}, {5, 1}, 0, 131072000},
      {{68.75, 50}, {5, 120}, 32768, 1092267},  // round(131072000 / 120)
      // Stored values that cannot be converted keep the previous ones.
      {{68.75, -3}, {5, 0}, 32768, 1092267},
      {{68.75, NAN}, {5, INFINITY}, 32768, 1092267},
      {{68.75}, {5}, 32768, 1092267},
  };
  for (const auto& c : cases) {
    pointer(c.acc, c.res);
    applyPointerOverride();
    EXPECT_EQ(engine::accelOverride().acc, c.wantAcc) << c.acc.size();
    EXPECT_EQ(engine::accelOverride().res, c.wantRes);
    // The override stores the modified resolution with the gain (1.0 here).
    EXPECT_EQ(global().cursorModifiedRes, c.wantRes);
  }
}

// Gain is the reciprocal of the speed factor, so a factor of 10^0.3 ≈ 1.995 stores a gain of about
// 0.501, and a factor of 1 reads back as 1. The modified resolution is the plain one times the
// gain, rounded: 5242880 × 0.501 ≈ 2.63 million.
TEST_F(PointerSection, ModifiedResolutionAndSpeedFactor) {
  pointer({68.75, 0}, {5, 25});
  applyPointerOverride();
  EXPECT_DOUBLE_EQ(speedFactor(1.0), 1.0);
  setSpeedFactor(std::pow(10.0, 0.3));  // index 3 of the factor slider
  EXPECT_NEAR(global().cursorGain, 0.501, 0.001);
  updateModifiedResolution();
  EXPECT_EQ(global().cursorModifiedRes, std::llround(5242880 * global().cursorGain));
  // A factor of 0 or below, or not finite, is not stored; a gain of 0 or below shows the lowest factor.
  for (double f : {0.0, -2.0, double(NAN), double(INFINITY)}) {
    setSpeedFactor(f);
    EXPECT_NEAR(global().cursorGain, 0.501, 0.001);
  }
  EXPECT_NEAR(speedFactor(0), std::pow(10.0, -1.4), 1e-12);
  EXPECT_NEAR(speedFactor(-1), std::pow(10.0, -1.4), 1e-12);
  // A gain that gives no resolution leaves the plain one for the held keys.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.at("").cursorGain = NAN; });
  updateModifiedResolution();
  EXPECT_EQ(global().cursorModifiedRes, 5242880);
}

// pointerSliderValue reads the element at the index truncated to an int (25.9 gives 25), and
// returns the last argument when the element is missing or NaN. setPointerValue grows a short list
// until it reaches the index.
TEST_F(PointerSection, SliderValuesOfStoredElements) {
  EXPECT_EQ(pointerSliderValue({5, 25.9}, 1, 1), 25);
  EXPECT_EQ(pointerSliderValue({5}, 1, 1), 1);
  EXPECT_EQ(pointerSliderValue({5, NAN}, 1, 0), 0);
  std::vector<double> v{5};
  setPointerValue(v, 1, 40);
  EXPECT_EQ(v, (std::vector<double>{5, 40}));
}

// Bindings look up the shared stores each time they are used, so after setSharedOptions or
// setSharedApps the next get and set reach the new store. A bar write changes only its own list.
// The speed-factor binding stores 1 / 2.0 = 0.5 as gain and reads 2.0 back.
TEST_F(PointerSection, TheSectionsControlsReadAndWriteTheStoresInPlace) {
  pointer({68.75, 40}, {5, 25}, false);
  EXPECT_FALSE(cursorControlBinding().get());
  cursorControlBinding().set(true);
  EXPECT_TRUE(settings::sharedOptions().optCsr.get().en);
  EXPECT_EQ(pointerBarBinding(true, 0).get(), 40);
  EXPECT_EQ(pointerBarBinding(false, 1).get(), 25);
  pointerBarBinding(false, 1).set(60);
  EXPECT_EQ(settings::sharedOptions().optCsr.get().res, (std::vector<double>{5, 60}));
  EXPECT_EQ(settings::sharedOptions().optCsr.get().acc, (std::vector<double>{68.75, 40})) << "only its own list";

  // The speed factor stays disabled until a cursor modifier value is stored in the global entry.
  EXPECT_FALSE(speedFactorEnabled());
  cursorModBinding().set(0x20100);
  EXPECT_EQ(global().cursorMod, 0x20100u);
  EXPECT_TRUE(speedFactorEnabled());
  speedFactorBinding().set(2.0);
  EXPECT_DOUBLE_EQ(global().cursorGain, 0.5);
  EXPECT_DOUBLE_EQ(speedFactorBinding().get(), 2.0);
  cursorHoldBinding().set(true);
  EXPECT_TRUE(settings::sharedOptions().cursorHold.get());

  // A replaced store is the one read and written.
  auto options = std::make_shared<settings::Options>();
  settings::setSharedOptions(options);
  EXPECT_FALSE(cursorHoldBinding().get());
  cursorControlBinding().set(false);
  EXPECT_FALSE(options->optCsr.get().en);
  // The new app store has no global entry, so the modifier write is dropped and the read gives 0.
  settings::setSharedApps(std::make_shared<settings::Apps>());
  cursorModBinding().set(0x40100);
  EXPECT_FALSE(settings::sharedApps().a.get().count("")) << "a missing global entry is not created";
  EXPECT_EQ(cursorModBinding().get(), 0u);
}

// ---- Mouse cards ----

class SlotControls : public HomeTest {
 protected:
  // Both ends empty the shared table so slot writes from one test never reach another.
  void SetUp() override { devices::sharedMiceUI().m.set({}); }
  void TearDown() override { devices::sharedMiceUI().m.set({}); }
};

// Each case writes slot 2 and counts observer calls. A binding must change the table in one step,
// touch no other slot, and ignore slots 4 and -1. The cases also show conversions: disengage 80 is
// stored as 50, torque keeps the low byte (0x155 gives 0x55), haptic 12 is clamped to 10 and
// stored times ten as 100, and pattern 20 is clamped to 14. In a fresh slot the gain and direction
// writes land under HScroll.
TEST_F(SlotControls, EachControlWritesItsFieldOfItsSlotAsOneChange) {
  using Check = std::function<bool(const MouseUI&)>;
  struct Case {
    const char* name;
    std::function<void(int)> write;
    Check stored;
  } cases[] = {
      {"switch", [](int i) { slotFlagBinding(i, &MouseUI::ratchetMode).set(true); },
       [](const MouseUI& m) { return m.ratchetMode; }},
      {"resolution", [](int i) { dpiIndexBinding(i).set(3); }, [](const MouseUI& m) { return m.dpiIndex == 3; }},
      {"report rate", [](int i) { reportRateIndexBinding(i).set(2); },
       [](const MouseUI& m) { return m.rpRateIdx == 2; }},
      {"quirk", [](int i) { quirkBinding(i, 0x53).set(true); },
       [](const MouseUI& m) { return m.quirks.count(0x53) && m.quirks.at(0x53); }},
      {"disengage above", [](int i) { disengageBinding(i).set(80); },
       [](const MouseUI& m) { return m.disengagePoint == 50; }},
      {"torque low byte", [](int i) { torqueBinding(i).set(0x155); }, [](const MouseUI& m) { return m.torque == 0x55; }},
      {"thumb-wheel option, any write", [](int i) { thumbWheelOptionBinding(i, TWUsage::Zoom).set(false); },
       [](const MouseUI& m) { return m.twUsage == TWUsage::Zoom; }},
      {"thumb-wheel gain of the use", [](int i) { thumbWheelGainBinding(i).set(3.0); },
       [](const MouseUI& m) { return m.twSpeed.at(TWUsage::HScroll) == 3.0; }},
      {"thumb-wheel direction of the use", [](int i) { thumbWheelDirectionBinding(i).set(true); },
       [](const MouseUI& m) { return m.twDirInv.at(TWUsage::HScroll); }},
      {"pressure", [](int i) { pressureBinding(i).set(3); },
       [](const MouseUI& m) { return m.pressure == pressureForPosition(3); }},
      {"haptic clamped, times ten", [](int i) { hapticStrengthBinding(i).set(12); },
       [](const MouseUI& m) { return m.haptic[0] == 100; }},
      {"pattern switch", [](int i) { patternEnBinding(i, 1).set(true); },
       [](const MouseUI& m) { return m.patternEn[1] && !m.patternEn[0]; }},
      {"pattern clamped", [](int i) { patternBinding(i, 1).set(20); },
       [](const MouseUI& m) { return m.pattern[1] == 14; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices::sharedMiceUI().m.set({});
    int changes = 0;
    // Only the first write is counted, because the token is removed before the writes to slots
    // outside the table.
    const auto token = devices::sharedMiceUI().m.observe([&] { ++changes; });
    c.write(2);
    devices::sharedMiceUI().m.removeObserver(token);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(c.stored(slotAt(2)));
    EXPECT_FALSE(c.stored(slotAt(1))) << "no other slot";
    c.write(4);  // outside the table: nothing
    c.write(-1);
  }
}

// Reads from short or empty lists return 0 or false instead of faulting. A write to one element
// pads the haptic, pattern and pattern-enable lists to four entries, so haptic 5 is stored as 50
// in {50, 0, 0, 0}. A disengage value of 1 is raised to 4.
TEST_F(SlotControls, ReadsFollowTheSlotAndShortListsGrow) {
  MouseUI m;
  m.haptic.clear();
  m.pattern = {7};
  m.patternEn = {};
  m.twUsage = TWUsage::VScroll;
  m.twSpeed = {{TWUsage::VScroll, 4.0}};
  m.twDirInv = {};
  devices::sharedMiceUI().m.modify([&](auto& table) { table[0] = m; });
  EXPECT_EQ(hapticStrengthBinding(0).get(), 0);
  EXPECT_EQ(patternBinding(0, 0).get(), 7);
  EXPECT_EQ(patternBinding(0, 1).get(), 0);
  EXPECT_FALSE(patternEnBinding(0, 1).get());
  EXPECT_DOUBLE_EQ(thumbWheelGainBinding(0).get(), 4.0);
  EXPECT_FALSE(thumbWheelDirectionBinding(0).get());
  EXPECT_TRUE(thumbWheelOptionBinding(0, TWUsage::VScroll).get());
  hapticStrengthBinding(0).set(5);
  disengageBinding(0).set(30);
  disengageBinding(0).set(1);
  EXPECT_EQ(slotAt(0).disengagePoint, 4) << "pulled up to the lowest point";
  patternBinding(0, 1).set(9);
  patternEnBinding(0, 1).set(true);
  const MouseUI after = slotAt(0);
  EXPECT_EQ(after.haptic, (std::vector<std::uint16_t>{50, 0, 0, 0}));
  EXPECT_EQ(after.pattern, (std::vector<std::uint8_t>{7, 9, 0, 0}));
  EXPECT_EQ(after.patternEn, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(dpiIndexBinding(7).get(), -1) << "a slot outside the table reads as an empty one";
}


// A valid slot that points at saved record 0. With a saved-list length of 1 it passes the index
// checks, so each case alone decides whether a card appears.
MouseUI mouse() {
  MouseUI m;
  m.valid = true;
  m.optIndex = 0;
  return m;
}

// cardShown needs a valid slot whose saved index lies in [0, count) and at least one thing to
// show. A report rate alone is not enough, but a battery reading of 0 is. cardSlots returns the
// indexes of such slots in ascending order (1 and 3 here) and an empty list for an all-default
// table.
TEST(MouseCards, WhichSlotsGetACard) {
  struct Case {
    const char* name;
    void (*set)(MouseUI&);
    bool card;
  } cases[] = {
      {"nothing to show", [](MouseUI&) {}, false},
      {"report rate alone", [](MouseUI& m) { m.rpRateIdx = 2; }, false},
      {"battery 0", [](MouseUI& m) { m.battery = 0; }, true},
      {"dpi", [](MouseUI& m) { m.dpiIndex = 0; }, true},
      {"smartshift", [](MouseUI& m) { m.smartShiftSupported = true; }, true},
      {"hires", [](MouseUI& m) { m.hasHiresWheel = true; }, true},
      {"onboard", [](MouseUI& m) { m.OnboardProfileValid = true; }, true},
      {"thumb", [](MouseUI& m) { m.hasThumbWheel = true; }, true},
      {"quirks", [](MouseUI& m) { m.quirks[0xC3] = false; }, true},
      {"pressure", [](MouseUI& m) { m.hasPressure = true; }, true},
      {"haptic", [](MouseUI& m) { m.hasHaptic = true; }, true},
      {"invalid", [](MouseUI& m) { m.valid = false, m.battery = 50; }, false},
      {"no saved index", [](MouseUI& m) { m.optIndex = -1, m.battery = 50; }, false},
      {"saved index beyond the list", [](MouseUI& m) { m.optIndex = 1, m.battery = 50; }, false},
  };
  for (const auto& c : cases) {
    MouseUI m = mouse();
    c.set(m);
    EXPECT_EQ(cardShown(m, 1), c.card) << c.name;
  }
  std::array<MouseUI, 4> slots{};
  slots[1] = mouse();
  slots[1].battery = 37;
  slots[3] = mouse();
  slots[3].dpiIndex = 0;
  EXPECT_EQ(cardSlots(slots, 1), (std::vector<int>{1, 3}));
  EXPECT_TRUE(cardSlots({}, 1).empty());
}

// A battery reading of 0 turns on no section, leaving only the header. SmartShift brings the
// main-wheel bar and block. Without it, a hi-res wheel shows the bar with the hi-res row alone.
// Torque appears only with both torque support and SmartShift. Haptics bring the action-ring bar
// but not pressure.
TEST(MouseCards, SectionsByCapabilities) {
  MouseUI m = mouse();
  m.battery = 0;
  EXPECT_EQ(cardSections(m), CardSections{});  // a header without a gauge
  m.battery = 37;
  m.smartShiftSupported = true;
  auto s = cardSections(m);
  EXPECT_TRUE(s.battery && s.mainWheelBar && s.mainWheelBlock);
  EXPECT_FALSE(s.torque || s.hiResAlone);
  m.torqueSupported = true;
  EXPECT_TRUE(cardSections(m).torque);
  m.smartShiftSupported = false;
  m.hasHiresWheel = true;
  s = cardSections(m);
  EXPECT_TRUE(s.mainWheelBar && s.hiResAlone);
  EXPECT_FALSE(s.mainWheelBlock || s.torque);
  m.hasHaptic = true;
  s = cardSections(m);
  EXPECT_TRUE(s.actionRingBar && s.haptic && !s.pressure);
}

// A list of more than one entry drives a list slider whose current value is list[index], or none
// when the index is outside the list. A range of minimum, step and maximum drives a range slider
// at minimum + index × step: 400 + 10 × 50 = 900. Past the maximum (400 + 73 × 50 = 4050) there is
// no value. A single-entry list, a range with equal ends or a step of 0 or below shows text
// instead. A range of fewer than three values gives only a label.
TEST(MouseCards, CurrentDpiAndTheResolutionRow) {
  struct Case {
    std::vector<int> list, range;
    int index;
    std::optional<int> dpi;
    DpiControl control;
    std::optional<int> text;
  } cases[] = {
      {{400, 800, 1600}, {}, 2, 1600, DpiControl::ListSlider, {}},
      {{400, 800, 1600}, {}, 3, {}, DpiControl::ListSlider, {}},  // an index from outside
      {{400, 800, 1600}, {}, -1, {}, DpiControl::ListSlider, {}},
      {{800}, {}, 0, {}, DpiControl::Text, 800},
      {{800}, {400, 50, 4000}, 0, 400, DpiControl::Text, 800},
      {{800}, {}, 4, {}, DpiControl::Text, {}},
      {{}, {400, 50, 4000}, 10, 900, DpiControl::RangeSlider, {}},
      {{}, {400, 50, 4000}, 73, {}, DpiControl::RangeSlider, {}},  // past the maximum
      {{}, {1000, 100, 1000}, 0, 1000, DpiControl::Text, 1000},
      {{}, {1000, 0, 2000}, 0, {}, DpiControl::Text, 1000},  // step 0: text, no division
      {{}, {1000, -50, 2000}, 2, {}, DpiControl::Text, 900},
      {{}, {400, 50}, 0, {}, DpiControl::LabelOnly, {}},
      {{}, {}, 0, {}, DpiControl::LabelOnly, {}},
  };
  for (const auto& c : cases) {
    MouseUI m = mouse();
    m.dpiList = c.list;
    m.dpiRange = c.range;
    m.dpiIndex = c.index;
    EXPECT_EQ(currentDpi(m), c.dpi) << c.list.size() << " " << c.range.size() << " " << c.index;
    auto row = dpiRow(m);
    EXPECT_EQ(row.control, c.control) << c.index;
    EXPECT_EQ(row.text, c.text) << c.index;
  }
}

// For the first feature the position is 1000 / rate − 1, so 250 gives 3 and 125 gives 7. For the
// second it is log2(rate / 125), so 2000 gives 4 and 8000 gives 6. A rate off either scale gives
// 0, and a map with neither feature gives no position.
TEST(MouseCards, ReportRatePositions) {
  const settings::FeatureMap f8060{{devices::raw(FeatureID::ID_8060), 4}};
  const settings::FeatureMap f8061{{devices::raw(FeatureID::ID_8061), 4}};
  const settings::FeatureMap both{{devices::raw(FeatureID::ID_8060), 4},
                                  {devices::raw(FeatureID::ID_8061), 5}};
  struct Case {
    const settings::FeatureMap* map;
    int rate;
    std::optional<std::int64_t> pos;
  } cases[] = {
      {&f8060, 1000, 0}, {&f8060, 250, 3},  {&f8060, 125, 7}, {&f8060, 2000, 0}, {&f8061, 125, 0},
      {&f8061, 2000, 4}, {&f8061, 8000, 6}, {&f8061, 333, 0}, {&both, 250, 3},  // the older feature first
  };
  for (const auto& c : cases) EXPECT_EQ(reportRatePosition(*c.map, c.rate), c.pos) << c.rate;
  EXPECT_EQ(reportRatePosition({}, 1000), std::nullopt);
}

// Pressure 6391 sits at position 2 and position 3 gives 7084, with higher positions clamped to it.
// A pressure matching no level maps to position 0. Haptic strength is the first entry divided by
// ten. Extra button ids come out in ascending order.
TEST(MouseCards, ConversionsOfTheWheelAndRingRows) {
  EXPECT_EQ(pressurePosition(6391), 2);
  EXPECT_EQ(pressurePosition(4000), 0);  // none of the levels: the first position
  EXPECT_EQ(pressureForPosition(3), 7084);
  EXPECT_EQ(pressureForPosition(9), 7084);
  EXPECT_EQ(hapticStrength({70, 0, 0, 0}), 7);
  EXPECT_EQ(hapticStrength({}), 0);
  EXPECT_EQ(thumbWheelOptionUse(3), TWUsage::VScroll);
  MouseUI m = mouse();
  m.quirks = {{0xC4, true}, {0x52, false}, {0x1A0, false}};
  EXPECT_EQ(extraButtonIds(m), (std::vector<std::uint16_t>{0x52, 0xC4, 0x1A0}));
}

// ---- Handlers against a simulated mouse ----

hid::HidppDeviceState cardMouse() {
  // The firmware a handler test talks to: the listed features, three controls, a three-step DPI
  // list with 800 current, and onboard mode 2.
  hid::HidppDeviceState s;
  s.features = {0x0000, 0x0001, 0x1004, 0x1B04, 0x2111, 0x2110,
                0x2121, 0x2201, 0x8061, 0x8100, 0x19B0, 0x19C0};
  s.controls = {{0x0050, 0x38, 0x01}, {0x0052, 0x3A, 0x31}, {0x00C3, 0xA9, 0x31}};
  s.dpiList = {400, 800, 1600};
  s.dpi = 800;
  s.onboardMode = 2;
  return s;
}

class CardHandlers : public DeviceTest {
 protected:
  // Discovery is pumped for three seconds so that slot 0 and saved record 0 exist before any
  // handler runs. The sent reports are then cleared so each test sees only its own requests.
  void SetUp() override {
    DeviceTest::SetUp();
    sim = attachMouse(cardMouse());
    devices::startDeviceDiscovery();
    pump(3.0);
    ASSERT_TRUE(slotAt(0).valid);
    ASSERT_EQ(slotAt(0).optIndex, 0);
    sim.device->clearSentReports();
  }
  // Requests received since the last call, as (feature index, function, parameters).
  std::vector<Bytes> received() {
    std::vector<Bytes> out;
    for (auto& r : sim.device->sentReports())
      out.push_back({r[2], static_cast<std::uint8_t>(r[3] >> 4), r[4], r[5], r[6]});
    sim.device->clearSentReports();
    return out;
  }
  // Feature indexes come from the saved record's feature map, so the expected requests follow
  // whatever index discovery assigned.
  std::uint8_t index(FeatureID f) { return saved().featureMap.at(devices::raw(f)); }
  const settings::MouseOpt& saved() { return settings::sharedMiceOpt().m.get()[0]; }
  hid::HidppDeviceState& fw() { return sim.firmware->state(); }
  SimMouse sim;
};

// Handlers take the slot, the new value and whether a click caused the change. For the DPI switch
// a click saves and may send, while a device-layer change only saves. The resolution goes out as a
// big-endian word: 800 is 0x03 0x20, and 1600, list entry 2, is 0x06 0x40.
TEST_F(CardHandlers, ResolutionSwitchAndSlider) {
  // Switched on by a click: saved, and the resolution shown is sent.
  editSlot(0, [](MouseUI& m) { m.dpiEn = true; });
  dpiSwitchChanged(0, true, true);
  EXPECT_TRUE(saved().dpiEn);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2201), 3, 0, 0x03, 0x20}}));
  editSlot(0, [](MouseUI& m) { m.dpiIndex = 2; });
  dpiSliderEnded(0);
  EXPECT_EQ(saved().dpiIndex, 2);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2201), 3, 0, 0x06, 0x40}}));
  pump(0.1);  // the request was sent, not waited for
  EXPECT_EQ(fw().dpi, 1600);
  // A change the device layer made is saved, so the record agrees with the device, and not
  // sent back to it.
  dpiSwitchChanged(0, false, false);
  EXPECT_FALSE(saved().dpiEn);
  EXPECT_TRUE(received().empty());
  dpiSwitchChanged(0, true, false);
  EXPECT_TRUE(saved().dpiEn);
  EXPECT_TRUE(received().empty());
  // Off by a click: saved, nothing sent.
  dpiSwitchChanged(0, false, true);
  EXPECT_FALSE(saved().dpiEn);
  EXPECT_TRUE(received().empty());
  // An index outside the list is saved as shown but sends nothing.
  editSlot(0, [](MouseUI& m) { m.dpiIndex = 9; });
  dpiSliderEnded(0);
  EXPECT_TRUE(received().empty());
}

// The report rate is sent as the slot's index, 4. Turning onboard off resends list entry 0, 400,
// as 0x01 0x90. Switching an extra button on or off sends the same request except for the last
// byte, 0x23 against 0x22.
TEST_F(CardHandlers, ReportRateOnboardProfileAndExtraButtons) {
  editSlot(0, [](MouseUI& m) {
    m.rpRateList = {125, 250, 500, 1000, 2000};
    m.rpRateIdx = 4;
  });
  reportRateSliderEnded(0);
  EXPECT_EQ(saved().rpRate, 4);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_8061), 3, 4, 0, 0}}));

  // Onboard off with DPI control on: host mode, the resolution again, then the rate is read.
  editSlot(0, [](MouseUI& m) {
    m.dpiEn = true;
    m.dpiIndex = 0;
    m.OnboardProfileEn = false;
  });
  onboardProfileChanged(0, false, true);
  EXPECT_FALSE(saved().OnboardProfileEn);
  // (The rate's answer may make the device layer send the saved rate again after these.)
  auto r = received();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0], (Bytes{index(FeatureID::ID_8100), 1, 2, 0, 0}));
  EXPECT_EQ(r[1], (Bytes{index(FeatureID::ID_2201), 3, 0, 0x01, 0x90}));
  EXPECT_EQ(r[2][0], index(FeatureID::ID_8061));
  EXPECT_EQ(r[2][1], 2);
  onboardProfileChanged(0, true, true);
  pump(0.1);  // the requests were sent, not waited for: their answers come now
  r = received();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0], (Bytes{index(FeatureID::ID_8100), 1, 1, 0, 0}));
  EXPECT_EQ(fw().onboardMode, 1);
  // The device layer's own change is saved and not sent back.
  onboardProfileChanged(0, false, false);
  EXPECT_FALSE(saved().OnboardProfileEn);
  EXPECT_TRUE(received().empty());
  onboardProfileChanged(0, true, false);
  EXPECT_TRUE(saved().OnboardProfileEn);
  EXPECT_TRUE(received().empty());

  extraButtonChanged(0, 0xC3, true, true);
  EXPECT_TRUE(saved().quirks.at(0xC3));
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_1B04), 3, 0x00, 0xC3, 0x23}}));
  extraButtonChanged(0, 0xC3, false, true);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_1B04), 3, 0x00, 0xC3, 0x22}}));
  extraButtonChanged(0, 0xC3, true, false);
  EXPECT_FALSE(saved().quirks.at(0xC3));
  EXPECT_TRUE(received().empty());
}

// Hi-res on sets the engine factor to 8 and sends 2, and off sets 1 and sends 0. Unlike the DPI
// switch, a hi-res change that is not a click is not even saved. Ratchet and disengage changes go
// to both SmartShift features, in that order. A torque change goes only to the second feature,
// with 75 as its last byte.
TEST_F(CardHandlers, MainWheel) {
  editSlot(0, [](MouseUI& m) { m.hiResWheel = true; });
  hiResWheelChanged(0, true, true);
  EXPECT_TRUE(saved().hiResWheel);
  EXPECT_EQ(engineValues.hiResFactor, 8.0);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2121), 2, 2, 0, 0}}));
  editSlot(0, [](MouseUI& m) { m.hiResWheel = false; });
  hiResWheelChanged(0, false, false);  // not a click: nothing
  EXPECT_TRUE(saved().hiResWheel);
  EXPECT_TRUE(received().empty());
  hiResWheelChanged(0, false, true);
  EXPECT_EQ(engineValues.hiResFactor, 1.0);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2121), 2, 0, 0, 0}}));

  // Ratchet on: both SmartShift features, in order.
  editSlot(0, [](MouseUI& m) {
    m.ratchetMode = true;
    m.disengagePoint = 50;
  });
  ratchetModeChanged(0, true, true);
  EXPECT_TRUE(saved().ratchetMode);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2110), 1, 2, 4, 0},
                                            {index(FeatureID::ID_2111), 2, 2, 4, 50}}));
  disengageSliderEnded(0);
  EXPECT_EQ(saved().disengagePoint, 50);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2110), 1, 2, 255, 0},
                                            {index(FeatureID::ID_2111), 2, 2, 255, 50}}));
  editSlot(0, [](MouseUI& m) { m.torque = 75; });
  torqueSliderEnded(0);
  EXPECT_EQ(saved().torque, 75);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_2111), 2, 2, 255, 75}}));
  pump(0.1);  // the request was sent, not waited for
  EXPECT_EQ(fw().torque, 75);
}

// Thumb-wheel handlers only save, and the saved maps follow the slot's. Uses the slot never set
// keep their defaults (HScroll gain 1.0, Zoom not inverted), and a use erased from the slot is
// erased from the record.
TEST_F(CardHandlers, ThumbWheelIsSavedAndNotSent) {
  editSlot(0, [](MouseUI& m) { m.twUsage = TWUsage::VScroll; });
  thumbWheelOptionChosen(0);
  EXPECT_EQ(saved().twUsage, TWUsage::VScroll);
  editSlot(0, [](MouseUI& m) {
    m.twSpeed[TWUsage::VScroll] = 2.5;
    m.twDirInv[TWUsage::VScroll] = true;
  });
  thumbWheelGainEnded(0);
  thumbWheelDirectionChanged(0);
  EXPECT_EQ(saved().twSpeed.at(TWUsage::VScroll), 2.5);
  EXPECT_EQ(saved().twSpeed.at(TWUsage::HScroll), 1.0);
  EXPECT_TRUE(saved().twDirInv.at(TWUsage::VScroll));
  EXPECT_FALSE(saved().twDirInv.at(TWUsage::Zoom));
  // A use the slot has no entry for loses the saved one.
  editSlot(0, [](MouseUI& m) { m.twSpeed.erase(TWUsage::VScroll); });
  thumbWheelGainEnded(0);
  EXPECT_EQ(saved().twSpeed.count(TWUsage::VScroll), 0u);
  EXPECT_TRUE(received().empty());
}

// Pressure 6391 is sent as 0x18 0xF7. A haptic end sends the strength, 70, then the chosen
// pattern, 3, while a pattern slider sends only its pattern. A pattern kind past the lists sends
// nothing, and an enable change that is not a click is not saved.
TEST_F(CardHandlers, PressureAndHaptics) {
  editSlot(0, [](MouseUI& m) { m.pressure = pressureForPosition(2); });
  pressureSliderEnded(0);
  EXPECT_EQ(saved().pressure, 6391);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_19C0), 3, 0, 0x18, 0xF7}}));
  pump(0.1);  // the request was sent, not waited for
  EXPECT_EQ(fw().pressure, 6391);

  editSlot(0, [](MouseUI& m) {
    m.haptic[0] = 70;
    m.pattern[0] = 3;
  });
  hapticStrengthEnded(0);
  EXPECT_EQ(saved().haptic, (std::vector<std::uint16_t>{70, 0, 0, 0}));
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_19B0), 2, 1, 70, 0},
                                            {index(FeatureID::ID_19B0), 4, 3, 0, 0}}));
  pump(0.1);  // the request was sent, not waited for
  EXPECT_EQ(fw().hapticLevel, 70);

  editSlot(0, [](MouseUI& m) { m.pattern[1] = 14; });
  patternSliderEnded(0, 1);
  EXPECT_EQ(saved().pattern[1], 14);
  EXPECT_EQ(received(), (std::vector<Bytes>{{index(FeatureID::ID_19B0), 4, 14, 0, 0}}));
  pump(0.1);  // the request was sent, not waited for
  ASSERT_FALSE(fw().playedWaveforms.empty());
  EXPECT_EQ(fw().playedWaveforms.back(), 14);
  patternSliderEnded(0, 7);  // a kind the lists lack
  EXPECT_TRUE(received().empty());

  patternEnableChanged(0, 1, true, true);
  EXPECT_TRUE(saved().patternEn[1]);
  patternEnableChanged(0, 1, false, false);
  EXPECT_TRUE(saved().patternEn[1]);
  EXPECT_TRUE(received().empty());
}

// With an empty feature map, values are still saved but nothing is sent. With a saved index beyond
// the list nothing is saved either, and slots outside the table are ignored.
TEST_F(CardHandlers, FeaturesNotListedOrNoSavedRecordSendNothing) {
  settings::sharedMiceOpt().m.modify([](auto& m) { m[0].featureMap.clear(); });
  editSlot(0, [](MouseUI& m) { m.pressure = 7084; });
  pressureSliderEnded(0);
  hapticStrengthEnded(0);
  ratchetModeChanged(0, true, true);
  EXPECT_EQ(saved().pressure, 7084);
  EXPECT_TRUE(received().empty());
  // A slot whose saved index is beyond the list: nothing saved, nothing sent.
  editSlot(0, [](MouseUI& m) { m.optIndex = 5; });
  ratchetModeChanged(0, false, true);
  torqueSliderEnded(0);
  EXPECT_TRUE(saved().ratchetMode);
  EXPECT_TRUE(received().empty());
  // Slots outside the table.
  dpiSliderEnded(7);
  hiResWheelChanged(-1, true, true);
  EXPECT_TRUE(received().empty());
}

// ---- Receiver cards ----

Dongle receiver(DongleType type, int pairing = -1) {
  Dongle d;
  d.valid = true;
  d.dongleType = type;
  d.pairing = pairing;
  return d;
}

// A positive pairing countdown disables the card, and 0 enables it again. In these cases the pair
// button goes off at 6 paired on Unifying, 1 on Lightspeed and 9 on Bolt. Unifying and Bolt show
// six slot rows and Lightspeed shows one. Lightspeed shares the Unifying help key.
TEST(ReceiverCards, EnableRulesAndTitles) {
  struct Case {
    DongleType type;
    int pairing, paired;
    bool card, button;
    std::size_t rows;
  } cases[] = {
      {DongleType::Unifying, -1, 0, true, true, 6},    {DongleType::Unifying, -1, 6, true, false, 6},
      {DongleType::Bolt, 30, 2, false, true, 6},       {DongleType::Bolt, 7, 2, false, true, 6},
      {DongleType::Bolt, 0, 2, true, true, 6},  // the countdown ran out without a close
      {DongleType::Lightspeed, -1, 1, true, false, 1}, {DongleType::Lightspeed, -1, 0, true, true, 1},
      {DongleType::Bolt, -1, 9, true, false, 6},
  };
  for (const auto& c : cases) {
    Dongle d = receiver(c.type, c.pairing);
    d.pairedCount = c.paired;
    EXPECT_EQ(receiverCardEnabled(d), c.card) << c.pairing;
    EXPECT_EQ(pairButtonEnabled(d), c.button) << c.paired;
    EXPECT_EQ(receiverSlotRows(d).size(), c.rows);
  }
  EXPECT_STREQ(receiverTitleKey(DongleType::Lightspeed), "Title lightspeed Receiver");
  EXPECT_STREQ(receiverHelpKey(DongleType::Bolt), "Help bolt pairing");
  EXPECT_STREQ(receiverHelpKey(DongleType::Lightspeed), "Help unifying pairing");
}

// Row text is the one-based slot number, a tab and the name, or --- for an empty slot. A paired,
// connected slot is bright and offers unpair.
TEST(ReceiverCards, SlotRows) {
  Dongle d = receiver(DongleType::Unifying);
  d.paired[1] = true;
  d.connected[1] = true;
  d.pairName[1] = "MX Anywhere";
  auto rows = receiverSlotRows(d);
  EXPECT_EQ(rows[0].text, "1\t---");
  EXPECT_FALSE(rows[0].bright || rows[0].unpair);
  EXPECT_EQ(rows[1].text, "2\tMX Anywhere");
  EXPECT_TRUE(rows[1].bright && rows[1].unpair);
  d.pairing = 12;
  EXPECT_FALSE(receiverSlotRows(d)[1].bright);  // every name dimmed while pairing
}

// The position is clamped to the passkey's length, so 9 gives all of it entered and −3 gives none.
// It counts characters, not bytes, so position 1 takes the three-byte arrow whole. A receiver
// built without a countdown gives no split.
TEST(ReceiverCards, PasskeySplit) {
  struct Case {
    int pos;
    const char *entered, *rest;
  } cases[] = {
      {0, "", "123456"}, {2, "12", "3456"}, {6, "123456", ""}, {9, "123456", ""}, {-3, "", "123456"}};
  for (const auto& c : cases) {
    Dongle d = receiver(DongleType::Bolt, 20);
    d.passkeyStr = "123456";
    d.passkeyPos = c.pos;
    auto s = passkeySplit(d);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, c.entered) << c.pos;
    EXPECT_EQ(s->second, c.rest) << c.pos;
  }
  Dongle d = receiver(DongleType::Bolt, 20);
  d.passkeyStr =
      "\xE2\x86\x90"
      "12";  // a left arrow, then digits
  d.passkeyPos = 1;
  EXPECT_EQ(passkeySplit(d)->first, "\xE2\x86\x90");
  EXPECT_FALSE(passkeySplit(receiver(DongleType::Bolt)));
}

}  // namespace
}  // namespace nv::test
