// Files under the platform home outlive processes: what a killed writer leaves, and what the
// preferences reader does with a file it cannot or may not read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/workspace/instance_registry.h"
#include "support/hostile_plist.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

using namespace std::chrono_literals;

class StoredFilesTest : public test::HomeTest {
 protected:
  std::vector<std::string> temporaries(const std::filesystem::path& file) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with(temporaryPrefix(file))) names.push_back(e.path().filename());
    return names;
  }
  static std::string contents(const std::filesystem::path& p) {
    std::string s;
    readWholeFile(p, s);
    return s;
  }
  std::vector<std::filesystem::path> siblings(const std::filesystem::path& file, const std::string& marker) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with(file.filename().string() + marker)) found.push_back(e.path());
    return found;
  }
};

// A child process that dies between writing its temporary file and the rename, like a save
// killed at the wrong moment.
void killedSave(const std::filesystem::path& file) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setAtomicWriteCrashBeforeRenameForTesting(true);
    std::vector<std::uint8_t> half(1000, 'x');
    writeFileAtomically(file, half);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST_F(StoredFilesTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
  auto file = home_.path() / "Preferences/com.example.test.plist";
  ASSERT_TRUE(writeFileAtomically(file, std::vector<std::uint8_t>{'o', 'l', 'd'}));
  // Each killed save removes what the ones before it left: only the last one's file remains.
  for (int i = 0; i < 3; ++i) killedSave(file);
  EXPECT_EQ(temporaries(file).size(), 1u);
  EXPECT_EQ(contents(file), "old") << "a killed save leaves the previous file whole";

  // A live writer's temporary file (here: our parent's name) stays; so do files of other names.
  auto parent = static_cast<std::int32_t>(::getppid());
  auto live = file.parent_path() /
              (temporaryPrefix(file) + std::to_string(parent) + "-" +
               std::to_string(workspace::processStartTime(parent).value_or(0)) + ".Ab12Cd");
  auto other = file.parent_path() / ".com.example.other.plist.1-1.Ab12Cd";
  std::ofstream(live) << "in progress";
  std::ofstream(other) << "not ours";

  ASSERT_TRUE(writeFileAtomically(file, std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(temporaries(file), std::vector<std::string>{live.filename().string()});
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(contents(file), "new");
}

TEST_F(StoredFilesTest, RefusedDataIsCopiedOnceBeforeASaveReplacesIt) {
  {
    UserDefaults d("com.example.test");
    d.setText("version", "8700");
    d.setData("mice", {1, 2, 3});
    ASSERT_TRUE(d.synchronize());
  }
  UserDefaults d("com.example.test");
  auto original = contents(d.path());
  auto kept = d.keepLoadedCopy("stored \"mice\" could not be read");
  ASSERT_TRUE(kept);
  EXPECT_EQ(d.keepLoadedCopy("again"), kept) << "one copy per load";
  EXPECT_EQ(siblings(d.path(), ".refused-").size(), 1u);
  d.remove("mice");
  ASSERT_TRUE(d.synchronize());
  EXPECT_NE(contents(d.path()), original);
  EXPECT_EQ(contents(*kept), original);

  // With nothing stored there is nothing to keep.
  UserDefaults fresh("com.example.fresh");
  EXPECT_FALSE(fresh.keepLoadedCopy("nothing"));
}

TEST_F(StoredFilesTest, HostilePreferencesAreMovedAsideAndSavingWorksAgain) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"shared references expanding to 2^40 objects", test::sharedReferenceDictionary("config", 40)},
      {"a key with NUL", test::nulKeyDataDictionary({{"version", "8700"}})},
      {"100,000 keys in one dictionary", test::wideDictionary(100'000)},
  };
  for (const auto& c : cases) {
    auto path = home_.path() / "Preferences/com.example.test.plist";
    ASSERT_TRUE(writeFileAtomically(path, c.bytes));
    UserDefaults d("com.example.test");
    ASSERT_TRUE(d.movedAside()) << c.name;
    std::string aside;
    ASSERT_TRUE(readWholeFile(*d.movedAside(), aside));
    EXPECT_EQ(aside, std::string(c.bytes.begin(), c.bytes.end())) << c.name;
    EXPECT_EQ(d.value("version").kind, DefaultsValue::Kind::Absent);
    d.setText("version", "8700");
    ASSERT_TRUE(d.synchronize()) << c.name;
    EXPECT_EQ(UserDefaults("com.example.test").value("version").text, "8700") << c.name;
    std::filesystem::remove(*d.movedAside());
  }
}

}  // namespace
}  // namespace nv::platform
