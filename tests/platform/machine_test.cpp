#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "platform/home/home.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

TEST(OsVersion, Parsing) {
  struct Case {
    const char* text;
    std::optional<OsVersion> want;
  };
  const std::vector<Case> cases = {
      {"15.0", OsVersion{15, 0, 0}}, {"14.7.1", OsVersion{14, 7, 1}}, {"13", std::nullopt},
      {"14.", std::nullopt},         {"a.b", std::nullopt},           {"14.7.1.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(OsVersion::parse(c.text), c.want) << c.text;
  EXPECT_LT((OsVersion{14, 6, 0}), (OsVersion{14, 7, 0}));
}

class MachineTest : public test::HomeTest {};

TEST_F(MachineTest, DefaultsFileValuesAndChangesInMemory) {
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{15, 0, 0}));
  std::ofstream(home_.path() / "machine.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>OSVersion</key><string>14.7</string>"
         "<key>Cores</key><integer>8</integer></dict></plist>";
  Machine::reload();
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{14, 7, 0}));
  EXPECT_EQ(Machine::current().integer("Cores"), 8);
  EXPECT_FALSE(Machine::current().text("Cores"));
  Machine::current().setOsVersion("13.0");
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{13, 0, 0}));
  Machine::current().setOsVersion("nonsense");
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{15, 0, 0}));
}

TEST_F(MachineTest, AnUnreadableFileGivesTheDefaultsAndIsReportedOncePerChangeWithTheReason) {
  auto write = [&](const std::string& bytes) {
    auto tmp = home_.path() / ".machine.tmp";
    std::ofstream(tmp) << bytes;
    std::filesystem::rename(tmp, home_.path() / "machine.plist");  // a new file, as an editor saves
  };
  auto reloadTwice = [] {  // the display and the power-source watchers both reload after a change
    testing::internal::CaptureStderr();
    Machine::reload();
    Machine::reload();
    return testing::internal::GetCapturedStderr();
  };
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };

  write("garbage");
  std::string said = reloadTwice();
  EXPECT_EQ(count(said, "machine.plist refused"), 1u) << said;
  EXPECT_NE(said.find("refused ("), std::string::npos) << said;
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{15, 0, 0}));

  // A deeply nested rewrite: a new change, reported once, with the reader's reason.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  write("<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep + "</plist>");
  said = reloadTwice();
  EXPECT_EQ(count(said, "machine.plist refused"), 1u) << said;
  EXPECT_NE(said.find("nest"), std::string::npos) << said;

  write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
  said = reloadTwice();
  EXPECT_EQ(count(said, "machine.plist refused (its root is not a dictionary)"), 1u) << said;

  // Readable again: nothing to say, and the next damage is reported afresh.
  write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  EXPECT_EQ(reloadTwice(), "");
  write("garbage");
  EXPECT_EQ(count(reloadTwice(), "machine.plist refused"), 1u);
}

TEST_F(MachineTest, AHandleKeepsItsVersionAcrossReloadsAndChanges) {
  std::ofstream(home_.path() / "machine.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>OSVersion</key><string>14.7</string>"
         "<key>Names</key><array><string>a</string></array></dict></plist>";
  Machine::reload();
  auto held = Machine::current();
  plist_t names = held.node("Names");
  ASSERT_NE(names, nullptr);

  std::ofstream(home_.path() / "machine.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>OSVersion</key><string>13.0</string></dict></plist>";
  Machine::reload();
  Machine::current().setOsVersion("12.1");
  // The held version is intact (AddressSanitizer would catch a read of a freed node).
  EXPECT_EQ(plist_array_get_size(names), 1u);
  EXPECT_EQ(held.osVersion(), (OsVersion{14, 7, 0}));
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{12, 1, 0}));
  EXPECT_EQ(Machine::current().node("Names"), nullptr);

  // A change made through a handle starts from the current version and moves the handle there.
  held.set("Cores", plist_new_uint(8));
  EXPECT_EQ(held.osVersion(), (OsVersion{12, 1, 0}));
  EXPECT_EQ(Machine::current().integer("Cores"), 8);
  Machine::current().remove("Cores");
  EXPECT_FALSE(Machine::current().integer("Cores"));
  EXPECT_EQ(held.integer("Cores"), 8);
}


// What is kept per home is looked up without building the home's path each time: it must still
// follow the home when the environment or the in-process override moves it.
TEST_F(MachineTest, TheDescriptionAndTheWorkspaceFollowTheHomeWhereverItMoves) {
  auto describe = [](const std::filesystem::path& dir, int cores) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "machine.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Cores</key><integer>" << cores
        << "</integer><key>RunningApplications</key><array><dict><key>pid</key><integer>" << 500 + cores
        << "</integer></dict></array></dict></plist>";
  };
  const auto first = home_.path();
  const auto second = home_.path() / "second";
  const auto third = home_.path() / "third";
  describe(first, 1);
  describe(second, 2);
  describe(third, 3);
  auto seen = [] {
    const auto cores = Machine::current().integer("Cores").value_or(0);
    EXPECT_TRUE(workspace::runningApplication(static_cast<std::int32_t>(500 + cores))) << cores;
    return cores;
  };
  setHomeOverride(std::nullopt);  // the environment's home (the fixture's) decides
  Machine::reload();
  EXPECT_EQ(seen(), 1);
  const auto generation = homeGeneration();
  EXPECT_EQ(homeGeneration(), generation);  // asking again changes nothing

  ::setenv("NIMBREVAXON_HOME", second.c_str(), 1);
  EXPECT_EQ(seen(), 2);
  EXPECT_NE(homeGeneration(), generation);
  setHomeOverride(third);
  EXPECT_EQ(seen(), 3);
  setHomeOverride(std::nullopt);
  EXPECT_EQ(seen(), 2);
  ::setenv("NIMBREVAXON_HOME", first.c_str(), 1);
  EXPECT_EQ(seen(), 1);
  setHomeOverride(first);
}

}  // namespace
}  // namespace nv::platform
