#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST_F(MachineTest, AnUnreadableFileGivesTheDefaults) {
  std::ofstream(home_.path() / "machine.plist") << "garbage";
  Machine::reload();
  EXPECT_EQ(Machine::current().osVersion(), (OsVersion{15, 0, 0}));
}

}  // namespace
}  // namespace nv::platform
