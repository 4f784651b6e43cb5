// The Cursor tab of the real program on a virtual X display, driven with real X input: a
// Bluetooth mouse's resolution switched on and moved, the pointer override switched on and its
// speed moved, and a Bolt receiver paired with a device in range that enters its passkey.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/device_options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMachine = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PointerServices</key><array><dict>
  <key>Product</key><string>Desk Mouse</string>
  <key>HIDPointerAccelerationType</key><string>HIDMouseAcceleration</string>
  <key>HIDMouseAcceleration</key><integer>45056</integer>
  <key>HIDPointerResolution</key><integer>5242880</integer>
</dict></array>
<key>HIDDevices</key><array>
  <dict>
    <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>45091</integer>
    <key>Transport</key><string>Bluetooth Low Energy</string>
    <key>Product</key><string>MX Master 3</string><key>Manufacturer</key><string>Logitech</string>
    <key>DeviceUsagePairs</key><array>
      <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer></dict>
      <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
    </array>
    <key>HIDPP</key><dict>
      <key>Features</key><array><integer>0</integer><integer>1</integer><integer>8705</integer></array>
      <key>DPIList</key><array><integer>400</integer><integer>800</integer><integer>1600</integer><integer>3200</integer></array>
      <key>DPI</key><integer>800</integer>
    </dict>
  </dict>
  <dict>
    <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50504</integer>
    <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
    <key>PrimaryUsagePage</key><integer>65280</integer><key>PrimaryUsage</key><integer>1</integer>
    <key>Receiver</key><dict>
      <key>Kind</key><string>Bolt</string>
      <key>InRange</key><dict><key>Kind</key><integer>2</integer><key>Name</key><string>MX Anywhere 3</string>
        <key>Passkey</key><string>314159</string></dict>
    </dict>
  </dict>
</array>
</dict></plist>
)";

// The values written to the pointer service under key, in order.
std::vector<std::string> written(const test::TempHome& home, const std::string& key) {
  std::ifstream in(home.path() / "run/service-properties.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"key\":\"" + key + "\"") == std::string::npos) continue;
    auto at = line.find("\"value\":");
    if (at == std::string::npos) continue;
    auto end = line.find_first_of(",}", at);
    out.push_back(line.substr(at + 8, end - at - 8));
  }
  return out;
}

TEST(XvfbCursorTab, ResolutionPointerSpeedAndPairingByRealClicks) {
  test::TempHome home;
  {
    std::ofstream machine(home.path() / "machine.plist");
    machine << kMachine;
  }
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "1", [&] { return x.hasEntry("widget", "cursorControl"); }))
      << "the Cursor tab is shown";

  // The mouse's card: resolution control on, then one step up the list (800 to 1600).
  // The cards are laid out again when one comes or changes its rows: first both in their last
  // shape (the receiver's with its pair button, the mouse's with the slider of its list).
  auto pair = x.waitForEntry("widget", "pairButton");
  ASSERT_TRUE(pair) << "the receiver was set up and its card shown";
  auto dpi = x.waitForEntry("widget", "dpiSlider");
  ASSERT_TRUE(dpi) << "the mouse was set up and its card shown";
  auto dpiSwitch = x.waitForEntry("widget", "Toggle enable DPI Control");
  ASSERT_TRUE(dpiSwitch);
  auto isOn = [&](const char* name) {
    auto e = x.entry("widget", name);
    return e && e->value == "on";
  };
  ASSERT_TRUE(x.clickEntry("widget", "Toggle enable DPI Control", [&] { return isOn("Toggle enable DPI Control"); }))
      << "the resolution switch is on";
  const auto dpiShown = [&] {
    auto e = x.entry("widget", "dpiSlider");
    return e ? e->value : std::string();
  };
  const std::string dpiBefore = dpiShown();
  dpi = x.waitForEntry("widget", "dpiSlider");
  ASSERT_TRUE(dpi);
  ASSERT_TRUE(x.clickUntil(dpi->frame.x + dpi->frame.w - 4, dpi->frame.centerY(),
                           [&] { return dpiShown() != dpiBefore; }))
      << "the resolution slider moved";

  // The pointer override: on, then the speed one step up (25 to 26).
  auto control = x.waitForEntry("widget", "cursorControl");
  ASSERT_TRUE(control);
  ASSERT_TRUE(x.clickEntry("widget", "cursorControl", [&] { return isOn("cursorControl"); }))
      << "the pointer override is on";
  auto speed = x.waitForEntry("widget", "speedSlider");
  ASSERT_TRUE(speed);
  const std::string wanted = std::to_string(std::llround(131072000.0 / 26));
  auto speedWritten = [&] {
    for (const auto& v : written(home, "HIDPointerResolution"))
      if (v == wanted) return true;
    return false;
  };
  ASSERT_TRUE(test::waitFor([&] { return !written(home, "HIDPointerResolution").empty(); }, 20s))
      << "switching the override on writes the pointer service";
  ASSERT_TRUE(x.clickUntil(speed->frame.x + speed->frame.w - 4, speed->frame.centerY(), speedWritten))
      << "the new speed reaches the pointer service";

  // Pairing on the Bolt card: the device in range enters its passkey and takes slot 1.
  pair = x.waitForEntry("widget", "pairButton");
  ASSERT_TRUE(pair);
  // Clicked again only if nothing came of it: while pairing runs the card takes no clicks.
  x.clickEntry("widget", "pairButton", [&] { return x.hasEntry("widget", "unpair0"); });
  EXPECT_TRUE(x.waitForEntry("widget", "unpair0", 30s)) << "the paired device is listed";
  auto png = x.grabScreen(test::binaryDir() / "screenshots" / "xvfb-cursor-tab.png");
  EXPECT_TRUE(png);

  EXPECT_EQ(x.quitProgram(), 0);
  // At quit the values read at start go back to the service.
  auto res = written(home, "HIDPointerResolution");
  auto acc = written(home, "HIDMouseAcceleration");
  ASSERT_FALSE(res.empty());
  ASSERT_FALSE(acc.empty());
  EXPECT_EQ(res.back(), "5242880");
  EXPECT_EQ(acc.back(), "45056");
  // The stored mouse record holds the resolution switch and index.
  settings::loadStoredSettings();
  const auto& mice = settings::sharedMiceOpt().m.get();
  auto mx = settings::findMouseOpt(mice, {"MX Master 3", "Logitech"});
  ASSERT_TRUE(mx);
  EXPECT_TRUE(mice[*mx].dpiEn);
  EXPECT_EQ(mice[*mx].dpiIndex, 2);
}

}  // namespace
}  // namespace nv
