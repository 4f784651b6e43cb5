// The stored applications' store read straight from its bytes: the program's own stores take
// that way, give what the tree gives, and save back byte for byte; damaged ones still fall back
// to the defaults with the stored data kept aside.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/binary_decode.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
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

}  // namespace
}  // namespace nv::settings
