/*
 * Tests for reading and writing settings files. Each test file is a binary property list that maps
 * store keys to data blobs, and importSettings reads it into the shared stores. The tests check
 * the return value, the alerts recorded, the stores afterwards and what is written to standard
 * error. ImportTest seeds the apps store with a "" entry and a "kept" entry before each test and
 * resets every shared store afterwards. keptStores then shows whether an import left the apps
 * store and the options store as they were.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "vocabulary/action_table.h"
#include "platform/alert/alert.h"
#include "platform/bundle/localization.h"
#include "platform/defaults/atomic_file.h"
#include "settings/apps.h"
#include "settings/conversions.h"
#include "settings/device_options.h"
#include "settings/legacy_apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings_fixtures.h"
#include "support/recorded_alerts.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using Blobs = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// Builds a file whose root dictionary holds each pair as a data item under its key.
std::vector<std::uint8_t> fileOf(const Blobs& blobs) {
  plist::Node root(plist_new_dict());
  for (const auto& [k, v] : blobs)
    plist_dict_set_item(root.get(), k.c_str(), plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
  return plist::toBinary(root.get());
}

// Gives the string's bytes with no terminating zero, so text("") is empty data.
std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// A record in the older form: a "Right Click" binding on button 3, acceleration {8, 16} and two
// slider switches set on. Later tests see whether conversion steps rewrite it.
AnApp withOldBindingAndScale() {
  AnApp g;
  BindAction b = defaultBindAction();
  b.actionSel = *actions::actionId("Right Click");
  g.btn[3][0][ActGes::Click][ActDir::None] = b;
  g.scl.acc = {8.0, 16.0};
  g.scl.vSclSliderEn = g.scl.hSclSliderInv = true;
  return g;
}

using fixtures::appsBlob;
using fixtures::configBlob;

class ImportTest : public test::HomeTest {
 protected:
  void SetUp() override {
    resetSharedStores();
    // With this seed, keptStores still holds only if the file left the apps store and tabSelection
    // (0 after the reset) alone.
    sharedApps().a.set({{"", AnApp{}}, {"kept", AnApp{}}});
  }
  void TearDown() override {
    resetSharedStores();
  }
  bool keptStores() const {
    return sharedApps().a.get().count("kept") == 1 && sharedOptions().tabSelection.get() == 0;
  }
  test::RecordedAlerts recorded;
  // Refers into recorded, which is declared first and so is already built when this reference
  // binds.
  std::vector<platform::AlertRequest>& alerts = recorded.shown;
};

// Files that are not settings files at all are refused without an alert: bytes that are not a
// property list, a file with no "ver", a non-data value, or an array root.
TEST_F(ImportTest, NotASettingsFileIsRefusedSilently) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"not a property list", text("garbage")},
      {"no ver", fileOf({{"config", configBlob(0, 4)}})},
      {"a value that is not data", [] {
         plist::Node root(plist_new_dict());
         // The "ver" here is well formed, so the refusal can only come from "config" being a
         // string.
         plist_dict_set_item(root.get(), "ver", plist_new_data("8700", 4));
         plist_dict_set_item(root.get(), "config", plist_new_string("x"));
         return plist::toBinary(root.get());
       }()},
      {"root is an array", [] {
         plist::Node root(plist_new_array());
         return plist::toBinary(root.get());
       }()},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(importSettings(bytes)) << name;
    EXPECT_TRUE(alerts.empty()) << name;
    EXPECT_TRUE(keptStores()) << name;
  }
}

// Each of these versions is refused with exactly one alert and no store change: a build too old,
// an empty string, a trailing space, letters, a minus sign, a number that overflows, a byte that
// is not UTF-8 and a full-width digit.
TEST_F(ImportTest, RefusedBuildNumbersShowTheAlertAndChangeNothing) {
  // Also bytes that are not UTF-8, and a full-width digit (not an ASCII one).
  for (const char* ver : {"7795", "", "8700 ", "abc", "-8700", "99999999999999999999", "8700\xff", "\xef\xbc\x98" "700"}) {
    alerts.clear();
    EXPECT_FALSE(importSettings(fileOf({{"ver", text(ver)}, {"config", configBlob(0, 4)}}))) << ver;
    ASSERT_EQ(alerts.size(), 1u) << ver;
    EXPECT_EQ(alerts[0].title, "Nimbrevaxon");
    EXPECT_EQ(alerts[0].informativeText, platform::bundle::localized("Message load fail"));
    EXPECT_EQ(alerts[0].informativeText,
              "The settings file could not be loaded. It may be damaged or come from a version that is too old.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(keptStores()) << ver;
  }
  // A leading plus sign is accepted, and a file with nothing but "ver" still counts as imported.
  EXPECT_TRUE(importSettings(fileOf({{"ver", text("+8700")}})));
  EXPECT_EQ(strictBuildNumber("+8700"), 8700);
}

// A file with only "mice" replaces that store alone, so the apps and options stores pass
// keptStores.
TEST_F(ImportTest, OnlyTheStoresTheFileProvidesAreReplaced) {
  MiceOpt mice;
  mice.m.set({MouseOpt(DeviceName{"M", "V"})});
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8700")}, {"mice", coding::encodeToBinary(mice)}})));
  EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);
  EXPECT_TRUE(keptStores());

  EEOpt ee;
  ee.optDict.set({{"theme", {true, 2.0}}});
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8700")}, {"ee", coding::encodeToBinary(ee)}})));
  // The file holds one entry, yet the store ends with four, and "theme" takes the file's value
  // 2.0.
  EXPECT_EQ(sharedEEOpt().optDict.get().size(), 4u);
  EXPECT_EQ(sharedEEOpt().optDict.get().at("theme").val, 2.0);
}

// Each case gives three results: converted means the old binding became "Mod Clicks", requantized
// means acc[0] became 0.7225, and noticesReset means leftDragLimitRange reads 0 instead of the
// file's 3. The table shows every step applying up to 8619, requantization alone up to 8698, and
// nothing from 8699 on.
TEST_F(ImportTest, StepsByTheFilesBuild) {
  struct Case {
    const char* ver;
    bool converted, requantized, noticesReset;
  };
  const auto modClicks = *actions::actionId("Mod Clicks");
  // Each edge between two branches, from both sides.
  for (auto c : std::vector<Case>{{"7796", true, true, true},
                                  {"7797", true, true, true},
                                  {"8000", true, true, true},
                                  {"8001", true, true, true},
                                  {"8002", true, true, true},
                                  {"8100", true, true, true},
                                  {"8619", true, true, true},
                                  {"8620", false, true, false},
                                  {"8650", false, true, false},
                                  {"8698", false, true, false},
                                  {"8699", false, false, false},
                                  {"8700", false, false, false}}) {
    SCOPED_TRACE(c.ver);
    // Reset on each pass so that the previous case's import cannot decide this one.
    resetSharedStores();
    ASSERT_TRUE(importSettings(fileOf({{"ver", text(c.ver)},
                                       {"config", configBlob(3.0, 4)},
                                       {"appitems", appsBlob({{"", withOldBindingAndScale()}})}})));
    const AnApp& g = sharedApps().a.get().at("");
    EXPECT_EQ(g.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None).actionSel == modClicks, c.converted);
    EXPECT_EQ(std::abs(g.scl.acc[0] - 0.7225) < 1e-12, c.requantized);
    EXPECT_EQ(sharedOptions().leftDragLimitRange.get(), c.noticesReset ? 0.0 : 3.0);
    // The file's tabSelection is taken at every build in the table.
    EXPECT_EQ(sharedOptions().tabSelection.get(), 4);
    // Builds up to 8001 read the current shape as the older one: the slider switches are dropped.
    EXPECT_EQ(g.scl.vSclSliderEn, std::stoi(c.ver) > 8001);
  }
}

// A three-byte "appitems" fails to decode, yet the import returns true. The current store keeps
// its older-form values unchanged, so no conversion step is applied to it.
TEST_F(ImportTest, AFailedAppsBlobLeavesTheCurrentStoreUntouched) {
  sharedApps().a.modify([](AppMap& m) { m[""] = withOldBindingAndScale(); });
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8100")}, {"appitems", {1, 2, 3}}})));
  const AnApp& g = sharedApps().a.get().at("");
  EXPECT_EQ(g.scl.acc, (std::vector<double>{8.0, 16.0}));
  EXPECT_EQ(g.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None).actionSel, *actions::actionId("Right Click"));
  EXPECT_EQ(sharedApps().a.get().count("kept"), 1u);
}

// A store of the file that cannot be taken leaves its shared store as it was, the others are
// taken, and standard error says which store was left and why: one line each.
TEST_F(ImportTest, AStoreNotTakenIsSaidOnStandardError) {
  // 9,000 exceptions with a few bindings each: more objects than the reader takes.
  AppMap many;
  // Buttons 2 to 5 each bound: four bindings per record, 9,000 records.
  AnApp bound;
  for (std::uint64_t b = 2; b < 6; ++b) bound.btn[b][0][ActGes::Click][ActDir::None] = defaultBindAction();
  for (int i = 0; i < 9000; ++i) many["com.example.app" + std::to_string(i)] = bound;
  MiceOpt mice;
  mice.m.set({MouseOpt(DeviceName{"M", "V"})});
  struct Case {
    const char* name;
    Blobs blobs;
    // Keys of the lines expected, in order; the reason each line must hold.
    std::vector<std::pair<const char*, const char*>> said;
    bool appsKept, configTaken;
  };
  const std::vector<Case> cases = {
      {"exceptions beyond the reader's bound",
       {{"ver", text("8700")}, {"config", configBlob(0, 4)}, {"appitems", appsBlob(many)}},
       {{"appitems", "too many objects"}}, true, true},
      {"damaged exceptions and mice, build 8100",
       {{"ver", text("8100")}, {"config", configBlob(0, 4)}, {"appitems", {1, 2, 3}}, {"mice", text("bplist00")}},
       {{"appitems", "not a property list"}, {"mice", ""}}, true, true},
      {"damaged config, build 7900",
       {{"ver", text("7900")}, {"config", {9}}, {"mice", coding::encodeToBinary(mice)}},
       {{"config", ""}}, true, false},
      {"every store taken",
       {{"ver", text("8700")}, {"config", configBlob(0, 4)}, {"appitems", appsBlob({{"", AnApp{}}, {"new", AnApp{}}})}},
       {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetSharedStores();
    sharedApps().a.set({{"", AnApp{}}, {"kept", AnApp{}}});
    // Captures standard error around the import alone, so the lines counted below are only this
    // import's lines.
    testing::internal::CaptureStderr();
    const bool taken = importSettings(fileOf(c.blobs));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(taken);
    // appsKept is false only when the file's apps blob was taken and replaced the seeded "kept"
    // entry.
    EXPECT_EQ(sharedApps().a.get().count("kept"), c.appsKept ? 1u : 0u);
    EXPECT_EQ(sharedOptions().tabSelection.get(), c.configTaken ? 4 : 0);
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // One line per store not taken. Each line must name the store in quotes, say "not taken" and
    // contain the reason. An empty reason is found in any line.
    ASSERT_EQ(lines.size(), c.said.size()) << err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(std::string("store \"") + c.said[i].first + "\""), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find("not taken"), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(c.said[i].second), std::string::npos) << lines[i];
    }
  }
}

// A build-8600 file whose apps store has only "com.example" imports without a "" entry being
// added.
TEST_F(ImportTest, NoGlobalEntryIsAdded) {
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8600")}, {"appitems", appsBlob({{"com.example", AnApp{}}})}})));
  EXPECT_EQ(sharedApps().a.get().count(""), 0u);
  EXPECT_EQ(sharedApps().a.get().size(), 1u);
}

// Sets one value in each of three stores, exports them, resets the stores and imports the file
// back. Any value seen after that came from the file.
TEST_F(ImportTest, ExportedFileImportsBackToTheSameStores) {
  sharedOptions().tabSelection = 5;
  sharedApps().a.modify([](AppMap& m) { m["com.example"].panBtn = 32; });
  sharedEEOpt().optDict.modify([](EEOptMap& m) { m["chargeLimit"].val = 1.0; });
  auto file = home_.path() / (proposedExportName() + ".plist");
  // The proposed name carries the running build number.
  EXPECT_EQ(proposedExportName(), "qv_cfg_8700");
  ASSERT_TRUE(exportSettingsFile(file));
  resetSharedStores();
  std::string bytes;
  ASSERT_TRUE(platform::readWholeFile(file, bytes));
  ASSERT_TRUE(importSettings(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  EXPECT_EQ(sharedOptions().tabSelection.get(), 5);
  EXPECT_EQ(sharedApps().a.get().at("com.example").panBtn, 32u);
  EXPECT_TRUE(sharedEEOpt().isOn("chargeLimit"));
}

TEST_F(ImportTest, AFailedExportShowsTheAlertAndLeavesNoFile) {
  // A regular file stands where a folder is needed, so writing out.plist inside it fails. The test
  // expects one alert and no file left behind.
  auto file = home_.path() / "missing-folder-is-a-file";
  ASSERT_TRUE(platform::writeFileAtomically(file, std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(exportSettingsFile(file / "out.plist"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(file / "out.plist"));
}

}  // namespace
}  // namespace nv::settings
