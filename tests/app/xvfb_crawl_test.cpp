// The crawl: the real program on a virtual display with a rich machine (Logitech mice and
// keyboards, a receiver with a paired mouse, a plain keyboard, a few hundred installed
// applications, stored bindings of every kind and a few exceptions), driven with real X input
// through every tab: every control the ui map lists is acted on as a person would (switches
// switched, sliders moved, check boxes ticked, menus opened with their submenus and an
// entry chosen, popovers and pickers opened and searched, delete buttons clicked twice, text
// typed), in English and in German. After each step the program must still run and answer (its
// main loop echoes the driver's token). The controls come from the map by kind, so a control
// added later is crawled too; each is printed as it is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/launchservices/launch_services.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/binding_builders.h"
#include "support/many_apps.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "app/xvfb_script.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using settings::ActDir;
using settings::ActGes;
using test::UiEntry;

constexpr std::uint64_t kCmd = 0x100000, kAlt = 0x80000, kShift = 0x20000, kCtrl = 0x40000;

// A Logitech mouse with a high-resolution wheel, a thumb wheel, a force button and haptics on
// Bluetooth; a Logitech keyboard with a backlight; a receiver with a paired mouse; a plain
// keyboard; a pointer service.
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
    <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>45108</integer>
    <key>Transport</key><string>Bluetooth Low Energy</string>
    <key>Product</key><string>MX Master 3S</string><key>Manufacturer</key><string>Logitech</string>
    <key>DeviceUsagePairs</key><array>
      <dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>2</integer></dict>
      <dict><key>DeviceUsagePage</key><integer>65347</integer><key>DeviceUsage</key><integer>514</integer></dict>
    </array>
    <key>HIDPP</key><dict>
      <key>Features</key><array><integer>0</integer><integer>1</integer><integer>4096</integer><integer>6916</integer>
        <integer>8464</integer><integer>8528</integer><integer>8705</integer><integer>8481</integer>
        <integer>32865</integer><integer>6576</integer><integer>6592</integer></array>
      <key>Controls</key><array>
        <dict><key>CID</key><integer>82</integer><key>TID</key><integer>58</integer><key>Flags</key><integer>49</integer></dict>
        <dict><key>CID</key><integer>83</integer><key>TID</key><integer>59</integer><key>Flags</key><integer>49</integer></dict>
        <dict><key>CID</key><integer>86</integer><key>TID</key><integer>60</integer><key>Flags</key><integer>49</integer></dict>
        <dict><key>CID</key><integer>195</integer><key>TID</key><integer>156</integer><key>Flags</key><integer>49</integer></dict>
        <dict><key>CID</key><integer>196</integer><key>TID</key><integer>157</integer><key>Flags</key><integer>49</integer></dict>
      </array>
      <key>DPIList</key><array><integer>400</integer><integer>800</integer><integer>1600</integer><integer>3200</integer></array>
      <key>DPI</key><integer>800</integer>
      <key>BatteryLevel</key><integer>60</integer>
    </dict>
  </dict>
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
        <dict><key>CID</key><integer>195</integer><key>TID</key><integer>195</integer><key>Flags</key><integer>48</integer></dict>
        <dict><key>CID</key><integer>208</integer><key>TID</key><integer>208</integer><key>Flags</key><integer>52</integer></dict>
        <dict><key>CID</key><integer>422</integer><key>TID</key><integer>422</integer><key>Flags</key><integer>48</integer></dict>
      </array>
      <key>Platforms</key><array><dict><key>Index</key><integer>0</integer><key>Desc</key><integer>0</integer>
        <key>OSMask</key><integer>4</integer></dict></array>
      <key>BatteryLevel</key><integer>70</integer>
      <key>BacklightEnable</key><integer>1</integer><key>BacklightLevel</key><integer>3</integer>
    </dict>
  </dict>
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
    <key>VendorID</key><integer>1452</integer><key>ProductID</key><integer>592</integer>
    <key>Transport</key><string>USB</string><key>Product</key><string>Ergonomic Split Keyboard with Numeric Pad and Wrist Rest</string><key>Manufacturer</key><string>Acme</string>
    <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>
    <key>DeviceUsagePairs</key><array><dict><key>DeviceUsagePage</key><integer>1</integer><key>DeviceUsage</key><integer>6</integer></dict></array>
  </dict>
</array>
</dict></plist>
)";

// Bindings of every family on the global entry (clicks, long presses, moves, wheels, chords,
// hot keys, modifier clicks, a "Url" binding, keys) and a few exceptions of installed
// applications with bindings of their own, one switched off.
void storeSettings(const std::vector<test::InstalledBundle>& bundles) {
  platform::ScopedManualLoop loop;
  settings::resetSharedStores();
  settings::AnApp global;
  auto& btn = global.btn;
  btn[2][0][ActGes::Click][ActDir::None] = test::hotkey(kCmd, 8);
  btn[3][0][ActGes::Click][ActDir::None] = test::action("Volume Up");
  btn[4][0][ActGes::Click][ActDir::None] = test::modClick(kAlt, 4);
  btn[5][0][ActGes::LongPress][ActDir::None] = test::action("Backlight Up");
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right})
    btn[6][0][ActGes::Move][d] = test::action(d == ActDir::Up ? "3 Finger Swipe U" : d == ActDir::Down ? "3 Finger Swipe D"
                                              : d == ActDir::Left ? "3 Finger Swipe L" : "3 Finger Swipe R");
  for (auto d : {ActDir::Up, ActDir::Down}) btn[3][0][ActGes::Scroll][d] = test::action("App Switch");
  btn[7][kShift >> 16][ActGes::Click][ActDir::None] = test::hotkey(kCmd | kShift, 4);
  btn[1][0x8000 | (3 << 8)][ActGes::Click][ActDir::None] = test::action("Volume Down");
  settings::BindAction docs = test::action("Url");
  docs.hotkeyName = "Docs";
  docs.appName = "https://example.com/docs";
  btn[8][0][ActGes::Click][ActDir::None] = docs;
  global.key[122][0] = docs;
  global.key[0][0] = test::hotkey(kCmd, 1);
  global.key[1][kCmd >> 16] = test::hotkey(kCmd | kAlt, 2);
  global.key[2][0] = test::modClick(kCtrl, 5);
  global.key[4][0] = test::action("Volume Mute");
  global.panBtn = 2;
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    m[""] = global;
    for (std::size_t i = 0; i < 5 && i < bundles.size(); ++i) {
      settings::AnApp e;
      e.enabled = i != 4;
      // The bundle's own URL, as adding it in the Apps tab stores: the lists show its name.
      e.url = coding::Url{platform::launchservices::fileURL(bundles[i].path.string() + "/").value_or(""), std::nullopt};
      e.scl.smoothEn = i % 2 == 0;
      e.btn[3][0][ActGes::Click][ActDir::None] = test::action("Middle Click");
      e.key[3][0] = test::hotkey(kCtrl, 11);
      m[bundles[i].id] = e;
    }
  });
  loop.loop().runUntilIdle();
  ASSERT_TRUE(settings::saveSettingsToDefaults());
}

std::string describe(const UiEntry& c) {
  std::string out = c.value + " \"" + c.name + "\"";
  if (!c.text.empty()) out += " \"" + c.text + "\"";
  if (!c.state.empty()) out += " (" + c.state + ")";
  return out + " [" + c.className + "]";
}

// NV_CRAWL_PICTURES=DIR keeps a picture of the whole screen at each tab, each scroll of it,
// each menu and submenu, popover, picker and dialog, in DIR/<language>-<width>x<height>/, to look
// at the windows as a person sees them.
std::filesystem::path picturesDir(const std::string& language, const test::XvfbSession& x) {
  const char* dir = std::getenv("NV_CRAWL_PICTURES");
  if (!dir || !*dir) return {};
  return std::filesystem::path(dir) /
         (language + "-" + std::to_string(x.width()) + "x" + std::to_string(x.height()));
}

// Walks the program's windows as a person would, from the ui map.
class Crawler {
 public:
  Crawler(test::XvfbSession& x, std::string language) : x_(x), lang_(std::move(language)) {
    pictures_ = picturesDir(lang_, x_);
  }

  // A picture of the screen now, named by the step and what it shows (when pictures are kept).
  void picture(const std::string& what, const std::vector<UiEntry>& mustShow = {}) {
    if (pictures_.empty()) return;
    std::string name;
    for (char ch : where_ + "-" + what) {
      const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      name += plain ? ch : '_';
    }
    char number[16];
    std::snprintf(number, sizeof number, "%03d-", ++pictureCount_);
    if (name.size() > 80) name.resize(80);
    const auto file = pictures_ / (number + name + ".png");
    if (x_.grabScreen(file, mustShow)) print("picture", file.filename().string());
  }

  // Why the crawl had to stop (the program crashed, hung, or a step could not be made); empty
  // while it goes on.
  const std::string& failure() const { return failure_; }
  int touched() const { return touchedCount_; }
  // How many of each kind were touched ("12 switch, 30 slider, ...").
  std::string touchedByKind() const {
    std::string out;
    for (auto& [kind, n] : byKind_) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
    return out;
  }

  // Opens tab i and acts on every control of the panel there.
  void crawlTab(int i) {
    if (!failure_.empty()) return;
    where_ = "tab " + std::to_string(i);
    if (!x_.hasEntry("window", "Nimbrevaxon") && !x_.openPanel()) return fail("the panel did not open again");
    const bool shown = x_.clickEntry("tab", std::to_string(i), [&] {
      auto t = x_.entry("tab", std::to_string(i));
      return t && t->value == "shown";
    });
    if (!shown) return fail("the tab was not shown");
    print("opened", "tab " + std::to_string(i));
    if (!check("opening the tab")) return;
    const auto panel = x_.entry("window", "Nimbrevaxon");
    if (!panel) return fail("the panel is gone");
    picture("tab", {*panel});
    crawlWindow(panel->window, 0);
  }

 private:
  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = "[" + lang_ + "] " + where_ + ": " + why;
  }
  void print(const std::string& what, const std::string& detail) {
    std::printf("crawl [%s] %s: %s %s\n", lang_.c_str(), where_.c_str(), what.c_str(), detail.c_str());
    std::fflush(stdout);
  }
  // The program still runs; false (with the failure) otherwise. The driver's clicks, keys and
  // drags have already waited for its main loop to answer.
  bool alive(const std::string& after) {
    int status = 0;
    if (!x_.programEnded(&status)) return true;
    fail("the program ended (status " + std::to_string(status) + ") after " + after);
    return false;
  }
  // The program still runs and its main loop answers; false (with the failure) otherwise.
  bool check(const std::string& after) {
    if (!alive(after)) return false;
    if (x_.settle(30s)) return true;
    // It stopped answering: ended (a sanitizer's report takes a while to write), or hung.
    int status = 0;
    if (test::waitFor([&] { return x_.programEnded(&status); }, 60s))
      fail("the program ended (status " + std::to_string(status) + ") after " + after);
    else
      fail("the program did not answer within 30 s after " + after);
    return false;
  }

  std::vector<UiEntry> windows() const {
    std::vector<UiEntry> out;
    for (auto& e : x_.uiMap())
      if (e.kind == "window" && e.frame.w > 0) out.push_back(e);
    return out;
  }
  std::set<unsigned long> windowIds() const {
    std::set<unsigned long> out;
    for (auto& w : windows()) out.insert(w.window);
    return out;
  }
  bool windowShown(unsigned long id) const {
    for (auto& w : windows())
      if (w.window == id) return true;
    return false;
  }

  struct Candidate {
    UiEntry control;
    std::string id;  // known by it once touched
  };

  // The untouched controls of a window that can be acted on now, in the order to act on them:
  // top to bottom, delete buttons last (they take rows away). Those scrolled away are counted in
  // *hidden, named in *hiddenNames, the first in a scroller in *firstHidden.
  std::vector<Candidate> candidates(unsigned long win, int* hidden, std::string* hiddenNames,
                                    std::optional<UiEntry>* firstHidden) {
    std::vector<Candidate> out;
    std::map<std::string, int> seen;
    *hidden = 0;
    for (auto& e : x_.uiMap()) {
      if (e.kind != "control" || e.window != win) continue;
      if (e.value == "help") continue;  // shows a hint only
      if (e.value == "leaves") {  // quits, restarts, or hides the way back to the panel
        if (leftOut_.insert(e.name).second) print("left out", describe(e));
        continue;
      }
      // Known by name and place among its namesakes, not by what it shows (a key box shows the
      // key chosen in it).
      const std::string id = where_ + "|" + e.value + "|" + e.name + "#" + std::to_string(seen[e.value + e.name]++);
      if (done_.count(id)) continue;
      if (e.frame.w < 6 || e.frame.h < 6) {
        ++*hidden;
        if (hiddenNames) *hiddenNames += (hiddenNames->empty() ? "" : ", ") + e.name;
        if (firstHidden && !*firstHidden && e.scrollX > 0) *firstHidden = e;
        continue;
      }
      if (!e.enabled) continue;
      out.push_back({e, id});
    }
    std::stable_sort(out.begin(), out.end(), [](const Candidate& ca, const Candidate& cb) {
      const UiEntry &a = ca.control, &b = cb.control;
      const bool da = a.value == "delete", db = b.value == "delete";
      if (da != db) return db;
      return a.frame.y != b.frame.y ? a.frame.y < b.frame.y : a.frame.x < b.frame.x;
    });
    return out;
  }

  void crawlWindow(unsigned long win, int depth) {
    int scrolls = 0;
    std::string hiddenBefore;
    for (int steps = 0; steps < 400 && failure_.empty(); ++steps) {
      if (!windowShown(win)) {
        print("window closed", depth ? "(the popover went)" : "(the panel went)");
        return;
      }
      int hidden = 0;
      std::string hiddenNames;
      std::optional<UiEntry> firstHidden;
      auto list = candidates(win, &hidden, &hiddenNames, &firstHidden);
      if (list.empty()) {
        if (hidden == 0) return;
        // Scrolling brings nothing more into view: the rest is out of reach.
        if (scrolls >= 12 || hiddenNames == hiddenBefore) {
          print("out of reach", hiddenNames);
          return;
        }
        hiddenBefore = hiddenNames;
        // Controls below the visible part: the wheel over their scroller brings them up.
        if (!firstHidden) {
          print("out of reach", hiddenNames + " (in no scroller)");
          return;
        }
        ++scrolls;
        print("scrolled", "(" + std::to_string(hidden) + " controls out of view)");
        for (int n = 0; n < 3; ++n)
          if (!x_.click(firstHidden->scrollX, firstHidden->scrollY, 5) && !alive("scrolling")) return;
        picture("scrolled" + std::to_string(scrolls));
        continue;
      }
      done_.insert(list.front().id);
      act(list.front().control, win, depth);
    }
  }

  void act(const UiEntry& c, unsigned long win, int depth) {
    ++touchedCount_;
    ++byKind_[c.value];
    print("touch", describe(c));
    const auto before = windowIds();
    const int cx = c.frame.centerX(), cy = c.frame.centerY();
    bool clicked = true;
    if (c.value == "switch") {
      // Once: what it shows when switched goes on to be crawled.
      clicked = x_.click(cx, cy);
    } else if (c.value == "slider") {
      clicked = x_.click(c.frame.x + c.frame.w * 3 / 4, cy) && alive("moving " + describe(c)) &&
                x_.click(c.frame.x + c.frame.w / 4, cy);
    } else if (c.value == "delete") {
      clicked = x_.click(cx, cy) && alive("arming " + describe(c)) && x_.click(cx, cy);
    } else if (c.value == "text") {
      clicked = x_.click(cx, cy) && x_.type("crawl") && x_.key("Return");
    } else if (c.value == "rowMenu") {
      // The first click selects the row, the second opens the box's menu; unless selecting it
      // brought controls of its own (a "Url" row's editor), which are crawled instead.
      const auto controlsBefore = controlNames(win);
      clicked = x_.click(cx, cy);
      if (clicked && !opened(before, win)) {
        bool brought = false;
        for (auto& name : controlNames(win)) brought = brought || !controlsBefore.count(name);
        if (!brought) clicked = x_.click(cx, cy);
      }
    } else {
      clicked = x_.click(cx, cy);
    }
    if (!clicked) {
      if (!check(describe(c))) return;
      print("missed", describe(c) + " (no window of the program under the pointer)");
      return;
    }
    if (!alive(describe(c))) return;
    openedWindows(before, win, depth);
  }

  // Deals with what the last step opened: a menu (its submenus opened, an entry chosen), a
  // picker (searched), a popover (crawled, then closed), a dialog (closed).
  std::set<std::string> controlNames(unsigned long win) const {
    std::set<std::string> out;
    for (auto& e : x_.uiMap())
      if (e.kind == "control" && e.window == win) out.insert(e.name);
    return out;
  }

  // A window that takes the input, opened since before: a menu, popover, picker or dialog (not
  // a hint or a notice).
  std::optional<UiEntry> opened(const std::set<unsigned long>& before, unsigned long win) const {
    for (auto& w : windows())
      if (!before.count(w.window) && w.window != win &&
          (w.className == "QMenu" || w.className.find("Popover") != std::string::npos ||
           w.className.find("Picker") != std::string::npos || w.className.find("Dialog") != std::string::npos ||
           w.className.find("MessageBox") != std::string::npos))
        return w;
    return std::nullopt;
  }

  void openedWindows(const std::set<unsigned long>& before, unsigned long win, int depth) {
    for (int round = 0; round < 4 && failure_.empty(); ++round) {
      const auto opened = this->opened(before, win);
      if (!opened) return;
      if (opened->className == "QMenu") {
        menu(*opened, 0);
      } else if (opened->className.find("Picker") != std::string::npos) {
        picker(*opened);
      } else if (opened->className.find("Popover") != std::string::npos && depth < 2) {
        print("popover", opened->className);
        picture("popover-" + opened->className, {*opened});
        crawlWindow(opened->window, depth + 1);
        if (failure_.empty() && windowShown(opened->window)) {
          x_.key("Escape");
          if (!alive("closing a popover")) return;
          waitGone(opened->window);
        }
      } else {
        picture("dialog-" + opened->className, {*opened});
        print("closed", opened->className + " \"" + opened->name + "\" with Escape");
        x_.key("Escape");
        if (!alive("closing " + opened->className)) return;
        waitGone(opened->window);
      }
      // Then what the choice opened in turn (a dialog from a menu entry, say).
      if (!failure_.empty()) return;
    }
  }

  void waitGone(unsigned long id) {
    if (!test::waitFor([&] { return !windowShown(id); }, 5s)) {
      print("still open", "a window after Escape; Escape again");
      x_.key("Escape");
      alive("a second Escape");
    }
  }

  std::vector<UiEntry> items(unsigned long menuWin) const {
    std::vector<UiEntry> out;
    for (auto& e : x_.uiMap())
      if (e.kind == "menuItem" && e.window == menuWin && e.frame.w > 0) out.push_back(e);
    return out;
  }

  std::optional<UiEntry> newMenu(const std::set<unsigned long>& known) const {
    for (auto& w : windows())
      if (w.className == "QMenu" && !known.count(w.window)) return w;
    return std::nullopt;
  }

  // Opens every submenu of a menu not seen before (hovering its entry), then chooses an entry,
  // a different one each time, going down a submenu when the entry opens one.
  void menu(const UiEntry& m, int depth) {
    const auto entries = items(m.window);
    if (entries.empty()) {
      x_.key("Escape");
      alive("an empty menu");
      return;
    }
    std::string signature;
    for (auto& e : entries) signature += e.name + "|";
    const bool fresh = menusSeen_.insert(signature).second;
    if (fresh) picture("menu-" + entries.front().name, {m});
    int submenus = 0;
    if (fresh)
      for (auto& e : entries) {
        if (e.value != "submenu") continue;
        const auto known = windowIds();
        if (!x_.moveTo(e.frame.centerX(), e.frame.centerY()) || !check("hovering \"" + e.name + "\"")) return;
        std::optional<UiEntry> sub;
        test::waitFor([&] { return (sub = newMenu(known)).has_value(); }, 3s);
        if (sub) {
          ++submenus;
          picture("submenu-" + e.name, {m, *sub});
        }
      }
    std::vector<UiEntry> choosable;
    for (auto& e : entries)
      if (e.value != "disabled") choosable.push_back(e);
    if (choosable.empty()) {
      x_.key("Escape");
      alive("a menu without choices");
      return;
    }
    const UiEntry pick = choosable[choice_++ % choosable.size()];
    print("menu", std::to_string(entries.size()) + " entries" +
                      (fresh ? ", " + std::to_string(submenus) + " submenus opened" : std::string()) + ", choosing \"" +
                      pick.name + "\"");
    const auto known = windowIds();
    if (pick.value == "submenu" && depth < 3) {
      if (!x_.moveTo(pick.frame.centerX(), pick.frame.centerY()) || !check("hovering \"" + pick.name + "\"")) return;
      std::optional<UiEntry> sub;
      if (test::waitFor([&] { return (sub = newMenu(known)).has_value(); }, 3s)) return menu(*sub, depth + 1);
      // The submenu did not come under the hover: a click opens it.
      if (!x_.click(pick.frame.centerX(), pick.frame.centerY()) || !alive("opening \"" + pick.name + "\"")) return;
      if (test::waitFor([&] { return (sub = newMenu(known)).has_value(); }, 3s)) return menu(*sub, depth + 1);
      x_.key("Escape");
      alive("a submenu that did not open");
      return;
    }
    if (!x_.click(pick.frame.centerX(), pick.frame.centerY())) {
      if (!check("choosing \"" + pick.name + "\"")) return;
      print("missed", "menu entry \"" + pick.name + "\"");
    }
    if (!alive("choosing \"" + pick.name + "\"")) return;
    // A menu that stays (a choice that keeps it open) is closed.
    if (!test::waitFor([&] { return !windowShown(m.window); }, 3s)) {
      x_.key("Escape");
      alive("closing a menu");
    }
  }

  void picker(const UiEntry& p) {
    print("picker", p.className);
    picture("picker-" + p.className, {p});
    for (auto& e : x_.uiMap())
      if (e.kind == "control" && e.window == p.window && e.value == "text" && e.frame.w > 0) {
        if (!x_.click(e.frame.centerX(), e.frame.centerY()) || !x_.type("App0002") || !alive("searching the picker"))
          return;
        print("picker", "searched for \"App0002\"");
        picture("picker-searched", {p});
        break;
      }
    std::optional<UiEntry> row;
    for (auto& e : x_.uiMap())
      if (e.kind == "pickerRow" && e.window == p.window && e.frame.w > 0) {
        row = e;
        break;
      }
    if (row) {
      print("picker", "choosing \"" + row->name + "\"");
      if (!x_.click(row->frame.centerX(), row->frame.centerY()) || !alive("choosing \"" + row->name + "\"")) return;
    }
    if (windowShown(p.window)) {
      x_.key("Escape");
      if (!alive("closing the picker")) return;
      waitGone(p.window);
    }
  }

  test::XvfbSession& x_;
  std::string lang_;
  std::string where_;
  std::string failure_;
  std::set<std::string> done_;
  std::set<std::string> menusSeen_;
  std::set<std::string> leftOut_;
  std::filesystem::path pictures_;
  int pictureCount_ = 0;
  std::size_t choice_ = 0;
  int touchedCount_ = 0;
  std::map<std::string, int> byKind_;
};

// The rich home: machine, bundles (some with large icons), stored settings, the language.
void prepareHome(const test::TempHome& home, const std::string& language) {
  test::script::writeFile(home.path() / "machine.plist", kMachine);
  auto bundles = test::installManyBundles(home.path(), 300, 8, 1024, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(bundles.size(), 300u);
  // One application with a long name, an exception of its own: names are cut as a person reads them.
  const auto longBundle = home.path() / "Root" / "Applications" / "Meridian Professional Studio Workspace Manager.app";
  std::filesystem::create_directories(longBundle / "Contents");
  test::script::writeFile(longBundle / "Contents" / "Info.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>CFBundleIdentifier</key><string>com.meridian.professional.studio</string>"
                          "<key>CFBundleExecutable</key><string>run</string></dict></plist>");
  bundles.insert(bundles.begin() + 1, {"Meridian Professional Studio Workspace Manager", "com.meridian.professional.studio",
                                       longBundle});
  storeSettings(bundles);
  if (language != "en") {
    platform::UserDefaults::resetShared();
    auto& d = platform::UserDefaults::standard();
    d.setStringArray("AppleLanguages", {language});
    ASSERT_TRUE(d.synchronize());
  }
}

// NV_CRAWL_TABS="0,4" crawls those tabs only, in that order (to look at one while working on it).
std::vector<int> tabsToCrawl(std::vector<int> tabs) {
  const char* only = std::getenv("NV_CRAWL_TABS");
  if (!only || !*only) return tabs;
  tabs.clear();
  for (const char* p = only; *p;) {
    char* end = nullptr;
    const long t = std::strtol(p, &end, 10);
    if (end == p) break;
    tabs.push_back(static_cast<int>(t));
    p = *end ? end + 1 : end;
  }
  return tabs;
}

void crawl(const std::string& language, std::vector<int> tabs) {
  tabs = tabsToCrawl(std::move(tabs));
  test::TempHome home;
  prepareHome(home, language);
  if (::testing::Test::HasFatalFailure()) return;
  // NV_CRAWL_SIZE=1024x640 crawls on a screen of that size (the smallest the program supports).
  int width = 1440, height = 900;
  if (const char* size = std::getenv("NV_CRAWL_SIZE"); size && std::sscanf(size, "%dx%d", &width, &height) != 2)
    width = 1440, height = 900;
  test::XvfbSession x(width, height);
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  Crawler crawler(x, language);
  if (!picturesDir(language, x).empty()) {
    // The status item's own menu (right click), then closed.
    if (auto item = x.statusItem(); item && x.click(item->centerX(), item->centerY(), 3)) {
      if (auto menu = x.waitForWindowOfClass("QMenu", 5s)) {
        crawler.picture("status-menu", {*menu});
        x.key("Escape");
        x.waitForNoWindowOfClass("QMenu", 5s);
      }
    }
  }
  ASSERT_TRUE(x.openPanel());
  const auto start = std::chrono::steady_clock::now();
  for (int tab : tabs) crawler.crawlTab(tab);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::printf("crawl [%s]: %d controls touched in %lld s (%s)\n", language.c_str(), crawler.touched(),
              static_cast<long long>(seconds.count()), crawler.touchedByKind().c_str());
  ASSERT_EQ(crawler.failure(), "");
  EXPECT_GT(crawler.touched(), 100);
  ASSERT_EQ(x.quitProgram(), 0) << "the program quits cleanly after the crawl";

  // What the crawl left stored: the program starts on it and shows every tab.
  ASSERT_TRUE(x.startProgram(home)) << "the program starts again on what the crawl stored";
  ASSERT_TRUE(x.openPanel());
  for (int tab = 0; tab < 6; ++tab)
    ASSERT_TRUE(x.clickEntry("tab", std::to_string(tab), [&] {
      auto t = x.entry("tab", std::to_string(tab));
      return t && t->value == "shown";
    })) << "tab " << tab << " after the restart";
  EXPECT_EQ(x.quitProgram(), 0);
}

// The tabs: 0 Scroll, 1 Cursor, 2 Buttons, 3 Keys, 4 Apps, 5 Setting (last: it resets).
TEST(XvfbCrawl, EveryControlOfEveryTabInEnglish) { crawl("en", {0, 1, 2, 3, 4, 5}); }
TEST(XvfbCrawl, EveryControlOfEveryTabInGerman) { crawl("de", {0, 1, 2, 3, 4, 5}); }

}  // namespace
}  // namespace nv
