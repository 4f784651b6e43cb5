// The fresh stores, encoded, have exactly the keys, key order and value types of the settings
// tables, as Python's plistlib reads them.
#include <gtest/gtest.h>

#include "platform/defaults/atomic_file.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

// The fixture supplies home_, whose path is the folder the blobs are written into and then handed
// to the Python checker.
class FreshStoresTest : public test::HomeTest {};

TEST_F(FreshStoresTest, EncodingMatchesTheTablesForAnIndependentReader) {
  // Resetting first means sharedOptions() and sharedEEOpt() below are encoded in the state a reset
  // gives them, not with values left by an earlier test.
  resetSharedStores();
  Apps apps;
  // Each list or map store gets one default-built entry, so the checker sees an element's keys and
  // value types rather than an empty container; the app map keys its one entry by the empty name.
  apps.a.set({{"", AnApp{}}});
  KeySubOpt keyboards;
  keyboards.keySub.set({KeySub{}});
  keyboards.keySub.modify([](std::vector<KeySub>& v) { v[0].name = DeviceName{"Keyboard", "Vendor"}; });
  LogiKeysOpt logi;
  logi.k.set({LogiKeyOpt(DeviceName{"MX Keys", "Logitech"})});
  MiceOpt mice;
  mice.m.set({MouseOpt(DeviceName{"MX Master 3", "Logitech"})});
  // Each pair holds a file stem and the binary plist of one store; the stem plus .bplist names the
  // file the checker reads.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> blobs = {
      {"config", coding::encodeToBinary(sharedOptions())},
      {"appitems", coding::encodeToBinary(apps)},
      {"ee", coding::encodeToBinary(sharedEEOpt())},
      {"keyboards", coding::encodeToBinary(keyboards)},
      {"logikeys", coding::encodeToBinary(logi)},
      {"mice", coding::encodeToBinary(mice)},
  };
  for (const auto& [name, bytes] : blobs)
    ASSERT_TRUE(platform::writeFileAtomically(home_.path() / (name + ".bplist"), bytes));
  // The test passes only when the checker, run on the home folder, exits with status 0.
  EXPECT_EQ(test::run({"/usr/bin/python3", (test::fixturesDir() / "plist_tool.py").string(), "check-stores",
                       home_.path().string()}),
            0);
}

}  // namespace
}  // namespace nv::settings
