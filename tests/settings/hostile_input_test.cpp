// Settings from outside that are hostile or damaged: they are refused quickly, clamped where the
// settings have a range, and what was stored is never lost without a copy.
#include <gtest/gtest.h>

#include "base/keyed_coder.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "settings_fixtures.h"
#include "support/hostile_plist.h"
#include "support/recorded_alerts.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using platform::DefaultsValue;
using platform::UserDefaults;

// Copies the characters as bytes, with no terminating NUL, for data values such as the version
// text.
std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a binary plist whose root dictionary maps each name to its blob as a data value; a name
// given twice keeps the later blob.
std::vector<std::uint8_t> fileOf(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& blobs) {
  plist::Node root(plist_new_dict());
  for (const auto& [k, v] : blobs)
    plist_dict_set_item(root.get(), k.c_str(), plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
  return plist::toBinary(root.get());
}

// One mouse, so a mice store that loads shows a list of size 1.
std::vector<std::uint8_t> miceBlob() {
  MiceOpt m;
  m.m.set({MouseOpt(DeviceName{"MX Master 3", "Logitech"})});
  return coding::encodeToBinary(m);
}

// A mouse list whose one mouse has a name of the wrong type.
std::vector<std::uint8_t> mistypedMiceBlob() {
  // Decodes the good blob and replaces the first mouse's name with the unsigned integer 7, leaving
  // every other key as encoded.
  auto parsed = plist::parse(miceBlob());
  plist_t mouse = plist_array_get_item(plist_dict_get_item(parsed.root.get(), "mice"), 0);
  plist_dict_set_item(mouse, "name", plist_new_uint(7));
  return plist::toBinary(parsed.root.get());
}

// Starts from a valid fixture config and sets one key, so each case differs from a good store in
// that key alone.
std::vector<std::uint8_t> configWith(const char* key, plist_t value) {
  auto parsed = plist::parse(fixtures::configBlob(0, 2));
  plist_dict_set_item(parsed.root.get(), key, value);
  return plist::toBinary(parsed.root.get());
}

class HostileInputTest : public test::HomeTest {
 protected:
  void SetUp() override { resetSharedStores(); }
  void TearDown() override { resetSharedStores(); }
  UserDefaults& defaults() { return UserDefaults::standard(); }
  // Finds kept-aside copies as files beside the defaults file named after it plus ".refused-"; a
  // missing folder sets ec and gives an empty list instead of throwing.
  std::vector<std::filesystem::path> keptCopies() {
    std::vector<std::filesystem::path> found;
    auto prefs = defaults().path();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(prefs.parent_path(), ec))
      if (e.path().filename().string().starts_with(prefs.filename().string() + ".refused-")) found.push_back(e.path());
    return found;
  }
  // Stores the values and makes the next reader load them from the file.
  void storeAndReload() {
    // The write must succeed before the reset, since the reload can only see what reached the
    // file.
    ASSERT_TRUE(defaults().synchronize());
    UserDefaults::resetShared();
  }
  // Records alerts raised during a test, so a test can require that none were shown.
  test::RecordedAlerts alerts;
};

TEST_F(HostileInputTest, SettingsFilesThatExpandOrHoldNulKeysAreRefusedWithoutAnAlert) {
  // A known entry that each refused import must leave in place.
  sharedApps().a.set({{"kept", AnApp{}}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"2^24 objects", test::sharedReferencePlist(24)},
      {"2^40 objects", test::sharedReferencePlist(40)},
      {"chain under \"ver\"", test::sharedReferenceDictionary("ver", 40)},
      {"NUL key", test::nulKeyDataDictionary({{"ver", "8700"}})},
      {"100,000 keys in one dictionary", test::wideDictionary(100'000)},
  };
  // Each case must fail as a whole: the import reports false and the earlier entry survives, so
  // nothing is partly loaded.
  for (const auto& c : cases) {
    EXPECT_FALSE(importSettings(c.bytes)) << c.name;
    EXPECT_EQ(sharedApps().a.get().count("kept"), 1u) << c.name;
  }
  // Refusals here are silent; the recorder stays empty across all five cases.
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(HostileInputTest, AnExpandingStoreBlobLeavesOnlyThatStore) {
  // An expanding structure placed under optCsr inside an otherwise ordinary config blob.
  auto bomb = test::sharedReferenceDictionary("optCsr", 40);
  // Within an import file only the bad config is dropped: the import still succeeds, tabSelection
  // reads 0 and the mice blob loads its one mouse.
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8700")}, {"config", bomb}, {"mice", miceBlob()}})));
  EXPECT_EQ(sharedOptions().tabSelection.get(), 0);
  EXPECT_EQ(sharedMiceOpt().m.get().size(), 1u);

  // The same blob among the stored settings: the fallback runs and the blob is kept aside.
  defaults().setText("version", "8700");
  defaults().setData("config", bomb);
  storeAndReload();
  // Clearing the stores before loading makes the checks below reflect the load alone, not the
  // import above.
  resetSharedStores();
  loadStoredSettings();
  EXPECT_EQ(sharedOptions().tabSelection.get(), 0);
  EXPECT_EQ(keptCopies().size(), 1u);
}

TEST_F(HostileInputTest, ARefusedStoredStoreIsKeptAsideBeforeTheSaveReplacesIt) {
  defaults().setText("version", "8700");
  // A config with tab 4 next to a mice blob whose one name is mistyped.
  defaults().setData("config", fixtures::configBlob(0, 4));
  defaults().setData("mice", mistypedMiceBlob());
  storeAndReload();
  std::string original;
  // The raw defaults file before any load, compared later with the kept copy.
  ASSERT_TRUE(platform::readWholeFile(defaults().path(), original));

  loadStoredSettings();
  EXPECT_TRUE(sharedMiceOpt().m.get().empty()) << "the whole list is refused";
  EXPECT_EQ(sharedOptions().tabSelection.get(), 4) << "other stores load";
  // The copy must exist once the save returns and hold the file as it was before the save
  // overwrote it.
  ASSERT_TRUE(saveSettingsToDefaults());
  auto kept = keptCopies();
  ASSERT_EQ(kept.size(), 1u);
  std::string copy;
  ASSERT_TRUE(platform::readWholeFile(kept[0], copy));
  EXPECT_EQ(copy, original) << "the copy holds the mistyped list as it was stored";

  // The next launch reads the saved (clean) settings and keeps nothing more aside.
  UserDefaults::resetShared();
  // A fresh launch reads only the saved values, so the count of kept copies must stay at 1.
  resetSharedStores();
  loadStoredSettings();
  EXPECT_EQ(keptCopies().size(), 1u);
}

TEST_F(HostileInputTest, StoredSettingsWithoutAReadableVersionAreKeptAside) {
  struct Case {
    const char* name;
    bool textVersion;
    const char* version;
  };
  // Three unusable versions: none at all, non-numeric text and an old build; in each the stored
  // app entry must not load and exactly one copy is kept.
  for (Case c : {Case{"no version", false, ""}, Case{"letters", true, "abc"}, Case{"old build", true, "7000"}}) {
    // Each case gets its own TempHome, so keptCopies counts only that case's copy.
    test::TempHome home;
    resetSharedStores();
    if (c.textVersion) defaults().setText("version", c.version);
    defaults().setData("appitems", fixtures::appsBlob({{"com.example.Editor", AnApp{}}}));
    storeAndReload();
    loadStoredSettings();
    EXPECT_EQ(sharedApps().a.get().count("com.example.Editor"), 0u) << c.name;
    EXPECT_EQ(keptCopies().size(), 1u) << c.name;
  }
  // A first launch has nothing to keep.
  test::TempHome home;
  // With nothing stored, nothing is refused and no copy appears.
  resetSharedStores();
  loadStoredSettings();
  EXPECT_TRUE(keptCopies().empty());
}

TEST_F(HostileInputTest, AStoreFarLargerThanARealOneIsStillRead) {
  // 200 application entries with 60 bindings each: the bounds on untrusted bytes leave room.
  AppMap m;
  // Indices 0 through 200 give 201 apps; index 0 uses the empty name, the rest com.example.app1 to
  // com.example.app200.
  for (int app = 0; app <= 200; ++app) {
    AnApp entry;
    // Forty button bindings: 2 + i % 8 picks the button, (i / 8) * 2 the second key, i % 4 the
    // gesture, and only Move gets the direction Up. For i = 13: button 7, key 2, gesture 1.
    for (int i = 0; i < 40; ++i) {
      auto ges = static_cast<ActGes>(i % 4);
      entry.btn[2 + i % 8][static_cast<std::uint64_t>(i / 8) * 2][ges][ges == ActGes::Move ? ActDir::Up : ActDir::None] =
          fixtures::action("Right Click");
    }
    // Twenty key bindings, keys 0 to 19, each under the same inner key 0x10.
    for (int i = 0; i < 20; ++i) entry.key[static_cast<std::uint64_t>(i)][0x10] = fixtures::action("Right Click");
    m[app == 0 ? std::string() : "com.example.app" + std::to_string(app)] = std::move(entry);
  }
  auto blob = fixtures::appsBlob(m);
  // scan counts objects without a full decode; the count must stay under half of kMaxObjects so a
  // real store has margin, and it is printed on failure.
  auto bounds = plist::scan(blob);
  ASSERT_TRUE(bounds);
  EXPECT_LT(bounds->objects, plist::kMaxObjects / 2) << bounds->objects;
  ASSERT_TRUE(importSettings(fileOf({{"ver", text("8700")}, {"appitems", blob}})));
  EXPECT_EQ(sharedApps().a.get().size(), 201u);
}

TEST_F(HostileInputTest, LongPressTimesAreClampedToTheRangeTheButtonsTabOffers) {
  struct Case {
    const char* key;
    double stored, loaded;
  };
  // Out-of-range period values load as 0.05 or 1.0, out-of-range repeat intervals as 0.02 or 0.5,
  // and values inside pass unchanged; a stored 60.0 period loads as 1.0.
  for (Case c : {Case{"longPressPeriod", -1.0, 0.05}, Case{"longPressPeriod", 0.0, 0.05},
                 Case{"longPressPeriod", 0.8, 0.8}, Case{"longPressPeriod", 60.0, 1.0},
                 Case{"longPressRepeatInterval", -0.5, 0.02}, Case{"longPressRepeatInterval", 0.25, 0.25},
                 Case{"longPressRepeatInterval", 9.0, 0.5}}) {
    Options o;
    coding::decodeInto(configWith(c.key, plist_new_real(c.stored)), o);
    // Reads back whichever of the two fields the case set.
    double got = std::string(c.key) == "longPressPeriod" ? o.longPressPeriod.get() : o.longPressRepeatInterval.get();
    EXPECT_EQ(got, c.loaded) << c.key << " " << c.stored;
  }
}

TEST_F(HostileInputTest, IntegersOutsideAFieldRefuseTheStore) {
  Options o;
  // 2^64 saturates to 2^64-1 in the reader; as a signed tab number it would become -1.
  auto xml = std::string("<?xml version=\"1.0\"?><plist><integer>18446744073709551615</integer></plist>");
  // XML lets the test write an integer too large for the signed tab field.
  auto big = plist::parse(xml);
  ASSERT_TRUE(big.root);
  // The decoder must throw DecodeError rather than store a wrapped value, while the same key
  // holding 3 decodes and stores 3.
  EXPECT_THROW(coding::decodeInto(configWith("tabSelection", plist_copy(big.root.get())), o), coding::DecodeError);
  EXPECT_NO_THROW(coding::decodeInto(configWith("tabSelection", plist_new_uint(3)), o));
  EXPECT_EQ(o.tabSelection.get(), 3);
}

}  // namespace
}  // namespace nv::settings
