#pragma once

// Pieces of machine descriptions (machine.plist) that several whole-program tests share.
namespace nv::test {

// A Logitech keyboard on Bluetooth with a backlight and four special keys, as the Keys tab shows it
// in a card. Its backlight is off, as a new saved record holds it: the set-up's answers then agree
// with what the card shows before they come, so a click made while they still come is not undone
// by them.
inline constexpr const char* kBacklitLogitechKeyboard = R"(<key>HIDDevices</key><array>
  <dict>
    <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>45915</integer>
    <key>Transport</key><string>Bluetooth Low Energy</string>
    <key>Product</key><string>MX Keys</string><key>Manufacturer</key><string>Logitech</string>
    <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>
    <key>DeviceUsagePairs</key><array>
      <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict>
      <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
    </array>
    <key>HIDPP</key><dict>
      <key>Features</key><array><integer>0</integer><integer>1</integer><integer>4096</integer><integer>6916</integer>
        <integer>6530</integer><integer>16547</integer><integer>17713</integer></array>
      <key>Controls</key><array>
        <dict><key>CID</key><integer>111</integer><key>TID</key><integer>111</integer><key>Flags</key><integer>116</integer></dict>
        <dict><key>CID</key><integer>195</integer><key>Flags</key><integer>48</integer></dict>
        <dict><key>CID</key><integer>208</integer><key>Flags</key><integer>52</integer></dict>
        <dict><key>CID</key><integer>422</integer><key>Flags</key><integer>48</integer></dict>
      </array>
      <key>Platforms</key><array>
        <dict><key>Index</key><integer>0</integer><key>Desc</key><integer>0</integer><key>OSMask</key><integer>4</integer></dict>
      </array>
      <key>BatteryLevel</key><integer>70</integer>
      <key>BacklightEnable</key><integer>0</integer><key>BacklightLevel</key><integer>3</integer>
    </dict>
  </dict>
</array>)";

}  // namespace nv::test
