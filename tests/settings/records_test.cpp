/*
 * Checks the settings records on their own, without a load or save. Each record is encoded to a
 * plist and decoded back, with equality, fresh values and normalisation checked along the way.
 * Decoding refuses a record that lacks a key but passes over unknown keys. It pads short
 * two-element lists and replaces stored values outside their ranges. roundTrip shows what a decode
 * normalises, and decodeError turns a DecodeError into its message so tests can compare the exact
 * key path reported. Options tests install hooks for the status item and application hiding and
 * point the XDG config directory into a temporary home.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "vocabulary/action_table.h"
#include "platform/bundle/bundle.h"
#include "platform/loginitem/login_item.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings_fixtures.h"
#include "support/plist_text.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using fixtures::action;

using test::plistText;
using test::xmlBytes;

template <class T>
T roundTrip(const T& v) {
  return coding::decodeFromBytes<T>(coding::encodeToBinary(v));
}

// Returns the DecodeError message, or "<no error>" if f returns normally; any other exception
// passes through.
std::string decodeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const coding::DecodeError& e) {
    return e.what();
  }
  return "<no error>";
}

// ---- scroll and pointer options ----

TEST(OptScl, AnySingleFieldChangeMakesRecordsUnequal) {
  // Each edit changes one field from its fresh value; a comparison that skipped that field would
  // let the two records compare equal.
  EXPECT_EQ(OptScl{}, OptScl{});
  const std::vector<std::pair<const char*, std::function<void(OptScl&)>>> edits = {
      {"smoothEn", [](OptScl& o) { o.smoothEn = false; }},
      {"duration", [](OptScl& o) { o.duration = 17; }},
      {"speed length", [](OptScl& o) { o.speed = {10, 25, 0}; }},
      {"acc", [](OptScl& o) { o.acc[1] = 0.9; }},
      {"shiftSclMod", [](OptScl& o) { o.shiftSclMod = 0; }},
      {"cmdSclGain", [](OptScl& o) { o.cmdSclGain = 3.0; }},
      {"vSclSliderInv", [](OptScl& o) { o.vSclSliderInv = true; }},
      {"hSclSliderInv", [](OptScl& o) { o.hSclSliderInv = true; }},
  };
  for (const auto& [name, edit] : edits) {
    OptScl o;
    edit(o);
    EXPECT_NE(o, OptScl{}) << name;
  }
  OptScl nan;
  nan.acc[0] = std::nan("");
  // A NaN gain makes a record unequal to itself, since the doubles are compared by value.
  EXPECT_NE(nan, nan);
}

TEST(OptScl, FreshRecordEncodesEveryKeyInOrderWithMasksAsIntegers) {
  auto xml = plistText(coding::encodeToBinary(OptScl{}));
  const char* keys[] = {"smoothEn",   "sclThrough", "duration",    "brake",         "speed",        "acc",
                        "panelLpf",   "lpfDura",    "vertInvEn",   "horiInvEn",     "horiSpeed",    "shiftSclMod",
                        "shiftSclInv", "ctrlSclMod", "ctrlSclInv", "cmdSclMod",     "cmdSclGain",   "vSclSliderEn",
                        "vSclSliderInv", "hSclSliderEn", "hSclSliderInv"};
  // Each search starts where the previous key was found, so the keys must appear in this order.
  std::size_t pos = 0;
  for (const char* k : keys) {
    auto at = xml.find(std::string("<key>") + k + "</key>", pos);
    ASSERT_NE(at, std::string::npos) << k;
    pos = at;
  }
  // The fresh modifier masks are written as plain integers.
  EXPECT_NE(xml.find("<integer>131072</integer>"), std::string::npos);
  EXPECT_NE(xml.find("<integer>262144</integer>"), std::string::npos);
  EXPECT_NE(xml.find("<integer>1048576</integer>"), std::string::npos);
}

TEST(OptScl, StrictDecodingAndIgnoredExtras) {
  auto xml = plistText(coding::encodeToBinary(OptScl{}));
  auto without = xml;
  auto at = without.find("<key>hSclSliderInv</key>");
  // Removes the key and its value up to the closing tag of the dict, leaving the record one key
  // short.
  without.erase(at, without.find("</dict>", at) - at);
  EXPECT_EQ(decodeError([&] { coding::decodeFromBytes<OptScl>(xmlBytes(without)); }), "hSclSliderInv: missing key");

  auto extra = xml;
  // An unknown key is ignored on decode and is not written out again.
  extra.insert(extra.find("<key>smoothEn</key>"), "<key>future</key><string>x</string>");
  auto decoded = coding::decodeFromBytes<OptScl>(xmlBytes(extra));
  EXPECT_EQ(decoded, OptScl{});
  EXPECT_EQ(plistText(coding::encodeToBinary(decoded)).find("future"), std::string::npos);
}

TEST(OptScl, TwoElementListsArePaddedNeverShort) {
  struct Case {
    std::vector<std::int64_t> speed;
    std::vector<double> acc;
    std::vector<std::int64_t> wantSpeed;
    std::vector<double> wantAcc;
  };
  // Missing elements are filled from the fresh values at the same index; longer lists are kept
  // whole.
  const std::vector<Case> cases = {
      {{}, {}, {10, 25}, {0.72, 0.889}},
      {{7}, {0.5}, {7, 25}, {0.5, 0.889}},
      {{7, 8, 9}, {0.1, 0.2, 0.3}, {7, 8, 9}, {0.1, 0.2, 0.3}},
  };
  for (const auto& c : cases) {
    OptScl o;
    o.speed = c.speed;
    o.acc = c.acc;
    auto back = roundTrip(o);
    EXPECT_EQ(back.speed, c.wantSpeed);
    EXPECT_EQ(back.acc, c.wantAcc);
  }
  OptCsr csr;
  csr.acc = {1.0};
  csr.res = {};
  auto back = roundTrip(csr);
  // A missing OptCsr acceleration element is filled with 0.0, and an empty resolution list becomes
  // the fresh pair.
  EXPECT_EQ(back.acc, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(back.res, (std::vector<double>{5.0, 25.0}));
}

TEST(OptScl, HostileStoredValuesNeverReachAReader) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(OptScl&)> store;
    std::function<bool(const OptScl&)> ok;
  };
  // Bad values are replaced field by field. Non-finite lists and gains take the fresh values, and
  // panelLpf is held between 0 and 5. A duration of zero or a negative brake resets both to 16 and
  // 8. A brake past the duration is cut down to the duration and nothing else changes.
  const std::vector<Case> cases = {
      {"non-finite acc", [&](OptScl& o) { o.acc = {std::nan(""), inf}; },
       [](const OptScl& o) { return o.acc == std::vector<double>{0.72, 0.889}; }},
      {"non-finite gains", [&](OptScl& o) { o.horiSpeed = inf; o.cmdSclGain = std::nan(""); },
       [](const OptScl& o) { return o.horiSpeed == 5.0 && o.cmdSclGain == 3.162; }},
      {"panelLpf high", [](OptScl& o) { o.panelLpf = 99; }, [](const OptScl& o) { return o.panelLpf == 5; }},
      {"panelLpf low", [](OptScl& o) { o.panelLpf = -1; }, [](const OptScl& o) { return o.panelLpf == 0; }},
      {"duration zero", [](OptScl& o) { o.duration = 0; }, [](const OptScl& o) { return o.duration == 16 && o.brake == 8; }},
      {"brake negative", [](OptScl& o) { o.brake = -3; }, [](const OptScl& o) { return o.duration == 16 && o.brake == 8; }},
      {"brake equal to duration kept", [](OptScl& o) { o.duration = 10; o.brake = 10; },
       [](const OptScl& o) { return o.duration == 10 && o.brake == 10; }},
      {"brake of 2 over 2 kept", [](OptScl& o) { o.duration = 2; o.brake = 2; },
       [](const OptScl& o) { return o.duration == 2 && o.brake == 2; }},
      {"brake zero kept", [](OptScl& o) { o.duration = 24; o.brake = 0; },
       [](const OptScl& o) { return o.duration == 24 && o.brake == 0; }},
      {"brake past duration clamped alone", [](OptScl& o) { o.duration = 12; o.brake = 40; o.speed = {3, 4}; },
       [](const OptScl& o) { return o.duration == 12 && o.brake == 12 && o.speed == std::vector<std::int64_t>{3, 4}; }},
      {"valid pair kept", [](OptScl& o) { o.duration = 30; o.brake = 2; },
       [](const OptScl& o) { return o.duration == 30 && o.brake == 2; }},
  };
  for (const auto& c : cases) {
    OptScl o;
    c.store(o);
    EXPECT_TRUE(c.ok(roundTrip(o))) << c.name;
  }
  OptCsr csr;
  csr.res = {0.0, -4.0};
  // Resolutions of zero and below give the fresh pair.
  EXPECT_EQ(roundTrip(csr).res, (std::vector<double>{5.0, 25.0}));
}

// ---- bindings ----

TEST(BindAction, FreshBindingIsDoNothingWithItsFlags) {
  auto b = defaultBindAction();
  // actionSel 0 is the do-nothing action.
  EXPECT_EQ(b.actionSel, 0);
  EXPECT_FALSE(b.isHotkey || b.clickTh || b.clickThEn || b.multiShot);
  EXPECT_TRUE(b.enabled);
  EXPECT_TRUE(b.hotkeyName.empty() && b.appName.empty());
}

TEST(BindAction, EqualityRules) {
  struct Case {
    const char* name;
    std::function<void(BindAction&, BindAction&)> make;
    bool equal;
  };
  // Two identical hot keys with the command-style modifier and key 12, the base each hot key case
  // then varies.
  auto hotkey = [](BindAction& a, BindAction& b) {
    a.isHotkey = b.isHotkey = true;
    a.hotkeyMod = b.hotkeyMod = 0x100000;
    a.hotkeyKey = b.hotkeyKey = 12;
  };
  const std::vector<Case> cases = {
      {"hot keys differing in names", [&](BindAction& a, BindAction& b) {
         hotkey(a, b);
         a.hotkeyName = "x";
         b.appName = "y";
       }, true},
      {"hot keys differing in multiShot", [&](BindAction& a, BindAction& b) {
         hotkey(a, b);
         b.multiShot = true;
       }, false},
      {"hot keys differing in key", [&](BindAction& a, BindAction& b) {
         hotkey(a, b);
         b.hotkeyKey = 13;
       }, false},
      {"url, same target and title, other flags", [](BindAction& a, BindAction& b) {
         a = action("Url");
         b = a;
         a.appName = b.appName = "https://example.org";
         b.clickTh = true;
       }, true},
      {"url, other titles", [](BindAction& a, BindAction& b) {
         a = action("Url");
         b = a;
         a.hotkeyName = "one";
         b.hotkeyName = "two";
       }, false},
      {"url, canonically equal titles", [](BindAction& a, BindAction& b) {
         a = action("Url");
         b = a;
         a.hotkeyName = "caf\u00e9";
         // Precomposed and decomposed forms of the same title compare equal, so titles are
         // compared after Unicode normalisation.
         b.hotkeyName = "cafe\u0301";
       }, true},
      {"app launch, other clickTh", [](BindAction& a, BindAction& b) {
         a = action("App Launch");
         b = a;
         a.appName = b.appName = "/Applications/Mail.app";
         b.clickTh = !a.clickTh;
       }, false},
      {"app launch, other app", [](BindAction& a, BindAction& b) {
         a = action("App Launch");
         b = a;
         a.appName = "/Applications/Mail.app";
         b.appName = "/Applications/Notes.app";
       }, false},
      {"other action, other appName", [](BindAction& a, BindAction& b) {
         // For actions without a target, appName plays no part in equality.
         a = action("Smart Zoom");
         b = a;
         b.appName = "ignored";
       }, true},
      {"mod clicks with other modifiers", [](BindAction& a, BindAction& b) {
         a = action("Mod Clicks");
         b = a;
         a.hotkeyMod = 0x100000;
         b.hotkeyMod = 0x80000;
       }, false},
      {"mod clicks with other click kind", [](BindAction& a, BindAction& b) {
         a = action("Mod Clicks");
         b = a;
         b.hotkeyKey = 1;
       }, false},
      {"disabled never equals enabled", [](BindAction& a, BindAction& b) {
         a = action("Smart Zoom");
         b = a;
         b.enabled = false;
       }, false},
      {"hot key never equals action", [&](BindAction& a, BindAction& b) {
         hotkey(a, b);
         b.isHotkey = false;
       }, false},
  };
  for (const auto& c : cases) {
    BindAction a, b;
    c.make(a, b);
    EXPECT_EQ(bindActionEqual(a, b), c.equal) << c.name;
    // Both orders are checked, so the rules must hold symmetrically.
    EXPECT_EQ(bindActionEqual(b, a), c.equal) << c.name;
  }
  std::optional<BindAction> none1, none2, some = defaultBindAction();
  EXPECT_TRUE(none1 == none2);
  // An absent binding equals only another absent one.
  EXPECT_FALSE(none1 == some);
}

TEST(ActDir, SortOrderAndRawValues) {
  std::vector<ActDir> v{ActDir::None, ActDir::SclR, ActDir::Down, ActDir::Up, ActDir::Left};
  // Up, Down, Left, SclR, then None last.
  std::sort(v.begin(), v.end(), ActDirLess{});
  EXPECT_EQ(v, (std::vector<ActDir>{ActDir::Up, ActDir::Down, ActDir::Left, ActDir::SclR, ActDir::None}));
  // The raw values 5, 7 and 9 are refused, while 8 is SclR.
  EXPECT_FALSE(actDirFromRaw(5));
  EXPECT_FALSE(actDirFromRaw(7));
  EXPECT_FALSE(actDirFromRaw(9));
  EXPECT_EQ(actDirFromRaw(8), ActDir::SclR);
}

TEST(ActGes, EncodesAsOneKeyContainer) {
  // A gesture is written as a dict with one key naming the case and an empty dict as its value; a
  // second key is refused.
  EXPECT_EQ(plistText(coding::encodeToBinary(ActGes::Move)), "<dict><key>Move</key><dict/></dict>");
  EXPECT_EQ(decodeError([] {
              coding::decodeFromBytes<ActGes>(xmlBytes("<dict><key>Move</key><dict/><key>Click</key><dict/></dict>"));
            }),
            "Invalid number of keys found, expected one.");
}

TEST(ButtonBindings, GoldenEncodingOfOneBinding) {
  ButtonBindings m;
  BindAction b = defaultBindAction();
  m[3][0][ActGes::Click][ActDir::None] = b;
  auto bText = plistText(coding::encodeToBinary(b));
  // The nesting is button, modifier, gesture, then direction, with ActDir::None written as raw 2.
  EXPECT_EQ(plistText(coding::encodeToBinary(m)),
            "<array><integer>3</integer><array><integer>0</integer><array><dict><key>Click</key><dict/></dict>"
            "<array><integer>2</integer>" + bText + "</array></array></array></array>");
  EXPECT_EQ(roundTrip(m), m);
}

// ---- per-application store ----

TEST(Apps, FreshValuesAndWhichEntryApplies) {
  Apps fresh;
  EXPECT_TRUE(fresh.a.get().empty());
  AnApp app;
  EXPECT_EQ(app.panBtn, 1u);
  EXPECT_TRUE(app.scl.vertInvEn);

  // An entry applies only while enabled; otherwise the global key "" is used. Scrolling uses the
  // entry's own key only when its sclEn is on.
  AppMap m{{"", AnApp{}}, {"on", AnApp{}}, {"off", AnApp{}}, {"ownBindingsGlobalScroll", AnApp{}}};
  m["off"].enabled = false;
  m["ownBindingsGlobalScroll"].sclEn = false;
  struct Case {
    std::string app, entry, scroll;
  };
  for (const auto& c : std::vector<Case>{{"on", "on", "on"},
                                         {"off", "", ""},
                                         {"ownBindingsGlobalScroll", "ownBindingsGlobalScroll", ""},
                                         {"unknown", "", ""}}) {
    auto keys = entryKeysFor(m, c.app);
    EXPECT_EQ(keys.entry, c.entry) << c.app;
    EXPECT_EQ(keys.scroll, c.scroll) << c.app;
  }
  AppMap noGlobal{{"x", AnApp{}}};
  // Without a global entry, a fresh AnApp is used instead.
  EXPECT_EQ(entryOrFresh(noGlobal, "").panBtn, 1u);
}

// The store is written straight to bytes; they are those of writing its libplist tree.
TEST(Apps, DirectWritingGivesTheBytesOfTheTree) {
  AnApp entry;
  entry.url = coding::Url{"Editor.app", "file:///Applications/"};
  entry.btn[3][0x100000][ActGes::Move][ActDir::Left] = action("Swipe Back");
  entry.key[12][0x10] = action("Swipe Back");
  entry.key[12][0x10].hotkeyName = "\u2318Q";
  entry.scl.speed = {12, 30, 7};
  Apps apps;
  apps.a.set({{"", AnApp{}}, {"com.example.Editor", entry}});
  // The tree encoding serves as the reference the direct writer must match byte for byte.
  plist::Node tree(coding::Codec<Apps>::encode(apps));
  EXPECT_EQ(coding::encodeToBinary(apps), plist::toBinary(tree.get()));
}

TEST(Apps, OneBrokenExceptionFailsTheWholeStore) {
  Apps s;
  s.a.set({{"", AnApp{}}, {"com.example", AnApp{}}});
  auto xml = plistText(coding::encodeToBinary(s));
  // Drop cursorModifiedRes from the exception only (entries are written in key order: "" first).
  auto exception = xml.find("<key>com.example</key>");
  auto at = xml.find("<key>cursorModifiedRes</key>", exception);
  // The extra 10 is the length of "</integer>", so the key and its value are both removed.
  xml.erase(at, xml.find("</integer>", at) + 10 - at);
  Apps target;
  target.a.set({{"kept", AnApp{}}});
  EXPECT_EQ(decodeError([&] { coding::decodeInto(xmlBytes(xml), target); }),
            "apps/com.example/cursorModifiedRes: missing key");
  // A failed decode leaves the target's previous map as it was, with no entries merged in.
  EXPECT_EQ(target.a.get().count("kept"), 1u);

  Apps good;
  coding::decodeInto(coding::encodeToBinary(s), good);
  EXPECT_EQ(good.a.get().size(), 2u);
  EXPECT_EQ(good.a.get().count(""), 1u);
}

TEST(Apps, InPlaceEditNotifiesOnceEvenWithoutChange) {
  Apps s;
  int notified = 0;
  s.a.observe([&] { ++notified; });
  // modify publishes once for each call, even when the map ends up unchanged.
  s.a.modify([](AppMap& m) { m[""].panBtn = 1; });
  EXPECT_EQ(notified, 1);
  s.a.modify([](AppMap&) {});
  EXPECT_EQ(notified, 2);
}

// ---- global preferences ----

class OptionsTest : public test::HomeTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    // The hooks installed by the tests capture locals by reference and would outlive them.
    setStatusItemVisibilityHook(nullptr);
    setHideApplicationHook(nullptr);
  }
};

TEST_F(OptionsTest, FreshValues) {
  Options o;
  EXPECT_TRUE(o.leftDragLimit.get());
  EXPECT_TRUE(o.showDescription.get());
  EXPECT_FALSE(o.cursorHold.get() || o.hideIcon.get() || o.tightenIcon.get() || o.runAtLogin.get());
  EXPECT_EQ(o.optCsr.get().acc, (std::vector<double>{68.75, 0.0}));
  EXPECT_EQ(o.optCsr.get().res, (std::vector<double>{5.0, 25.0}));
  EXPECT_EQ(o.longPressPeriod.get(), 0.5);
}

TEST_F(OptionsTest, NoticeBits) {
  struct Case {
    double range;
    bool mic, caps;
  };
  // leftDragLimitRange holds the notice bits: 1 for the microphone mute notice, 2 for the caps
  // lock notice.
  for (auto c : std::vector<Case>{{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}}) {
    Options o;
    o.leftDragLimitRange = c.range;
    EXPECT_EQ(o.micMuteNotice(), c.mic) << c.range;
    EXPECT_EQ(o.capsLockNotice(), c.caps) << c.range;
  }
}

TEST_F(OptionsTest, DecodingHiddenIconHidesStatusItemAndApplication) {
  std::vector<std::string> calls;
  setStatusItemVisibilityHook([&](bool v) { calls.push_back(v ? "show" : "hide"); });
  setHideApplicationHook([&] { calls.push_back("hideApp"); });
  Options stored;
  stored.hideIcon = true;
  // Discards calls made while preparing the stored record, so only those from decoding count.
  calls.clear();
  auto bytes = coding::encodeToBinary(stored);
  Options decoded;
  coding::decodeInto(bytes, decoded);
  // Decoding a hidden icon hides the status item first, then the application.
  EXPECT_EQ(calls, (std::vector<std::string>{"hide", "hideApp"}));
}

TEST_F(OptionsTest, RefusedConfigHasNoSideEffects) {
  std::vector<std::string> calls;
  setStatusItemVisibilityHook([&](bool v) { calls.push_back(v ? "show" : "hide"); });
  Options stored;
  stored.hideIcon = true;
  calls.clear();
  auto xml = plistText(coding::encodeToBinary(stored));
  auto at = xml.find("<key>tightenIcon</key>");
  xml.erase(at, xml.find("</dict>", at) - at);
  Options target;
  EXPECT_EQ(decodeError([&] { coding::decodeInto(xmlBytes(xml), target); }), "tightenIcon: missing key");
  // A refused record runs no hooks and changes none of the target's values.
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(target.hideIcon.get());
}

TEST_F(OptionsTest, RunAtLoginFollowsTheLoginItem) {
  Options o;
  auto program = platform::bundle::executablePath();
  EXPECT_FALSE(platform::loginitem::isRegistered(program));
  o.runAtLogin = true;
  EXPECT_TRUE(platform::loginitem::isRegistered(program));
  // The entry's write time shows whether setting the same value again rewrites the file.
  auto written = std::filesystem::last_write_time(platform::loginitem::entryPath());
  o.runAtLogin = true;  // same value: nothing changes
  EXPECT_EQ(std::filesystem::last_write_time(platform::loginitem::entryPath()), written);
  Options fresh;
  // A new Options reads the login item's registration rather than a stored flag.
  EXPECT_TRUE(fresh.runAtLogin.get());
  o.runAtLogin = false;
  EXPECT_FALSE(platform::loginitem::isRegistered(program));
}

TEST(EEOpt, StoredEntriesMergeIntoTheFourFreshOnes) {
  EEOpt stored;
  stored.optDict.set({{"chargeLimit", EEOptItem{true, 1.0}}});
  EEOpt decoded;
  coding::decodeInto(coding::encodeToBinary(stored), decoded);
  // Decoding keeps only the stored entries; merge adds them to the four fresh ones, so the result
  // has four entries with chargeLimit taken from the store.
  EXPECT_EQ(decoded.optDict.get().size(), 1u);
  EEOpt shared;
  shared.merge(decoded.optDict.get());
  EXPECT_EQ(shared.optDict.get().size(), 4u);
  EXPECT_TRUE(shared.isOn("chargeLimit"));
  EXPECT_FALSE(shared.isOn("tightenIcon"));
}

}  // namespace
}  // namespace nv::settings
