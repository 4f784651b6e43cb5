#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/defaults/atomic_file.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

using Kind = DefaultsValue::Kind;

class UserDefaultsTest : public test::HomeTest {};

TEST_F(UserDefaultsTest, KeepsTypesAcrossAReload) {
  {
    UserDefaults d("com.example.test");
    d.setText("text", "caf\u00e9");
    d.setData("data", {0, 1, 2, 255});
    d.setInteger("number", -7);
    ASSERT_TRUE(d.synchronize());
  }
  UserDefaults d("com.example.test");
  EXPECT_EQ(d.path(), home_.path() / "Preferences/com.example.test.plist");
  EXPECT_EQ(d.value("text").kind, Kind::Text);
  EXPECT_EQ(d.value("text").text, "caf\u00e9");
  EXPECT_EQ(d.value("data").kind, Kind::Data);
  EXPECT_EQ(d.value("data").data, (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(d.value("number").kind, Kind::Other);
  EXPECT_EQ(d.integer("number"), -7);
  EXPECT_EQ(d.value("missing").kind, Kind::Absent);
  d.remove("text");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults("com.example.test").value("text").kind, Kind::Absent);
}

TEST_F(UserDefaultsTest, ReloadReadsAnotherWritersSaveButNeverDropsPendingChanges) {
  UserDefaults mine("com.example.test");
  EXPECT_EQ(mine.integer("n"), std::nullopt);
  {
    UserDefaults other("com.example.test");  // another process saving on its way out
    other.setInteger("n", 3);
    ASSERT_TRUE(other.synchronize());
  }
  mine.reload();
  EXPECT_EQ(mine.integer("n"), 3);

  mine.setInteger("n", 4);
  {
    UserDefaults other("com.example.test");
    other.setInteger("n", 5);
    ASSERT_TRUE(other.synchronize());
  }
  mine.reload();
  EXPECT_EQ(mine.integer("n"), 4) << "a pending change is kept";
}

TEST_F(UserDefaultsTest, NothingIsWrittenUntilSynchronize) {
  UserDefaults d("com.example.test");
  d.setText("k", "v");
  EXPECT_FALSE(std::filesystem::exists(d.path()));
  ASSERT_TRUE(d.synchronize());
  EXPECT_TRUE(std::filesystem::exists(d.path()));
}

TEST_F(UserDefaultsTest, ACrashBeforeTheRenameLeavesTheOldFile) {
  UserDefaults d("com.example.test");
  d.setText("k", "old");
  ASSERT_TRUE(d.synchronize());
  d.setText("k", "new");
  setAtomicWriteCrashBeforeRenameForTesting(true);
  EXPECT_FALSE(d.synchronize());
  setAtomicWriteCrashBeforeRenameForTesting(false);
  EXPECT_EQ(UserDefaults("com.example.test").value("k").text, "old");
}

TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideNeverOverwritten) {
  auto path = home_.path() / "Preferences/com.example.test.plist";
  std::filesystem::create_directories(path.parent_path());
  const std::string garbage = "this is not a property list";
  std::ofstream(path) << garbage;
  UserDefaults d("com.example.test");
  ASSERT_TRUE(d.movedAside());
  EXPECT_FALSE(std::filesystem::exists(path));
  std::string kept;
  ASSERT_TRUE(readWholeFile(*d.movedAside(), kept));
  EXPECT_EQ(kept, garbage);
  EXPECT_EQ(d.value("k").kind, Kind::Absent);
  d.setText("k", "v");
  ASSERT_TRUE(d.synchronize());
  ASSERT_TRUE(readWholeFile(*d.movedAside(), kept));
  EXPECT_EQ(kept, garbage);
}

TEST_F(UserDefaultsTest, ARootThatIsNotADictionaryCountsAsDamaged) {
  auto path = home_.path() / "Preferences/com.example.test.plist";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  UserDefaults d("com.example.test");
  EXPECT_TRUE(d.movedAside());
}

}  // namespace
}  // namespace nv::platform
