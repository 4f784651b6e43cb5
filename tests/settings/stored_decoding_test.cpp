// The stored applications' store read straight from its bytes: the program's own stores take
// that way, give what the tree gives, and save back byte for byte; damaged ones still fall back
// to the defaults with the stored data kept aside.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/binary_decode.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/legacy_apps.h"
#include "settings/persistence.h"
#include "settings_fixtures.h"
#include "support/hostile_plist.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using platform::UserDefaults;

// Applications with what users store: bindings of every gesture, key bindings with symbol names,
// changed scroll options, locks, and large modifier words.
AppMap variedApps(int count) {
  AppMap m;
  for (int app = 0; app <= count; ++app) {
    AnApp e;
    e.enabled = app % 7 != 3;
    e.sclEn = app % 5 != 2;
    e.url = coding::Url{"App" + std::to_string(app) + ".app/", "file:///Applications/"};
    e.scl.speed = {app % 40, 25};
    e.scl.acc = {0.5 + app * 0.01, 0.889};
    e.scl.smoothEn = app % 2 == 0;
    for (int i = 0; i < 12; ++i) {
      BindAction b = fixtures::action(i % 2 ? "Right Click" : "Mission Control");
      b.appName = i % 3 ? "" : "/Applications/T\u00e9st " + std::to_string(i) + ".app";
      auto ges = static_cast<ActGes>(i % 4);
      auto dir = ges == ActGes::Move ? static_cast<ActDir>(std::array{0, 1, 3, 4}[i % 4]) : ActDir::None;
      e.btn[2 + i % 6][(i / 6) * 0x20000ull | (app % 3 ? 0 : 0x8000ull)][ges][dir] = b;
    }
    for (int i = 0; i < 6; ++i) {
      BindAction b;
      b.isHotkey = true;
      b.hotkeyKey = static_cast<std::uint16_t>(i * 11);
      b.hotkeyMod = 0x100000 | 0x20000;
      b.hotkeyName = "\u21e7\u2318" + std::to_string(i);
      e.key[static_cast<std::uint64_t>(i)][0x100000] = b;
    }
    e.panMod = 0xFFFF'FFFF'FFFF'FFF0ull;
    e.cursorModifiedRes = -app;
    e.cursorGain = 1.5;
    m[app == 0 ? std::string() : "com.example.app" + std::to_string(app)] = std::move(e);
  }
  return m;
}

class StoredDecodingTest : public test::HomeTest {
 protected:
  void SetUp() override { resetSharedStores(); }
  void TearDown() override { resetSharedStores(); }

  // Stores appitems on disk under the running build, and reads the defaults afresh.
  void storeOnDisk(const std::vector<std::uint8_t>& blob) {
    auto& d = UserDefaults::standard();
    d.setText("version", "9000");
    d.setData("appitems", blob);
    ASSERT_TRUE(d.synchronize());
    UserDefaults::resetShared();
  }
  bool keptAside() {
    for (const auto& f : std::filesystem::recursive_directory_iterator(home_.path()))
      if (f.path().filename().string().find(".refused-") != std::string::npos) return true;
    return false;
  }
};

TEST_F(StoredDecodingTest, TheProgramsOwnStoreLoadsStraightAndSavesTheSameBytes) {
  const auto blob = fixtures::appsBlob(variedApps(120));
  {
    // Read straight, with no part left to the tree.
    plist::BinaryView view(blob);
    Apps straight;
    ASSERT_NO_THROW(coding::FastRead<Apps>::read(view, view.top(), straight));
    Apps viaTree;
    coding::decodeInto(blob, viaTree);
    EXPECT_EQ(coding::encodeToBinary(straight), coding::encodeToBinary(viaTree));
    EXPECT_EQ(straight.a.get().size(), 121u);
  }
  storeOnDisk(blob);
  loadStoredSettings();
  EXPECT_EQ(sharedApps().a.get().size(), 121u);
  EXPECT_EQ(sharedApps().a.get().at("com.example.app7").key.at(5).at(0x100000).hotkeyName, "\u21e7\u23185");
  EXPECT_FALSE(keptAside());
  ASSERT_TRUE(saveSettingsToDefaults());
  EXPECT_EQ(UserDefaults::standard().value("appitems").data, blob);
}

TEST_F(StoredDecodingTest, ADamagedStoreStillGetsTheDefaultsAndIsKeptAside) {
  // Damage one exception of a good store by hand.
  auto blob = fixtures::appsBlob(variedApps(3));
  plist::Node tree(plist::parse(blob).root.release());
  plist_t entry = plist_dict_get_item(plist_dict_get_item(tree.get(), "apps"), "com.example.app2");
  plist_dict_remove_item(entry, "cursorModifiedRes");
  const auto missingKey = plist::toBinary(tree.get());
  plist_dict_set_item(entry, "cursorModifiedRes", plist_new_string("five"));
  const auto wrongType = plist::toBinary(tree.get());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"an exception lacks a key", missingKey},
      {"a value of the wrong type deep inside", wrongType},
      {"bytes that expand past the object limit", test::sharedReferenceDictionary("apps", 30)},
      {"cut short", std::vector<std::uint8_t>(blob.begin(), blob.begin() + static_cast<long>(blob.size() / 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetSharedStores();
    std::vector<std::filesystem::path> kept;
    for (const auto& f : std::filesystem::recursive_directory_iterator(home_.path()))
      if (f.path().filename().string().find(".refused-") != std::string::npos) kept.push_back(f.path());
    for (const auto& k : kept) std::filesystem::remove(k);
    storeOnDisk(c.bytes);
    loadStoredSettings();
    ASSERT_EQ(sharedApps().a.get().size(), 1u);
    EXPECT_EQ(sharedApps().a.get().count(""), 1u);
    EXPECT_TRUE(keptAside());
  }
}

// The byte where the value under key of the entry app lies (inside its "scl" when inScroll).
std::uint64_t valueOffset(const std::vector<std::uint8_t>& blob, const std::string& app, const char* key,
                          bool inScroll) {
  plist::BinaryView view(blob);
  auto find = [&](const plist::BinaryView::Object& dict, std::string_view k) {
    for (std::uint64_t i = 0; i < dict.count; ++i)
      if (view.textEquals(view.child(dict, i), k)) return view.child(dict, dict.count + i);
    throw std::runtime_error("no key " + std::string(k));
  };
  auto entry = find(find(view.top(), "apps"), app);
  if (inScroll) entry = find(entry, "scl");
  return find(entry, key).off;
}

// A damaged object under a key that the direct reading skips (one it does not know, or a slider
// key that the older shape lacks) is refused as libplist refuses it: the defaults, and the stored
// data kept aside, whichever reader reads it.
TEST_F(StoredDecodingTest, ADamagedObjectUnderAnUnreadKeyIsRefusedAndKeptAside) {
  plist::Node tree(plist::parse(fixtures::appsBlob(variedApps(3))).root.release());
  plist_t entry = plist_dict_get_item(plist_dict_get_item(tree.get(), "apps"), "com.example.app2");
  plist_dict_set_item(entry, "unknownKey", plist_new_bool(1));
  const auto withUnknown = plist::toBinary(tree.get());
  const auto current = fixtures::appsBlob(variedApps(3));
  struct Case {
    const char* name;
    const char* version;
    const std::vector<std::uint8_t>* blob;
    const char* key;
    bool inScroll;
    std::uint8_t marker;
  };
  const Case cases[] = {
      {"an unknown key, marker 0x0D", "9000", &withUnknown, "unknownKey", false, 0x0D},
      {"an unknown key, a kind-7 object", "9000", &withUnknown, "unknownKey", false, 0x70},
      {"an unknown key, a real two bytes wide", "9000", &withUnknown, "unknownKey", false, 0x21},
      {"a slider key of build 8001, marker 0x0D", "8001", &current, "vSclSliderEn", true, 0x0D},
      {"a slider key of build 8001, a kind-7 object", "8001", &current, "hSclSliderInv", true, 0x70},
      {"a slider key of build 8001, a null", "8001", &current, "vSclSliderInv", true, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = *c.blob;
    bytes[valueOffset(bytes, "com.example.app2", c.key, c.inScroll)] = c.marker;
    EXPECT_EQ(plist::parse(bytes).root, nullptr) << "refused on the way to libplist";
    Apps straight;
    Apps8001 old;
    EXPECT_THROW(coding::decodeStored(bytes, straight), coding::DecodeError);
    EXPECT_THROW(coding::decodeStored(bytes, old), coding::DecodeError);

    resetSharedStores();
    for (const auto& f : std::filesystem::recursive_directory_iterator(home_.path()))
      if (f.path().filename().string().find(".refused-") != std::string::npos) std::filesystem::remove(f.path());
    auto& d = UserDefaults::standard();
    d.setText("version", c.version);
    d.setData("appitems", bytes);
    ASSERT_TRUE(d.synchronize());
    UserDefaults::resetShared();
    loadStoredSettings();
    EXPECT_EQ(sharedApps().a.get().size(), 1u);
    EXPECT_EQ(sharedApps().a.get().count(""), 1u);
    EXPECT_TRUE(keptAside());
  }
}

// An empty text in the two-byte form: libplist refused the whole list where the direct reading
// read "". Both read the empty text now, to the same store, which saves as our writer writes it.
TEST_F(StoredDecodingTest, AnEmptyUtf16TextReadsAlikeInBothReaders) {
  auto apps = variedApps(3);
  apps.at("com.example.app1").url = coding::Url{"", std::nullopt};
  const auto blob = fixtures::appsBlob(apps);
  auto bytes = blob;
  // The writer keeps one object per text: every empty text is the one-byte form's 0x50.
  auto at = valueOffset(bytes, "com.example.app1", "url", false);
  plist::BinaryView view(bytes);
  auto url = view.object(0);
  for (std::uint64_t i = 0; i < view.objectCount(); ++i)
    if (view.object(i).off == at) url = view.object(i);
  auto relative = view.child(url, url.count);  // the value of its only key
  ASSERT_EQ(bytes[relative.off], 0x50);
  bytes[relative.off] = 0x60;

  Apps viaTree;
  ASSERT_NO_THROW(coding::decodeInto(bytes, viaTree));
  plist::BinaryView patched(bytes);
  Apps straight;
  ASSERT_NO_THROW(coding::FastRead<Apps>::read(patched, patched.top(), straight));
  EXPECT_EQ(straight.a.get().at("com.example.app1").url.relative, "");
  EXPECT_EQ(coding::encodeToBinary(straight), coding::encodeToBinary(viaTree));
  EXPECT_EQ(coding::encodeToBinary(straight), blob);

  storeOnDisk(bytes);
  loadStoredSettings();
  EXPECT_EQ(sharedApps().a.get().size(), 4u);
  EXPECT_FALSE(keptAside());
}

// What the program saves, it loads: a store at the reader's limit (exceptions of one binding each,
// as many as the limit of objects lets through) saves and loads again; one exception more is
// refused at save, with the last saved store kept, by a save on the loop and one beside it alike.
TEST_F(StoredDecodingTest, AStoreAtTheReadLimitLoadsAgainAndOnePastItIsRefusedAtSave) {
  auto make = [](int exceptions) {
    AppMap m;
    m[""] = AnApp{};
    for (int i = 0; i < exceptions; ++i) {
      AnApp e;
      e.btn[3][0][ActGes::Click][ActDir::None] = fixtures::action("Mission Control");
      m["com.example.app" + std::to_string(100000 + i)] = std::move(e);
    }
    return m;
  };
  auto objects = [&](int n) { return plist::scan(fixtures::appsBlob(make(n)))->objects; };
  const std::uint64_t per = objects(2) - objects(1);
  const int atLimit = static_cast<int>((plist::kMaxObjects - (objects(1) - per)) / per);
  AppMap largest = make(atLimit);
  ASSERT_EQ(plist::whyRefused(fixtures::appsBlob(largest)), std::nullopt);
  AppMap tooLarge = largest;
  tooLarge["com.example.zzz"] = tooLarge.at("com.example.app100000");
  ASSERT_NE(plist::whyRefused(fixtures::appsBlob(tooLarge)), std::nullopt) << atLimit << " exceptions";

  auto loadedSize = [&] {
    UserDefaults::resetShared();
    resetSharedStores();
    loadStoredSettings();
    EXPECT_FALSE(keptAside());
    return sharedApps().a.get().size();
  };
  sharedApps().a.set(largest);
  ASSERT_TRUE(saveSettingsToDefaults());
  EXPECT_EQ(loadedSize(), largest.size());

  sharedApps().a.set(tooLarge);
  saveSettingsToDefaults();
  EXPECT_EQ(loadedSize(), largest.size()) << "the last saved store is kept";

  sharedApps().a.set(tooLarge);
  saveSettingsToDefaultsInBackground();
  finishBackgroundSaves();
  EXPECT_EQ(loadedSize(), largest.size());
}

}  // namespace
}  // namespace nv::settings
