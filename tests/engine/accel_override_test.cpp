/*
 * Tests for the pointer acceleration override and its unit conversions, checked through the event
 * system's recorded property writes. Start reads the acceleration and resolution of each mouse
 * service and writes the stored override values. Restore writes the values read at start back, and
 * applying the override switches resolution between plain and gain-modified while the modifiers
 * are held. Services added or removed while running, including through changes to the machine
 * description file, are followed on the main queue. The numbers trace the conversions: resolution
 * property = 131072000 / value and acceleration property = value × 655.36.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "key_engine_fixture.h"
#include "platform/hid/event_system.h"
#include "platform/home/home.h"
#include "platform/machine_file.h"
#include "support/process.h"

namespace nv::engine::test {
namespace {

namespace hid = platform::hid;

// A property write as (service, key, value).
struct W {
  // Service the write went to.
  hid::ServiceId service;
  std::string key;
  std::int64_t value;
  bool operator==(const W&) const = default;
};
void PrintTo(const W& w, std::ostream* os) { *os << w.service << ":" << w.key << "=" << w.value; }

// Converts the event system's write log from index from onward; taking a size first and passing it
// lets a test see only the writes a later step made.
std::vector<W> writes(std::size_t from = 0) {
  std::vector<W> out;
  const auto& all = hid::EventSystem::shared().writes();
  for (std::size_t i = from; i < all.size(); ++i)
    out.push_back({all[i].service, all[i].key, std::get<std::int64_t>(all[i].value)});
  return out;
}

// Properties of a mouse service whose system values are 45056 and 26214400, that is acceleration
// 68.75 and resolution 5 in stored units; a null product leaves the Product key out.
std::map<std::string, hid::PropertyValue> mouse(const char* product, std::int64_t acc = 45056,
                                                std::int64_t res = 26214400) {
  std::map<std::string, hid::PropertyValue> p{{"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")},
                                              {"HIDMouseAcceleration", acc},
                                              {"HIDPointerResolution", res}};
  if (product) p["Product"] = std::string(product);
  return p;
}

class AccelOverrideTest : public EngineTest {
 protected:
  hid::EventSystem& es() { return hid::EventSystem::shared(); }
  // The built-in service is the first one the event system lists.
  hid::ServiceId builtIn() { return es().services().front(); }
  void overrideOn(bool on = true) {
    // Only the enable flag of the stored override options is changed; the stored values stay as
    // they are.
    settings::sharedOptions().optCsr.modify([&](settings::OptCsr& c) { c.en = on; });
  }
};

TEST(AccelUnits, NearestRoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    double in;
    std::optional<std::int64_t> out;
  };
  // 0.49999999999999994 is the largest double below 0.5 and must round to 0; adding 0.5 in double
  // would round that sum to 1.0. NaN, infinity and ±9.3e18, which is past the int64 range of about
  // ±9.22e18, are refused.
  const Case cases[] = {{2.5, 3},   {-2.5, -3}, {2.4999, 2}, {0.49999999999999994, 0},
                        {-0.5, -1}, {0.0, 0},   {std::nan(""), std::nullopt},
                        {std::numeric_limits<double>::infinity(), std::nullopt},
                        {9.3e18, std::nullopt}, {-9.3e18, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(nearestInteger(c.in), c.out) << c.in;
}

TEST(AccelUnits, ResolutionAndAccelerationConversions) {
  // 131072000 / 25 = 5242880 and 131072000 / 5 = 26214400: a larger resolution value gives a
  // smaller property.
  EXPECT_EQ(resolutionProperty(25.0), 5242880);
  EXPECT_EQ(resolutionProperty(5.0), 26214400);
  // 68.75 × 655.36 = 45056.
  EXPECT_EQ(accelerationProperty(68.75), 45056);
  EXPECT_EQ(accelerationProperty(0.0), 0);
  // No zero or negative resolution, no overflow.
  for (double bad : {0.0, -5.0, 1e-300, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(resolutionProperty(bad), std::nullopt) << bad;
  EXPECT_EQ(accelerationProperty(1e300), std::nullopt);
}

TEST_F(AccelOverrideTest, DefaultsAreWrittenAtStartAndTheSystemValuesRestored) {
  overrideOn();
  auto s = builtIn();
  startAccelerationOverride();
  // Start writes resolution 25 (5242880) and acceleration 0, and the plain resolution 5242880 also
  // becomes the modified one when the gain leaves it unchanged.
  EXPECT_EQ(writes(), (std::vector<W>{{s, "HIDPointerResolution", 5242880}, {s, "HIDMouseAcceleration", 0}}));
  EXPECT_EQ(global().cursorModifiedRes, 5242880);
  EXPECT_EQ(settings::AnApp::currentCursorModifiedRes(), 5242880);

  auto before = es().writes().size();
  restoreAcceleration();
  // Restore writes back the built-in service's values from before start, 26214400 and 45056.
  EXPECT_EQ(writes(before), (std::vector<W>{{s, "HIDPointerResolution", 26214400}, {s, "HIDMouseAcceleration", 45056}}));
}

TEST_F(AccelOverrideTest, TheValuesInForceBeforeStartAreTheOnesRestored) {
  overrideOn();
  auto s = es().addService(mouse("MX", 32768, 13107200));
  startAccelerationOverride();
  auto before = es().writes().size();
  // Switching the override off restores, whatever the user's values were.
  overrideOn(false);
  restoreAcceleration();
  auto after = writes(before);
  // The third and fourth writes go to the added mouse and carry its own earlier values, 13107200
  // and 32768, not the defaults.
  EXPECT_EQ(after.at(2), (W{s, "HIDPointerResolution", 13107200}));
  EXPECT_EQ(after.at(3), (W{s, "HIDMouseAcceleration", 32768}));
}

TEST_F(AccelOverrideTest, ModifierGainWritesTheModifiedResolutionWhileHeld) {
  overrideOn();
  global().cursorGain = 2.0;
  auto s = builtIn();
  startAccelerationOverride();
  // Gain 2 doubles the plain resolution property: 5242880 × 2 = 10485760.
  EXPECT_EQ(global().cursorModifiedRes, 10485760);
  auto before = es().writes().size();
  accelOverride().useAppRes = true;
  applyAccelerationOverride();
  accelOverride().useAppRes = false;
  applyAccelerationOverride();
  // Holding the modifiers writes the modified resolution and releasing writes the plain one;
  // acceleration is written as 0 both times.
  EXPECT_EQ(writes(before), (std::vector<W>{{s, "HIDPointerResolution", 10485760},
                                            {s, "HIDMouseAcceleration", 0},
                                            {s, "HIDPointerResolution", 5242880},
                                            {s, "HIDMouseAcceleration", 0}}));
}

TEST_F(AccelOverrideTest, ServicesAppearingAndGoingAway) {
  overrideOn();
  startAccelerationOverride();
  auto before = es().writes().size();
  auto added = es().addService(mouse("MX Anywhere"));
  auto noProduct = es().addService(mouse(nullptr));
  auto otherType = es().addService({{"Product", std::string("Pad")},
                                    {"HIDPointerAccelerationType", std::string("HIDTrackpadAcceleration")}});
  auto keyboard = es().addService({{"Product", std::string("Keys")}, {"DeviceUsage", std::int64_t{6}},
                                   {"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")}});
  // Added services are picked up on the main queue, so nothing is written until the loop runs.
  EXPECT_TRUE(writes(before).empty()) << "matching notices arrive on the main queue";
  loop().runUntilIdle();
  // Only the mouse with a product is written. The trackpad type is tracked without being written,
  // while the service lacking a product and the one with DeviceUsage 6 are not tracked.
  EXPECT_EQ(writes(before), (std::vector<W>{{added, "HIDPointerResolution", 5242880},
                                            {added, "HIDMouseAcceleration", 0}}));
  EXPECT_TRUE(pointerServices().count(added));
  EXPECT_TRUE(pointerServices().count(otherType));
  EXPECT_FALSE(pointerServices().count(noProduct));
  EXPECT_FALSE(pointerServices().count(keyboard));

  // A mouse plugged in while the gain modifiers are held gets the plain resolution.
  global().cursorGain = 3.0;
  updateAccelerationOverride();
  accelOverride().useAppRes = true;
  before = es().writes().size();
  // A service that appears while the modified resolution is in use still receives the plain one,
  // 5242880.
  auto late = es().addService(mouse("Late"));
  loop().runUntilIdle();
  EXPECT_EQ(writes(before), (std::vector<W>{{late, "HIDPointerResolution", 5242880},
                                            {late, "HIDMouseAcceleration", 0}}));

  es().removeService(added);
  loop().runUntilIdle();
  EXPECT_FALSE(pointerServices().count(added));
  before = es().writes().size();
  applyAccelerationOverride();
  // After removal the service is no longer written; the trackpad type service is never written.
  for (const auto& w : writes(before)) EXPECT_NE(w.service, added);
  for (const auto& w : writes(before)) EXPECT_NE(w.service, otherType);
}

TEST_F(AccelOverrideTest, OverrideOffWritesNothingButStillKeepsTheModifiedResolution) {
  global().cursorGain = 1.5;
  startAccelerationOverride();
  es().addService(mouse("MX"));
  loop().runUntilIdle();
  // With the override off, nothing is written on start, on new services or after wake. The
  // modified resolution is still computed: 5242880 × 1.5 = 7864320.
  EXPECT_TRUE(es().writes().empty());
  // The built-in service and the added mouse.
  EXPECT_EQ(pointerServices().size(), 2u);
  EXPECT_EQ(global().cursorModifiedRes, 7864320);
  applyAccelerationOverrideAfterWake();
  EXPECT_TRUE(es().writes().empty());
}

TEST_F(AccelOverrideTest, StoredValuesThatCannotBeWrittenAreRefused) {
  overrideOn();
  settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) {
    // Resolution 0 has no property and acceleration 1e300 overflows; both stored values are
    // refused.
    c.res[1] = 0.0;
    c.acc[1] = 1e300;
  });
  // A negative gain gives no resolution, so the modified resolution stays at the plain 5242880.
  global().cursorGain = -2.0;
  auto s = builtIn();
  startAccelerationOverride();
  // The unusable values keep the state's own; a gain giving no resolution leaves the plain one.
  EXPECT_EQ(writes(), (std::vector<W>{{s, "HIDPointerResolution", 5242880}, {s, "HIDMouseAcceleration", 0}}));
  EXPECT_EQ(global().cursorModifiedRes, 5242880);

  // A damaged saved value is not restored.
  settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) { c.res[0] = -1.0; });
  auto before = es().writes().size();
  restoreAcceleration();
  EXPECT_TRUE(writes(before).empty());
}

TEST_F(AccelOverrideTest, WakeDropsTheModifiedResolution) {
  overrideOn();
  global().cursorGain = 2.0;
  startAccelerationOverride();
  accelOverride().useAppRes = true;
  auto before = es().writes().size();
  // Wake clears the held-modifier flag, so the first write is the plain 5242880 and not the
  // doubled one.
  applyAccelerationOverrideAfterWake();
  EXPECT_FALSE(accelOverride().useAppRes);
  EXPECT_EQ(writes(before).at(0).value, 5242880);
}

}  // namespace
}  // namespace nv::engine::test

namespace nv::engine::test {
namespace {

// Wraps the entries in the PointerServices key and array, ready for the machine description file.
std::string pointerServicesBody(const std::vector<std::string>& entries) {
  std::string body = "<key>PointerServices</key><array>";
  for (const auto& e : entries) body += e;
  return body + "</array>";
}
const char* kMouseEntry =
    "<dict><key>Product</key><string>MX</string><key>HIDPointerAccelerationType</key><string>HIDMouseAcceleration</string>"
    "<key>HIDMouseAcceleration</key><integer>32768</integer><key>HIDPointerResolution</key><integer>13107200</integer></dict>";
// A pen tablet that reports through the mouse acceleration keys, but is no mouse.
const char* kTabletEntry =
    "<dict><key>Product</key><string>Tablet</string><key>HIDPointerAccelerationType</key><string>HIDMouseAcceleration</string>"
    "<key>DeviceUsagePage</key><integer>13</integer><key>DeviceUsage</key><integer>2</integer>"
    "<key>HIDMouseAcceleration</key><integer>1000000</integer><key>HIDPointerResolution</key><integer>1000</integer></dict>";
const char* kLateMouseEntry =
    "<dict><key>Product</key><string>Late Mouse</string><key>HIDPointerAccelerationType</key><string>HIDMouseAcceleration</string>"
    "<key>HIDMouseAcceleration</key><integer>32768</integer><key>HIDPointerResolution</key><integer>13107200</integer></dict>";

TEST_F(AccelOverrideTest, OnlyTheMiceTheOverrideWritesAreReadForRestoring) {
  // The event system is rebuilt from the rewritten file, so its services are the file's entries.
  nv::test::writeMachineDescription(pointerServicesBody({kMouseEntry, kTabletEntry}));
  hid::EventSystem::reset();
  overrideOn();
  startAccelerationOverride();
  const auto mx = es().services().front();
  auto before = es().writes().size();
  restoreAcceleration();
  // Only the mouse entry is restored; the tablet's values are neither read nor written.
  EXPECT_EQ(writes(before), (std::vector<W>{{mx, "HIDPointerResolution", 13107200}, {mx, "HIDMouseAcceleration", 32768}}));
  const auto& c = settings::sharedOptions().optCsr.get();
  // Stored values in override units: 32768 / 655.36 = 50 and 131072000 / 13107200 = 10.
  EXPECT_DOUBLE_EQ(c.acc[0], 32768 / 655.36);
  EXPECT_DOUBLE_EQ(c.res[0], 131072000.0 / 13107200);
}

TEST_F(AccelOverrideTest, PointerServicesAddedToAndRemovedFromTheMachineFileWhileRunning) {
  nv::test::writeMachineDescription(pointerServicesBody({kMouseEntry}));
  hid::EventSystem::reset();
  overrideOn();
  startAccelerationOverride();
  const auto mx = es().services().front();
  ASSERT_EQ(pointerServices().size(), 1u);
  auto before = es().writes().size();
  // The file changes under the running program (no reload asked for).
  auto rewrite = [](const std::string& body) {
    // The file is truncated and rewritten in place while the program runs; the test asks for no
    // reload.
    std::ofstream out(platform::home() / "machine.plist", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << body << "</dict></plist>\n";
  };
  rewrite(pointerServicesBody({kMouseEntry, kLateMouseEntry}));
  auto serviceCount = [&](std::size_t n) {
    // Polls for up to 10 s, running pending main-loop work each time, until the tracked service
    // count reaches n.
    return nv::test::waitFor(
        [&] {
          loop().runPending();
          return pointerServices().size() == n;
        },
        std::chrono::seconds(10));
  };
  ASSERT_TRUE(serviceCount(2));
  hid::ServiceId late = 0;
  for (auto s : pointerServices())
    if (s != mx) late = s;
  // The mouse found in the file while running gets the defaults, like one plugged in.
  EXPECT_EQ(writes(before), (std::vector<W>{{late, "HIDPointerResolution", 5242880}, {late, "HIDMouseAcceleration", 0}}));

  // Dropping the first entry must remove its service while the remaining one keeps its id.
  rewrite(pointerServicesBody({kLateMouseEntry}));
  ASSERT_TRUE(serviceCount(1));
  EXPECT_EQ(*pointerServices().begin(), late) << "the entry that stayed keeps its service";
}

}  // namespace
}  // namespace nv::engine::test
