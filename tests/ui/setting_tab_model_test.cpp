// The Setting tab without a display: switch side effects, the charge limit (against recorders),
// the settings file through the dialog counter, the language choice and the header counter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <cmath>

#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/machine/machine.h"
#include "platform/update/updater.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "support/process.h"
#include "support/recorded_alerts.h"
#include "support/temp_home.h"
#include "ui/setting_tab_model.h"
#include "ui/status_item_spacing_prefs.h"
#include "ui/ui_state.h"

namespace nv::ui {
namespace {

namespace fs = std::filesystem;
using L = std::vector<std::string>;

// Each test starts from reset shared stores, UI objects and header counter, and installs a
// RecordingShell, so the Setting tab code calls into this fixture instead of the system. The
// fields below decide what the shell answers.
class SettingTabTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    resetHeaderTapCount();
    installSettingShell(&shell);
  }
  // Uninstalls the shell and clears the file dialog runner and the crash-before-rename switch that
  // individual cases set. A case that fails midway therefore cannot leave them set for the next
  // test.
  void TearDown() override {
    installSettingShell(nullptr);
    setFileDialogRunner({});
    platform::setAtomicWriteCrashBeforeRenameForTesting(false);
  }
  // Returns the requests logged since the last call and empties the log, so each expectation sees
  // only what the step just run asked for.
  L take() { return std::exchange(log, {}); }
  // Reads the stored val of the chargeLimit entry, the value the charge limit cases check after
  // each switch.
  double chargeVal() { return settings::sharedEEOpt().optDict.get().at("chargeLimit").val; }

  L log;
  // Returned by registerHelper. It is 1 by default; a case sets it to 0 to show that nothing is
  // sent after a failed registration.
  int registerResult = 1;
  // Returned by setChargeLimit. A result of 0 or more also copies the requested value into chwa; a
  // negative one such as -1024 leaves chwa unchanged.
  int chargeLimitResult = 0;
  // The byte readSMCByte reports for key CHWA, seeded per case and changed by a setChargeLimit
  // that succeeds.
  std::uint8_t chwa = 0;
  bool smcReadable = true;
  // Runs inside registerHelper, so a case can act while a registration is still in progress.
  std::function<void()> whileRegistering;
  int scans = 0;

  // Notes each request in the log; the helper and the SMC answer as the case sets them.
  struct RecordingShell final : SettingShell {
    explicit RecordingShell(SettingTabTest& t) : t(t) {}
    void clearIgnoreNextActivation() override { t.log.push_back("clearIgnoreNextActivation"); }
    void relaunchApp() override { t.log.push_back("relaunch"); }
    void quit() override {}
    void scanInterferingApps() override { ++t.scans; }
    // Logs "register" before running the hook, so anything the hook causes would appear after it
    // in the log.
    int registerHelper() override {
      t.log.push_back("register");
      if (t.whileRegistering) t.whileRegistering();
      return t.registerResult;
    }
    int write(const std::string& code, std::uint8_t v) override {
      t.log.push_back("write " + code + " " + std::to_string(v));
      return 0;
    }
    int limiter(std::uint8_t v) override {
      t.log.push_back("limiter " + std::to_string(v));
      return 0;
    }
    void unregisterHelper() override { t.log.push_back("unregister"); }
    int setChargeLimit(std::uint8_t v) override {
      t.log.push_back("setChargeLimit " + std::to_string(v));
      // Copying only on a non-negative result lets a later CHWA read see a write that succeeded.
      // In the "off fails" case, -1026 keeps CHWA at 1.
      if (t.chargeLimitResult >= 0) t.chwa = v;
      return t.chargeLimitResult;
    }
    void scheduleChargeLimit() override { t.log.push_back("scheduleChargeLimit"); }
    std::optional<std::uint8_t> readSMCByte(const std::string& key) override {
      // Any other key, or a CHWA read while smcReadable is false, reads as unavailable.
      if (key != "CHWA" || !t.smcReadable) return std::nullopt;
      return t.chwa;
    }
    SettingTabTest& t;
  } shell{*this};
};

// ---- switches ----

TEST_F(SettingTabTest, HideIconClearsTheActivationFlagOnlyWhenSwitchedOnByAClick) {
  struct Case {
    bool on, byClick;
    L expected;
  };
  // Only switching on by a click logs the clear. Switching on without a click, or switching off by
  // a click, logs nothing.
  for (const Case& c : {Case{true, true, {"clearIgnoreNextActivation"}}, Case{true, false, {}}, Case{false, true, {}}}) {
    hideIconSwitched(c.on, c.byClick);
    EXPECT_EQ(take(), c.expected) << c.on << c.byClick;
  }
}

TEST_F(SettingTabTest, TightenIconOffByAClickRemovesTheSpacingAtOnce) {
  struct Case {
    bool on, byClick, removed;
  };
  // Each case first stores spacing 6 and padding 3, then checks whether both end up cleared. Only
  // switching off by a click clears them.
  for (const Case& c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false}}) {
    ASSERT_TRUE(setStatusItemSpacing(6, 3));
    tightenIconSwitched(c.on, c.byClick);
    auto now = statusItemSpacing();
    EXPECT_EQ(!now.spacing && !now.padding, c.removed) << c.on << c.byClick;
  }
  clearStatusItemSpacing();
  tightenIconSwitched(true, true);
  EXPECT_FALSE(statusItemSpacing().spacing) << "switching on writes nothing until start-up or quit";
}

TEST_F(SettingTabTest, AutoUpdateSetsTheIntervalAndTheSwitch) {
  auto& u = platform::update::Updater::shared();
  u.reset();
  u.setUpdateCheckInterval(5);
  autoUpdateSwitched(true, false);
  // The switch replaces the earlier 5 with 86400 seconds, one day, and turns automatic checks on.
  EXPECT_EQ(u.updateCheckInterval(), 86400);
  EXPECT_TRUE(u.automaticallyChecksForUpdates());
  autoUpdateSwitched(false, true);
  EXPECT_FALSE(u.automaticallyChecksForUpdates());
}

TEST_F(SettingTabTest, NoticeSwitchesReadAndWriteTheirBitAndMirrorIntoTheUIState) {
  struct Case {
    double range;
    bool mic, caps;
  };
  // The stored double is rounded to an integer: bit 0 is the mic notice and bit 1 the caps notice.
  // 2.0 reads as binary 10 (caps only), 2.6 rounds to 3, binary 11 (both), and 2.5 rounds to 2.
  // -1.0 reads with both bits set, while NaN and 1e300 read with none.
  for (const Case& c : {Case{2.0, false, true}, Case{2.6, true, true}, Case{2.5, false, true} /* ties to even */,
                        Case{-1.0, true, true}, Case{NAN, false, false}, Case{1e300, false, false}}) {
    EXPECT_EQ(noticeBit(c.range, 0), c.mic) << c.range;
    EXPECT_EQ(noticeBit(c.range, 1), c.caps) << c.range;
  }
  auto& o = settings::sharedOptions();
  o.leftDragLimitRange = 2.0;
  // Setting bit 0 on 2.0 (binary 10) stores 3.0 (binary 11). Clearing bit 1 afterwards stores 1.0.
  // Each write also sets the matching UI state flag.
  micMuteNoticeBinding().set(true);
  EXPECT_EQ(o.leftDragLimitRange.get(), 3.0);
  EXPECT_TRUE(sharedUIState().micMuteNotif.get());
  capsLockNoticeBinding().set(false);
  EXPECT_EQ(o.leftDragLimitRange.get(), 1.0);
  EXPECT_FALSE(sharedUIState().capslockNotif.get());
  EXPECT_TRUE(micMuteNoticeBinding().get());
}

// The binding reads on when val is not 0 and writes val as 1.0 or 0.0, leaving en as it was:
// {false, 0.0} becomes {false, 1.0}. A key that is absent reads off.
TEST_F(SettingTabTest, EEOptSwitchesWriteValAndKeepEn) {
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["tightenIcon"] = {false, 0.0}; });
  auto b = eeOptBinding("tightenIcon");
  EXPECT_FALSE(b.get());
  b.set(true);
  EXPECT_EQ(settings::sharedEEOpt().optDict.get().at("tightenIcon"), (settings::EEOptItem{false, 1.0}));
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["chargeLimit"].val = 7; });
  EXPECT_TRUE(eeOptBinding("chargeLimit").get()) << "any value but 0 reads on";
  EXPECT_FALSE(eeOptBinding("missing").get());
}

TEST_F(SettingTabTest, SixHeaderPressesInARowOpenTheHiddenOptions) {
  auto opened = [] { return settings::sharedEEOpt().optDict.get().at("eeOpened").val; };
  // Five presses and a reset, then one press: the count restarts, so eeOpened stays 0.
  for (int i = 0; i < 5; ++i) headerPressed();
  resetHeaderTapCount();  // a press elsewhere
  headerPressed();
  EXPECT_EQ(opened(), 0.0);
  // Five more presses make six in a row, which sets eeOpened to 1. A seventh press keeps it at 1.
  for (int i = 0; i < 5; ++i) headerPressed();
  EXPECT_EQ(headerTapCount(), 6);
  EXPECT_EQ(opened(), 1.0);
  headerPressed();
  EXPECT_EQ(opened(), 1.0);
  EXPECT_NE(headerText().find("Nimbrevaxon\nv "), std::string::npos);
}

// The alert offers two buttons. Answer 1 leaves everything as it was. Answer 0 removes only the
// stored version, keeps config, marks quitWithoutSave and asks for a relaunch.
TEST_F(SettingTabTest, ResetAsksFirstAndThenForgetsOnlyTheBuildNumber) {
  auto& d = platform::UserDefaults::standard();
  d.setText("version", "8700");
  d.setText("config", "kept");
  int answer = 1;
  platform::setAlertPresenter([&](const platform::AlertRequest& r) {
    EXPECT_EQ(r.buttons.size(), 2u);
    return answer;
  });
  resetAllSettings();
  EXPECT_EQ(take(), L{}) << "cancelled";
  EXPECT_EQ(d.value("version").kind, platform::DefaultsValue::Kind::Text);
  answer = 0;
  resetAllSettings();
  EXPECT_EQ(take(), L{"relaunch"});
  // A separate instance for the bundle identifier shows what was stored, not only what the
  // standard object holds.
  platform::UserDefaults fresh(platform::bundle::identifier());
  EXPECT_EQ(fresh.value("version").kind, platform::DefaultsValue::Kind::Absent);
  EXPECT_EQ(fresh.value("config").text, "kept");
  EXPECT_TRUE(sharedUIState().quitWithoutSave.get());
  platform::setAlertPresenter(nullptr);
}

// ---- charge limit ----

TEST_F(SettingTabTest, TheChargeLimitRowShowsOnAppleSiliconPortablesFrom13To154) {
  // The row shows only with an arm CPU name (any case, arm64e included), a battery, and an OS from
  // 13.0 through 15.4.x. Versions 12.7, 15.5 and 16.0, x86_64, or no battery hide it.
  struct Case {
    const char* os;
    const char* cpu;
    bool battery, shown;
  };
  const Case cases[] = {
      {"15.4", "arm64", true, true},   {"15.4.1", "arm64", true, true}, {"15.5", "arm64", true, false},
      {"13.0", "arm64e", true, true},  {"12.7", "arm64", true, false},  {"14.7", "x86_64", true, false},
      {"14.7", "ARM64", true, true},   {"14.7", "arm64", false, false}, {"16.0", "arm64", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chargeLimitRowVisible(*platform::OsVersion::parse(c.os), c.cpu, c.battery), c.shown)
        << c.os << " " << c.cpu << " " << c.battery;
  // The help topic changes at exactly 14.7.0, so 14.6.9 still gets the older topic.
  EXPECT_EQ(chargeLimitHelpTopic({14, 7, 0}), HelpTopic::chargeLimit147);
  EXPECT_EQ(chargeLimitHelpTopic({14, 6, 9}), HelpTopic::chargeLimit);
}

// From 14.7 on, switching on only schedules the limit. Switching off registers the helper, sends
// limiter 0, writes ACLC 0 and unregisters.
TEST_F(SettingTabTest, From147OnIsScheduledOffGoesThroughTheLimiter) {
  platform::Machine::current().setOsVersion("15.0");
  setChargeLimitEnabled(true);
  EXPECT_EQ(take(), L{"scheduleChargeLimit"});
  setChargeLimitEnabled(false);
  EXPECT_EQ(take(), (L{"register", "limiter 0", "write ACLC 0", "unregister"}));
  // With registration failing, only the register attempt is logged and nothing reaches the SMC.
  registerResult = 0;
  setChargeLimitEnabled(false);
  EXPECT_EQ(take(), L{"register"}) << "not registered: nothing sent";
}

// Before 14.7, the switch compares the request with CHWA. If they match, nothing is sent. If they
// differ, setChargeLimit is called, and when it fails the stored value falls back to what CHWA
// still holds. In "on, helper not registered", CHWA stays 0, so val ends at 0.0.
TEST_F(SettingTabTest, Before147TheSwitchFollowsCHWAAndFallsBackToIt) {
  platform::Machine::current().setOsVersion("13.5");
  struct Case {
    const char* name;
    std::uint8_t chwa;
    bool on;
    int setResult;
    bool readable;
    L expected;
    double val;  // after, starting from the switched value
  };
  // An off that succeeds also registers, writes ACLC 0 and unregisters. An unreadable SMC sends
  // nothing and keeps the switched value.
  const Case cases[] = {
      {"on while on", 1, true, 0, true, {}, 1.0},
      {"on succeeds", 0, true, 0, true, {"setChargeLimit 1"}, 1.0},
      {"on, helper not registered", 0, true, -1024, true, {"setChargeLimit 1"}, 0.0},
      {"off while off", 0, false, 0, true, {}, 0.0},
      {"off succeeds", 1, false, 0, true, {"setChargeLimit 0", "register", "write ACLC 0", "unregister"}, 0.0},
      {"off fails", 1, false, -1026, true, {"setChargeLimit 0"}, 1.0},
      {"SMC unreadable", 0, true, 0, false, {}, 1.0},
  };
  for (const auto& c : cases) {
    chwa = c.chwa;
    chargeLimitResult = c.setResult;
    smcReadable = c.readable;
    // Seeds the stored value with the switch's target, as the UI would before calling the handler.
    settings::sharedEEOpt().optDict.modify([&](settings::EEOptMap& d) { d["chargeLimit"].val = c.on ? 1.0 : 0.0; });
    setChargeLimitEnabled(c.on);
    EXPECT_EQ(take(), c.expected) << c.name;
    EXPECT_EQ(chargeVal(), c.val) << c.name;
    // The fallback's own change finds CHWA as restored and sends nothing.
    setChargeLimitEnabled(chargeVal() != 0);
    EXPECT_EQ(take(), L{}) << c.name << " (second run)";
  }
}

// A change asked for while registration runs is dropped. The inner on and off calls add nothing to
// the log, and the busy flag clears once the outer call ends.
TEST_F(SettingTabTest, AChangeWhileTheHelperRegistersIsIgnored) {
  platform::Machine::current().setOsVersion("15.0");
  whileRegistering = [] {
    EXPECT_TRUE(chargeLimitChangeInProgress());
    setChargeLimitEnabled(true);  // a second click while registration spins the loop
    setChargeLimitEnabled(false);
  };
  setChargeLimitEnabled(false);
  EXPECT_EQ(take(), (L{"register", "limiter 0", "write ACLC 0", "unregister"}));
  EXPECT_FALSE(chargeLimitChangeInProgress());
}

// ---- settings file ----

class SettingsFileTest : public SettingTabTest {
 protected:
  // Installs a dialog runner that records each request, checks that the dialog counter is 1 while
  // it runs, and returns the given path. nullopt acts as a cancel.
  void answer(std::optional<fs::path> path) {
    setFileDialogRunner([this, path](const FileDialogRequest& r) {
      requests.push_back(r);
      EXPECT_EQ(sharedUIState().dialogShowing.get(), 1) << "counted open while the panel runs";
      return path;
    });
  }
  std::vector<FileDialogRequest> requests;
  test::RecordedAlerts alerts;
};

// After one entry in each store is exported, an external Python script checks the file against the
// build number; exit code 0 means it matches. The dialog must be a save with the proposed export
// name, must show no alert and must restore the counter to 0.
TEST_F(SettingsFileTest, ExportWritesTheSevenKeysAnIndependentReaderExpects) {
  // One entry in each store, as the independent reader's tables hold them.
  settings::sharedApps().a.set({{"", settings::AnApp{}}});
  settings::sharedKeySubOpt().keySub.set({settings::KeySub{}});
  settings::sharedKeySubOpt().keySub.modify(
      [](std::vector<settings::KeySub>& v) { v[0].name = settings::DeviceName{"Keyboard", "Vendor"}; });
  settings::sharedLogiKeysOpt().k.set({settings::LogiKeyOpt(settings::DeviceName{"MX Keys", "Logitech"})});
  settings::sharedMiceOpt().m.set({settings::MouseOpt(settings::DeviceName{"MX Master 3", "Logitech"})});
  const fs::path file = home_.path() / "out.plist";
  answer(file);
  runGuardedDialog(saveSettingsToFile);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].proposedName, settings::proposedExportName());
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(test::run({"/usr/bin/python3", (test::fixturesDir() / "plist_tool.py").string(), "check-export",
                       file.string(), platform::bundle::buildNumber()}),
            0);
}

// While the counter is 1, both dialogs are refused without asking the runner and the counter stays
// 1. At 0, the load dialog runs once; its cancel logs nothing and restores 0.
TEST_F(SettingsFileTest, TheCounterGuardsASecondDialogAndCancelChangesNothing) {
  answer(std::nullopt);
  sharedUIState().dialogShowing = 1;
  runGuardedDialog(saveSettingsToFile);
  runGuardedDialog(loadSettingsFromFile);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 1);
  sharedUIState().dialogShowing = 0;
  runGuardedDialog(loadSettingsFromFile);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proposedName, "nimbrevaxon_cfg");
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
  EXPECT_EQ(take(), L{});
}

// The crash switch stops the atomic write before its rename, so the target keeps its earlier bytes
// while the save-failure alert is shown.
TEST_F(SettingsFileTest, AFailedWriteShowsTheAlertAndLeavesTheEarlierFile) {
  const fs::path file = home_.path() / "earlier.plist";
  std::ofstream(file) << "earlier";
  answer(file);
  platform::setAtomicWriteCrashBeforeRenameForTesting(true);
  runGuardedDialog(saveSettingsToFile);
  platform::setAtomicWriteCrashBeforeRenameForTesting(false);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].informativeText, localized("Message save fail"));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
}

// Both a non-plist file and an empty file are refused: no relaunch, and the stored config bytes
// are unchanged.
TEST_F(SettingsFileTest, ARefusedFileLeavesTheStoredSettingsAndKeepsRunning) {
  ASSERT_TRUE(settings::saveSettingsToDefaults());
  const auto before = platform::UserDefaults(platform::bundle::identifier()).value("config").data;
  for (std::string bytes : {std::string("not a property list"), std::string()}) {
    const fs::path file = home_.path() / "bad.plist";
    std::ofstream(file, std::ios::binary) << bytes;
    answer(file);
    runGuardedDialog(loadSettingsFromFile);
    EXPECT_EQ(take(), L{});
    EXPECT_EQ(platform::UserDefaults(platform::bundle::identifier()).value("config").data, before);
  }
  // A path that does not exist is handled the same way.
  answer(home_.path() / "missing.plist");
  runGuardedDialog(loadSettingsFromFile);
  EXPECT_EQ(take(), L{}) << "an unreadable file is ignored";
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
}

// A file exported with tab 4 and tightenIcon on is imported over freshly reset stores. The import
// must log a relaunch and set quitWithoutSave.
TEST_F(SettingsFileTest, AGoodFileIsStoredBeforeTheRelaunchWhichSkipsTheQuitSave) {
  settings::sharedOptions().tabSelection = 4;
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["tightenIcon"].val = 1.0; });
  const fs::path file = home_.path() / "good.plist";
  ASSERT_TRUE(settings::exportSettingsFile(file));
  settings::resetSharedStores();
  ASSERT_TRUE(settings::saveSettingsToDefaults());

  answer(file);
  runGuardedDialog(loadSettingsFromFile);
  EXPECT_EQ(take(), L{"relaunch"});
  EXPECT_TRUE(sharedUIState().quitWithoutSave.get());
  // What the next start finds, had this copy died right after the import.
  settings::resetSharedStores();
  platform::UserDefaults::resetShared();
  settings::loadStoredSettings();
  EXPECT_EQ(settings::sharedOptions().tabSelection.get(), 4);
  EXPECT_TRUE(settings::sharedEEOpt().isOn("tightenIcon"));
}

// Valid UTF-8 passes through unchanged. A stray 0xFF becomes one replacement character, and a
// three-byte sequence cut after two bytes becomes one. The encoded surrogate ED A0 80 gives three,
// one per byte.
TEST(StringFromData, InvalidSequencesBecomeReplacementCharacters) {
  auto s = [](std::initializer_list<int> b) {
    std::vector<std::uint8_t> v;
    for (int x : b) v.push_back(static_cast<std::uint8_t>(x));
    return stringFromData(v);
  };
  EXPECT_EQ(s({'8', '7', '0', '0'}), "8700");
  EXPECT_EQ(s({'8', 0xFF, '7'}), "8\xEF\xBF\xBD" "7");
  EXPECT_EQ(s({0xC3, 0xA9}), "\xC3\xA9");
  EXPECT_EQ(s({0xE2, 0x82}), "\xEF\xBF\xBD") << "a cut sequence is one replacement";
  EXPECT_EQ(s({0xED, 0xA0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogates are invalid";
}

// ---- interfering applications ----

TEST_F(SettingTabTest, TheCensusRunsAtOnceThenEveryTwoSecondsUntilStopped) {
  // start scans once at once. 4.01 seconds add two more scans, at 2 and 4 seconds. After stop, ten
  // seconds add none.
  InterferingAppsCensus census;
  census.start();
  EXPECT_EQ(scans, 1);
  loop().advance(4.01);
  EXPECT_EQ(scans, 3);
  census.stop();
  loop().advance(10);
  EXPECT_EQ(scans, 3);
  // Two processes with the same name give two lines; names are not merged.
  sharedUIState().interferingApp = std::map<std::int32_t, std::string>{{812, "Later"}, {95, "Earlier"}, {96, "Earlier"}};
  EXPECT_EQ(interferingAppLines(), (L{"Earlier", "Earlier", "Later"}));
}

// ---- language ----

TEST_F(SettingTabTest, TheStartLanguageIsSelectedAndAChoiceWritesAppleLanguages) {
  // The third field of each entry is the identifier that gets stored, and the second is the code
  // that is matched.
  const std::vector<LanguageEntry> list{{"System", "", ""}, {"Deutsch", "de", "de"}, {"English", "en", "en"},
                                        {"English (UK)", "en", "en-GB"}};
  // An empty code, or a code no entry has, selects entry 0, even when no entry has an empty code.
  // "en" selects index 2, the first of the two en entries.
  EXPECT_EQ(selectCurrentLanguage(list, ""), 0);
  EXPECT_EQ(selectCurrentLanguage(list, "en"), 2) << "the first entry of the code";
  EXPECT_EQ(selectCurrentLanguage(list, "fr"), 0);
  EXPECT_EQ(selectCurrentLanguage({{"Deutsch", "de", "de"}}, "fr"), 0);

  auto& d = platform::UserDefaults::standard();
  // Choosing index 3 returns 3 and stores "en-GB".
  EXPECT_EQ(chooseLanguage(list, 3), 3);
  // The file is written by the background writer, not on the main loop.
  EXPECT_FALSE(std::filesystem::exists(d.path()));
  // Draining runs exactly one queued write, after which a separate instance sees the new list.
  EXPECT_EQ(loop_.queue().drain(), 1);
  EXPECT_EQ(platform::UserDefaults(platform::bundle::identifier()).stringArray("AppleLanguages"), L{"en-GB"});
  // Choosing entry 0 removes the key, in memory at once and on disk after the drain, and never
  // asks for a restart.
  chooseLanguage(list, 0);
  EXPECT_FALSE(d.stringArray("AppleLanguages"));
  loop_.queue().drain();
  EXPECT_FALSE(platform::UserDefaults(platform::bundle::identifier()).stringArray("AppleLanguages"));
  EXPECT_EQ(take(), L{}) << "no restart";
}

}  // namespace
}  // namespace nv::ui
