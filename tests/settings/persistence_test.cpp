/*
 * Tests how the shared settings stores are loaded from the user defaults, migrated, and written
 * back. A stored build number decides what happens on load. Very old or unreadable builds are
 * wiped. Some builds get their mod-click bindings converted and the legacy per-application shape
 * read. Older builds have their acceleration gains re-quantised and their notice bits reset.
 * Saving is covered synchronously, in the background, and with a crash before the file rename.
 * Later tests cover command-line settings files, the quantiser's golden values, and the
 * conversions on their own. The stores are process-wide, so the fixture resets them around every
 * test. Looped cases open their own TempHome and reset again, so no case sees another's state.
 */
#include "settings/persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "vocabulary/action_table.h"
#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/hid/event_system.h"
#include "platform/machine/machine.h"
#include "settings/apps.h"
#include "settings/conversions.h"
#include "settings/device_options.h"
#include "settings/legacy_apps.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings_fixtures.h"
#include "support/recorded_alerts.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using platform::UserDefaults;

// The conversion to "Mod Clicks" targets this old action; a stored global entry carrying it shows
// whether the conversion ran.
BindAction rightClick() {
  BindAction b = defaultBindAction();
  b.actionSel = *actions::actionId("Right Click");
  return b;
}

// A global entry with an old "Right Click" binding and acceleration on the old scale.
AnApp storedGlobal() {
  AnApp g;
  g.btn[3][0][ActGes::Click][ActDir::None] = rightClick();
  // Gains of 8 and 16 are on the old scale; re-quantising turns them into 0.7225 and about 1.0336,
  // which the build tests tell apart from the untouched values.
  g.scl.acc = {8.0, 16.0};
  return g;
}

// Copies url, btn, acceleration and cursorModifiedRes into the legacy record; its other fields
// keep their defaults.
AnApp8001 legacyOf(const AnApp& a) {
  AnApp8001 o;
  o.url = a.url;
  o.btn = a.btn;
  o.scl.acc = a.scl.acc;
  o.cursorModifiedRes = a.cursorModifiedRes;
  return o;
}

using fixtures::appsBlob;
using fixtures::configBlob;

// One mouse entry, so a load that kept the "mice" key shows exactly one device.
std::vector<std::uint8_t> miceBlob() {
  MiceOpt m;
  m.m.set({MouseOpt(DeviceName{"MX Master 3", "Logitech"})});
  return coding::encodeToBinary(m);
}

// The fresh gains of 0.72 and 0.889, as they look after re-quantising, which is what a wiped store
// holds for builds that are re-quantised.
const std::vector<double> kFreshRequantized{quantizeAccelerationGain(0.72), quantizeAccelerationGain(0.889)};

class PersistenceTest : public test::HomeTest {
 protected:
  void SetUp() override {
    // Resets again in TearDown as well, so a later test built on another fixture starts from fresh
    // stores.
    resetSharedStores();
  }
  void TearDown() override {
    resetSharedStores();
  }
  UserDefaults& defaults() { return UserDefaults::standard(); }

  // Stores a complete set of settings as the build `version` would have.
  void storeAll(const std::string& version, bool oldShape) {
    defaults().setText("version", version);
    defaults().setData("config", configBlob(3.0));
    // Builds 7796 to 8001 wrote the per-application store in the Apps8001 shape, which is read and
    // then migrated.
    if (oldShape) {
      Apps8001 old;
      old.a[""] = legacyOf(storedGlobal());
      defaults().setData("appitems", coding::encodeToBinary(old));
    } else {
      defaults().setData("appitems", appsBlob({{"", storedGlobal()}}));
    }
    defaults().setData("mice", miceBlob());
    EEOpt ee;
    // Only one of the entries is stored; a load merges it into the fresh ones, giving the four
    // entries the build tests expect.
    ee.optDict.set({{"chargeLimit", {true, 1.0}}});
    defaults().setData("ee", coding::encodeToBinary(ee));
  }

  test::RecordedAlerts recorded;
  std::vector<platform::AlertRequest>& alerts = recorded.shown;
};

TEST_F(PersistenceTest, StoredScrollCurvesSurviveLoadAndSave) {
  // Brake equal to duration is an ordinary curve; only a brake past the end is pulled back.
  struct Case {
    // wantBrake is the brake expected after a save and reload; only {20, 30} is pulled back, to
    // 20.
    std::int64_t duration, brake, wantBrake;
  };
  const std::vector<Case> cases = {{24, 24, 24}, {10, 10, 10}, {2, 2, 2}, {20, 30, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + "/" + std::to_string(c.brake));
    test::TempHome home;
    resetSharedStores();
    AnApp g;
    g.scl.duration = c.duration;
    g.scl.brake = c.brake;
    g.scl.speed = {7, 9};
    // The current build, so the load neither converts nor re-quantises and only the scroll checks
    // run.
    defaults().setText("version", "8700");
    defaults().setData("appitems", appsBlob({{"", g}, {"com.example.Editor", g}}));
    loadStoredSettings();
    ASSERT_TRUE(saveSettingsToDefaults());
    resetSharedStores();
    // Drops the cached defaults so the second load reads the file the save wrote, not the values
    // still in memory.
    UserDefaults::resetShared();
    loadStoredSettings();
    for (const auto& [key, app] : sharedApps().a.get()) {
      EXPECT_EQ(app.scl.duration, c.duration) << key;
      EXPECT_EQ(app.scl.brake, c.wantBrake) << key;
      EXPECT_EQ(app.scl.speed, (std::vector<std::int64_t>{7, 9})) << key;
    }
  }
}

TEST_F(PersistenceTest, PreferencesOfBuild8000FromAnIndependentWriterLoadInTheOlderShape) {
  // Written by Python's plistlib (tests/fixtures/plist_tool.py): the user defaults as build 8000
  // left them, with the 17-key scroll options.
  std::filesystem::create_directories(home_.path() / "Preferences");
  std::filesystem::copy_file(test::fixturesDir() / "defaults_8000.plist",
                             home_.path() / "Preferences" / (platform::bundle::identifier() + ".plist"));
  // The standard defaults are cached; resetting makes them read the copied file.
  UserDefaults::resetShared();
  loadSettingsAtLaunch({});
  EXPECT_TRUE(alerts.empty());

  const auto& apps = sharedApps().a.get();
  ASSERT_EQ(apps.size(), 2u);
  const AnApp& g = apps.at("");
  const BindAction& b = g.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None);
  EXPECT_EQ(b.actionSel, *actions::actionId("Mod Clicks")) << "the old right click is converted";
  // The converted right click keeps its kind as hotkeyKey 2, matching "Right Click" in the
  // conversion test below.
  EXPECT_EQ(b.hotkeyKey, 2);
  EXPECT_EQ(g.scl.acc, (std::vector<double>{quantizeAccelerationGain(8.0), quantizeAccelerationGain(16.0)}));
  const AnApp& editor = apps.at("com.example.Editor");
  EXPECT_FALSE(editor.enabled);
  EXPECT_TRUE(editor.btnLock);
  EXPECT_EQ(editor.panBtn, 4u);
  EXPECT_EQ(editor.url.relative, "file:///Applications/Editor.app/");
  EXPECT_EQ(editor.scl.speed, (std::vector<std::int64_t>{3, 7}));
  EXPECT_EQ(editor.scl.duration, 24);
  EXPECT_EQ(editor.scl.brake, 24);
  // The 17-key scroll record has no slider keys, so every entry loads with all four sliders off.
  for (const auto& [key, app] : apps)
    EXPECT_FALSE(app.scl.vSclSliderEn || app.scl.vSclSliderInv || app.scl.hSclSliderEn || app.scl.hSclSliderInv)
        << key;
  EXPECT_EQ(sharedOptions().tabSelection.get(), 2);
  EXPECT_EQ(sharedOptions().leftDragLimitRange.get(), 0.0) << "notices reset for builds before 8620";
}

TEST_F(PersistenceTest, LenientStoredBuildNumbers) {
  struct Case {
    const char* text;
    std::int32_t v;
  };
  // Leading spaces and a leading sign are accepted and trailing text is ignored. Text without
  // digits gives 0, and values beyond the int32 range are held at its limits.
  for (auto c : std::vector<Case>{{"8700", 8700},
                                  {" 8700", 8700},
                                  {"8700abc", 8700},
                                  {"+8700", 8700},
                                  {"-5", -5},
                                  {"abc", 0},
                                  {"", 0},
                                  {"99999999999", 2147483647},
                                  {"-99999999999", -2147483647 - 1}})
    EXPECT_EQ(lenientBuildNumber(c.text), c.v) << c.text;
}

TEST_F(PersistenceTest, BranchesByStoredBuildNumber) {
  struct Case {
    std::string version;
    bool wiped, converted, requantized, noticesReset;
  };
  // For the integers these give: below 7796 is wiped; 7796 to 8619 is converted; up to 8698 is
  // re-quantised; and below 8620 has its notices reset. "garbage" parses to 0 and is wiped like
  // "-5", but its fresh gains are not re-quantised.
  const std::vector<Case> cases = {
      {"7795", true, false, true, true},      {"7796", false, true, true, true},
      {"8001", false, true, true, true},      {"8002", false, true, true, true},
      {"8619", false, true, true, true},      {"8620", false, false, true, false},
      {"8698", false, false, true, false},    {"8699", false, false, false, false},
      {"8700", false, false, false, false},   {"99999", false, false, false, false},
      {"-5", true, false, true, true},        {"garbage", true, false, false, false},
      {"8600", false, true, true, true},      {"8650", false, false, true, false},
  };
  const auto modClicks = *actions::actionId("Mod Clicks");
  for (const auto& c : cases) {
    SCOPED_TRACE("stored version " + c.version);
    test::TempHome home;
    resetSharedStores();
    auto v = lenientBuildNumber(c.version);
    // The stored shape follows the build, so versions 7796 to 8001 go through the legacy reader.
    storeAll(c.version, v >= 7796 && v <= 8001);
    loadStoredSettings();

    const auto& apps = sharedApps().a.get();
    ASSERT_EQ(apps.size(), 1u);
    const AnApp& g = apps.at("");
    if (c.wiped) {
      // A wipe removes every stored key from the defaults, not only those it could not read.
      for (const char* key : kStoredKeys)
        EXPECT_EQ(defaults().value(key).kind, platform::DefaultsValue::Kind::Absent) << key;
      EXPECT_TRUE(g.btn.empty());
      EXPECT_EQ(g.scl.acc, c.requantized ? kFreshRequantized : std::vector<double>({0.72, 0.889}));
      EXPECT_TRUE(sharedMiceOpt().m.get().empty());
      EXPECT_EQ(sharedEEOpt().optDict.get().at("chargeLimit").val, 0.0);
    } else {
      const BindAction& b = g.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None);
      EXPECT_EQ(b.actionSel == modClicks, c.converted);
      if (c.converted) {
        EXPECT_EQ(b.hotkeyKey, 2);
        EXPECT_EQ(b.hotkeyMod, 0u);
        EXPECT_TRUE(b.clickThEn);
      }
      if (c.requantized) {
        // 0.7225 and 1.0336111 are quantizeAccelerationGain(8) and quantizeAccelerationGain(16),
        // as in the golden values below.
        EXPECT_DOUBLE_EQ(g.scl.acc[0], 0.7225);
        EXPECT_NEAR(g.scl.acc[1], 1.0336111, 1e-6);
      } else {
        EXPECT_EQ(g.scl.acc, (std::vector<double>{8.0, 16.0}));
      }
      // storeAll's config blob carries 3.0 here, and a notice reset clears it to 0.
      EXPECT_EQ(sharedOptions().leftDragLimitRange.get(), c.noticesReset ? 0.0 : 3.0);
      EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);
      EXPECT_EQ(sharedEEOpt().optDict.get().size(), 4u);
      EXPECT_EQ(sharedEEOpt().optDict.get().at("chargeLimit").val, 1.0);
    }
  }
}

TEST_F(PersistenceTest, FirstLaunchTakesFreshValuesAndTheSystemAcceleration) {
  // A mouse service whose acceleration and resolution the first launch copies into optCsr element
  // 0; the expected results for these inputs are 50 and 10.
  platform::hid::EventSystem::shared().addService({{"Product", std::string("Mouse")},
                                                   {"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")},
                                                   {"HIDMouseAcceleration", std::int64_t{32768}},
                                                   {"HIDPointerResolution", std::int64_t{13107200}}});
  // Without a "version" key, the load treats the defaults as a first launch and removes what it
  // found.
  defaults().setData("config", configBlob(3.0));  // no "version": stored values are discarded
  loadStoredSettings();
  EXPECT_EQ(defaults().value("config").kind, platform::DefaultsValue::Kind::Absent);
  ASSERT_EQ(sharedApps().a.get().size(), 1u);
  // First-launch gains stay on the current scale and are not re-quantised.
  EXPECT_EQ(sharedApps().a.get().at("").scl.acc, (std::vector<double>{0.72, 0.889}));
  const auto& csr = sharedOptions().optCsr.get();
  EXPECT_DOUBLE_EQ(csr.acc[0], 50.0);
  EXPECT_DOUBLE_EQ(csr.res[0], 10.0);
  EXPECT_EQ(csr.acc[1], csr.acc[0]);
  EXPECT_EQ(csr.res[1], csr.res[0]);
  EXPECT_EQ(sharedOptions().leftDragLimitRange.get(), 0.0);
}

TEST_F(PersistenceTest, CurrentBuildFallbacks) {
  // Undecodable "appitems": only the fresh global entry, not re-quantised.
  defaults().setText("version", "8700");
  // Three bytes that are not a plist, so the store cannot be decoded and falls back.
  defaults().setData("appitems", {1, 2, 3});
  loadStoredSettings();
  ASSERT_EQ(sharedApps().a.get().size(), 1u);
  EXPECT_EQ(sharedApps().a.get().at("").scl.acc, (std::vector<double>{0.72, 0.889}));
  // Missing "config": fresh options with the system acceleration copied into element 1.
  const auto& csr = sharedOptions().optCsr.get();
  EXPECT_EQ(csr.acc[1], csr.acc[0]);
  EXPECT_EQ(csr.res[1], csr.res[0]);

  // A stored map with exceptions but no global entry gets none.
  resetSharedStores();
  // The fallback adds a global entry only when the stored map cannot be read, not when it merely
  // lacks one.
  defaults().setData("appitems", appsBlob({{"com.example", AnApp{}}}));
  loadStoredSettings();
  EXPECT_EQ(sharedApps().a.get().count(""), 0u);
  EXPECT_EQ(sharedApps().a.get().count("com.example"), 1u);
}

TEST_F(PersistenceTest, SaveWritesSevenKeysAgainAfterClear) {
  sharedApps().a.modify([](AppMap& m) { m[""] = storedGlobal(); });
  ASSERT_TRUE(saveSettingsToDefaults());
  // The clear is checked after dropping the cached defaults, so keys removed only in memory would
  // show up as present.
  clearStoredSettings();
  UserDefaults::resetShared();
  for (const char* key : kStoredKeys)
    EXPECT_EQ(defaults().value(key).kind, platform::DefaultsValue::Kind::Absent) << key;
  ASSERT_TRUE(saveSettingsToDefaults());
  UserDefaults::resetShared();
  // "version" is written as text with the current build and every other stored key as data, so the
  // next load takes the current-build path.
  EXPECT_EQ(defaults().value("version").text, "8700");
  for (const char* key : kStoredKeys)
    if (std::string(key) != "version") {
      EXPECT_EQ(defaults().value(key).kind, platform::DefaultsValue::Kind::Data) << key;
    }
  resetSharedStores();
  loadStoredSettings();
  // Current build, so the old-scale gains come back unchanged.
  EXPECT_EQ(sharedApps().a.get().at("").scl.acc, (std::vector<double>{8.0, 16.0}));
}

TEST_F(PersistenceTest, InterruptedSaveKeepsTheOldSettingsWhole) {
  sharedOptions().tabSelection = 2;
  ASSERT_TRUE(saveSettingsToDefaults());
  sharedOptions().tabSelection = 5;
  // Makes the atomic write stop after writing its temporary file but before renaming it over the
  // old one, so the save reports failure.
  platform::setAtomicWriteCrashBeforeRenameForTesting(true);
  EXPECT_FALSE(saveSettingsToDefaults());
  platform::setAtomicWriteCrashBeforeRenameForTesting(false);
  UserDefaults::resetShared();
  resetSharedStores();
  loadStoredSettings();
  // The rename never happened, so the reload sees the first save's value.
  EXPECT_EQ(sharedOptions().tabSelection.get(), 2);
}

// The saves nobody waits on hand the encoded stores to the background writer; the one that
// decides an error report (quit) still writes before it returns, and the newest settings win.
TEST_F(PersistenceTest, BackgroundSavesAndAFinalSaveLeaveTheNewestSettings) {
  // Reloads from the file after dropping every cache, so it sees only what was really written.
  auto storedTab = [] {
    UserDefaults::resetShared();
    resetSharedStores();
    loadStoredSettings();
    return sharedOptions().tabSelection.get();
  };
  for (bool finalSave : {true, false}) {
    SCOPED_TRACE(finalSave);
    test::TempHome home;
    resetSharedStores();
    sharedOptions().tabSelection = 2;
    saveSettingsToDefaultsInBackground();
    // The save puts the encoded stores into the in-memory defaults at once, while the file on disk
    // does not exist yet.
    EXPECT_EQ(defaults().value("config").kind, platform::DefaultsValue::Kind::Data) << "staged on the caller";
    EXPECT_FALSE(std::filesystem::exists(defaults().path())) << "written off the caller";
    sharedOptions().tabSelection = 3;
    saveSettingsToDefaultsInBackground();
    if (finalSave) {
      sharedOptions().tabSelection = 4;
      ASSERT_TRUE(saveSettingsToDefaults());
    }
    drainBackground();
    // Without the final save, the later background save (3) wins over the earlier one (2). With
    // it, the synchronous 4 is not overwritten by the queued saves that drain after it.
    EXPECT_EQ(storedTab(), finalSave ? 4 : 3);
  }
}

// The per-application store of a background save is a copy taken when the save is asked for,
// encoded off the main loop; however the save ends, the file holds that copy or something newer.
TEST_F(PersistenceTest, ABackgroundSaveStoresTheAppsAsTheyWereWhenAskedHoweverItEnds) {
  enum class End { Drained, FinishedAtQuitUnrun, SupersededBySynchronousSave };
  const auto storedApps = [] {
    // A separate instance reads the file itself, not the shared defaults that the save has just
    // staged.
    UserDefaults fresh(platform::bundle::identifier());
    Apps apps;
    const auto v = fresh.value("appitems");
    if (v.kind == platform::DefaultsValue::Kind::Data) coding::decodeInto(v.data, apps);
    return apps.a.get();
  };
  for (End end : {End::Drained, End::FinishedAtQuitUnrun, End::SupersededBySynchronousSave}) {
    SCOPED_TRACE(static_cast<int>(end));
    test::TempHome home;
    UserDefaults::resetShared();
    resetSharedStores();
    sharedApps().a.modify([](AppMap& m) { m["com.example.asked"] = AnApp{}; });
    saveSettingsToDefaultsInBackground();
    // The apps are encoded off the main loop, so right after the request their key is still absent
    // even from the in-memory defaults.
    EXPECT_EQ(defaults().value("appitems").kind, platform::DefaultsValue::Kind::Absent)
        << "not encoded on the main loop";
    // Added after the request, so it must not appear in that save's copy.
    sharedApps().a.modify([](AppMap& m) { m["com.example.later"] = AnApp{}; });
    switch (end) {
      case End::Drained: drainBackground(); break;
      // Completes the pending save that has not yet run, as happens at quit.
      case End::FinishedAtQuitUnrun: finishBackgroundSaves(); break;
      case End::SupersededBySynchronousSave:
        ASSERT_TRUE(saveSettingsToDefaults());
        drainBackground();  // the old encoding, run late, lands nowhere
        break;
    }
    const auto stored = storedApps();
    EXPECT_TRUE(stored.count("com.example.asked"));
    // Only the synchronous save encodes the current map, so "later" is stored only in that case.
    EXPECT_EQ(stored.count("com.example.later"), end == End::SupersededBySynchronousSave ? 1u : 0u);
    EXPECT_FALSE(defaults().dirty()) << "all of it written";
  }
}

TEST_F(PersistenceTest, CommandLineFileReplacesOnlyTheStoresItProvides) {
  storeAll("8700", false);
  // A settings file with only "ver" and "config".
  resetSharedStores();
  sharedOptions().tabSelection = 4;
  // The node owns the libplist dictionary built below.
  plist::Node root(plist_new_dict());
  // The build number is stored as four bytes of data under "ver".
  plist_dict_set_item(root.get(), "ver", plist_new_data("8700", 4));
  auto config = coding::encodeToBinary(sharedOptions());
  plist_dict_set_item(root.get(), "config", plist_new_data(reinterpret_cast<const char*>(config.data()), config.size()));
  auto file = home_.path() / "import.plist";
  auto bytes = plist::toBinary(root.get());
  ASSERT_TRUE(platform::writeFileAtomically(file, bytes));
  // Clears the stores after encoding, so the load must take tabSelection 4 from the file.
  resetSharedStores();

  // A missing path ahead of the file does not keep the file from being used.
  loadSettingsAtLaunch({"/no/such/file", file.string()});
  EXPECT_EQ(sharedOptions().tabSelection.get(), 4);
  // The stores the file lacks come from the user defaults, not from fresh values.
  EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);  // from the user defaults, not lost
  EXPECT_EQ(sharedApps().a.get().at("").scl.acc, (std::vector<double>{8.0, 16.0}));
}

TEST_F(PersistenceTest, CommandLineDirectoryOrRefusedFileLoadsStoredSettings) {
  storeAll("8700", false);
  // A directory is passed over without an alert and the stored settings load.
  loadSettingsAtLaunch({home_.path().string()});
  EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);
  EXPECT_TRUE(alerts.empty());

  resetSharedStores();
  plist::Node root(plist_new_dict());
  // A file from build 7000 is refused with exactly one alert, and the stored settings still load.
  plist_dict_set_item(root.get(), "ver", plist_new_data("7000", 4));
  auto file = home_.path() / "old.plist";
  ASSERT_TRUE(platform::writeFileAtomically(file, plist::toBinary(root.get())));
  loadSettingsAtLaunch({file.string()});
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);
}

TEST(QuantizeAccelerationGain, GoldenValues) {
  struct Case {
    double x, want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Gains of 0.25 and below, as well as zero, negative numbers and NaN, give the floor of 1/3600.
  // Gains of 1024 and above, up to infinity, give the same cap.
  for (auto c : std::vector<Case>{{8, 0.7225},
                                  {1, 0.1225},
                                  {0.72, 0.0802777777777},
                                  {0.889, 0.1002777777777},
                                  {16, 1.0336111111111},
                                  {1024, 4.0669444444444},
                                  {1e300, 4.0669444444444},
                                  {inf, 4.0669444444444},
                                  {0.25, 1.0 / 3600},
                                  {0, 1.0 / 3600},
                                  {-3, 1.0 / 3600},
                                  {std::nan(""), 1.0 / 3600}})
    EXPECT_NEAR(quantizeAccelerationGain(c.x), c.want, 1e-10) << c.x;
}

class ConversionTest : public test::HomeTest {
 protected:
  void SetUp() override { resetSharedStores(); }
};

TEST_F(ConversionTest, ModClickBindingsBecomeModClicks) {
  struct Case {
    const char* old;
    std::uint64_t mod;
    std::uint16_t kind;
  };
  // Each old action becomes "Mod Clicks" with its modifiers in hotkeyMod and its click kind in
  // hotkeyKey: 1 left, 2 right, 3 middle.
  const std::vector<Case> cases = {{"Cmd Click", 0x100100, 1},   {"Shift Cmd Click", 0x120100, 1},
                                   {"Shift Click", 0x20100, 1},  {"Option Click", 0x80100, 1},
                                   {"Middle Click", 0, 3},       {"Right Click", 0, 2},
                                   {"Left Click", 0, 1},         {"Ctrl Cmd Click", 0x140100, 1}};
  const auto modClicks = *actions::actionId("Mod Clicks");
  AnApp g;
  std::uint64_t key = 0;
  for (const auto& c : cases) {
    BindAction b = defaultBindAction();
    b.actionSel = *actions::actionId(c.old);
    // multiShot is set so the test can check that the conversion keeps it.
    b.multiShot = true;
    g.btn[key][0][ActGes::Click][ActDir::None] = b;
    g.key[key][0] = b;
    ++key;
  }
  BindAction hotkey = defaultBindAction();
  hotkey.actionSel = *actions::actionId("Cmd Click");
  // A hot key binding carrying a mod-click action is left as it is.
  hotkey.isHotkey = true;
  g.btn[99][0][ActGes::Click][ActDir::None] = hotkey;
  BindAction other = defaultBindAction();
  other.actionSel = *actions::actionId("Smart Zoom");
  g.btn[98][0][ActGes::Click][ActDir::None] = other;
  sharedApps().a.set({{"", g}});

  int published = 0;
  sharedApps().a.observe([&] { ++published; });
  convertModClickBindings();
  // Eight button bindings and eight key bindings, with one publication for each converted binding.
  EXPECT_EQ(published, 16);
  const AnApp& r = sharedApps().a.get().at("");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const BindAction* b : {&r.btn.at(i).at(0).at(ActGes::Click).at(ActDir::None), &r.key.at(i).at(0)}) {
      EXPECT_EQ(b->actionSel, modClicks) << cases[i].old;
      EXPECT_EQ(b->hotkeyMod, cases[i].mod) << cases[i].old;
      EXPECT_EQ(b->hotkeyKey, cases[i].kind) << cases[i].old;
      EXPECT_TRUE(b->clickThEn);
      EXPECT_TRUE(b->multiShot);
    }
  }
  EXPECT_EQ(r.btn.at(99).at(0).at(ActGes::Click).at(ActDir::None).actionSel, *actions::actionId("Cmd Click"));
  EXPECT_EQ(r.btn.at(98).at(0).at(ActGes::Click).at(ActDir::None).actionSel, *actions::actionId("Smart Zoom"));
  published = 0;
  // Nothing is left to convert, so a second run publishes nothing.
  convertModClickBindings();
  EXPECT_EQ(published, 0);
}

TEST_F(ConversionTest, MigrationCarriesEveryEntryOverWithSlidersOff) {
  Apps8001 empty;
  // An empty legacy store migrates to an empty one, without a global entry being added.
  EXPECT_TRUE(migrateLegacyApps(empty)->a.get().empty());

  Apps8001 old;
  old.a[""] = legacyOf(storedGlobal());
  old.a["off"] = legacyOf(AnApp{});
  old.a["off"].enabled = false;
  old.a["off"].scl.speed = {1, 2, 3};
  old.a["off"].scl.duration = old.a["off"].scl.brake = 24;
  // A current-shape record read in the old shape: its slider keys are ignored.
  AnApp current;
  current.scl.vSclSliderEn = current.scl.hSclSliderInv = true;
  // Decoding the current shape as Apps8001 skips the slider keys, so the migrated entry has them
  // off even though they were set.
  Apps8001 fromCurrent = coding::decodeFromBytes<Apps8001>(appsBlob({{"x", current}}));
  auto migrated = migrateLegacyApps(old)->a.get();
  ASSERT_EQ(migrated.size(), 2u);
  EXPECT_FALSE(migrated.at("off").enabled);
  EXPECT_EQ(migrated.at("off").scl.speed, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(migrated.at("off").scl.duration, 24);
  EXPECT_EQ(migrated.at("off").scl.brake, 24);
  EXPECT_EQ(migrated.at("").btn, storedGlobal().btn);
  auto x = migrateLegacyApps(fromCurrent)->a.get().at("x");
  EXPECT_FALSE(x.scl.vSclSliderEn || x.scl.vSclSliderInv || x.scl.hSclSliderEn || x.scl.hSclSliderInv);
}

TEST_F(ConversionTest, LegacyRecordMissingAKeyIsUnreadable) {
  Apps s;
  s.a.set({{"", AnApp{}}});
  auto bytes = coding::encodeToBinary(s);
  // The node takes ownership of the root released from the parse result.
  plist::Node root(plist::parse(bytes).root.release());
  plist_t scl = plist_dict_get_item(plist_dict_get_item(plist_dict_get_item(root.get(), "apps"), ""), "scl");
  plist_dict_remove_item(scl, "cmdSclGain");
  auto broken = plist::toBinary(root.get());
  // The legacy reader requires every key of its scroll record, so one missing key fails the whole
  // decode.
  EXPECT_THROW(coding::decodeFromBytes<Apps8001>(broken), coding::DecodeError);
}

}  // namespace
}  // namespace nv::settings
