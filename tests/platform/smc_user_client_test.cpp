/*
 * Drives the SMC user client through its single struct method, using hand-built parameter blocks,
 * and checks reads, writes, key information and listing by index against a key store whose
 * starting keys come from the machine description. Each test opens a connection to the AppleSMC
 * service, sends a Block made by request() through call(), and reads the return code and the
 * result bytes of the output block. TearDown closes any connection still held and drops the
 * privileged flag, so no test starts with another's connection or privilege. Other tests cover
 * write and power-setting privilege, refusal of closed or malformed calls, and a damaged store
 * file.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

#include "platform/machine/machine.h"
#include "platform/smc/power_setting.h"
#include "platform/smc/smc_user_client.h"
#include "support/temp_home.h"

namespace nv::platform::smc {
namespace {

using Block = std::array<std::uint8_t, kParamBlockSize>;

// Packs four characters into 32 bits with the first in the top byte, so code("ABCD") is
// 0x41424344; each char goes through uint8_t first so bytes above 0x7F are not sign-extended. It
// always reads four characters, so s must have at least four.
std::uint32_t code(const char* s) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
}

// Starts from an all-zero block and fills in only the key code at offset 0 (in host byte order, as
// memcpy copies it), the data size at 28, the operation byte at 42 and the first data byte at 48.
Block request(const char* key, std::uint8_t op, std::uint32_t dataSize = 1, std::uint8_t firstByte = 0) {
  Block b{};
  std::uint32_t k = code(key);
  std::memcpy(b.data(), &k, 4);
  std::memcpy(b.data() + 28, &dataSize, 4);
  b[42] = op;
  b[48] = firstByte;
  return b;
}

// Keeps the call's return code apart from the result byte inside the block, since a call can
// succeed while its block reports a failure.
struct Outcome {
  kern_return_t kr;
  Block out;
};

class SmcUserClientTest : public test::HomeTest {
 protected:
  // Closing only a nonzero handle lets tests that never opened, or that closed and cleared conn_
  // themselves, end without a second close.
  void TearDown() override {
    if (conn_) serviceClose(conn_);
    setProcessPrivileged(false);
  }
  // The matching service is released once the connection is made; conn_ is the handle every later
  // call uses.
  void open() {
    io_service_t service = matchingService("AppleSMC");
    ASSERT_NE(service, 0u);
    ASSERT_EQ(serviceOpen(service, 0, &conn_), kIOReturnSuccess);
    objectRelease(service);
  }
  // size is passed by pointer and may be changed by the call, but results are read from fixed
  // offsets of the full 80-byte-or-so block regardless.
  Outcome call(const Block& in) {
    Outcome o{0, {}};
    std::size_t size = o.out.size();
    o.kr = callStructMethod(conn_, kHandleYPCEventSelector, in.data(), in.size(), o.out.data(), &size);
    return o;
  }
  io_connect_t conn_ = 0;
};

// Op 5 is used as the read here: every starting key gives result byte 0 and data byte 0, while
// BCLM, not a starting key, still gets kIOReturnSuccess as the return code but 132 in result byte
// 40.
TEST_F(SmcUserClientTest, ReadsTheChargeKeysAMachineStartsWith) {
  open();
  for (const char* key : {"CHWA", "ACLC", "CH0C", "CH0I"}) {
    auto o = call(request(key, 5));
    EXPECT_EQ(o.kr, kIOReturnSuccess) << key;
    EXPECT_EQ(o.out[40], 0) << key;
    EXPECT_EQ(o.out[48], 0) << key;
  }
  auto unknown = call(request("BCLM", 5));
  EXPECT_EQ(unknown.kr, kIOReturnSuccess);
  EXPECT_EQ(unknown.out[40], 132);
}

// The start keys here are exactly those in SMCKeys: CHWA's uint 80 is stored as one byte, B0AC's
// two data bytes as they are, and CH0C, a start key of the default machine, is absent.
TEST_F(SmcUserClientTest, MachineDescriptionChoosesTheKeysOfANewStore) {
  plist_t keys = plist_new_dict();
  plist_dict_set_item(keys, "CHWA", plist_new_uint(80));
  const char two[] = {0x12, 0x34};
  plist_dict_set_item(keys, "B0AC", plist_new_data(two, 2));
  plist_dict_set_item(keys, "TOOLONG", plist_new_uint(1));
  Machine::current().set("SMCKeys", keys);

  EXPECT_EQ(storedKey("CHWA"), std::vector<std::uint8_t>{80});
  EXPECT_EQ(storedKey("B0AC"), (std::vector<std::uint8_t>{0x12, 0x34}));
  EXPECT_FALSE(storedKey("CH0C"));

  // The store now exists: a later machine change does not touch it.
  plist_t other = plist_new_dict();
  plist_dict_set_item(other, "CH0C", plist_new_uint(1));
  // Setting SMCKeys again after the store exists leaves the store as it was.
  Machine::current().set("SMCKeys", other);
  EXPECT_FALSE(storedKey("CH0C"));
}

// Unprivileged, op 6 is refused by return code and CHWA keeps 0. Privileged, the return code is
// success each time and the result byte decides: CHWA with its own size 1 gets 0 and holds 7;
// B0AC, two bytes long, sent with size 1 gets 1 and keeps {1, 2}; unknown XXXX gets 132 and is not
// created.
TEST_F(SmcUserClientTest, WritesNeedAPrivilegedProcessAndTheKeysOwnSize) {
  setStoredKey("B0AC", {1, 2});
  open();
  EXPECT_EQ(call(request("CHWA", 6, 1, 1)).kr, kIOReturnNotPrivileged);
  EXPECT_EQ(storedKey("CHWA"), std::vector<std::uint8_t>{0});

  setProcessPrivileged(true);
  struct Case {
    const char* key;
    std::uint32_t size;
    std::uint8_t result;
  };
  for (Case c : {Case{"CHWA", 1, 0}, Case{"B0AC", 1, 1}, Case{"XXXX", 1, 132}}) {
    auto o = call(request(c.key, 6, c.size, 7));
    EXPECT_EQ(o.kr, kIOReturnSuccess) << c.key;
    EXPECT_EQ(o.out[40], c.result) << c.key;
  }
  EXPECT_EQ(storedKey("CHWA"), std::vector<std::uint8_t>{7});
  EXPECT_EQ(storedKey("B0AC"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(storedKey("XXXX"));
}

// Op 9 puts the key's size at offset 28 and its type code at 32: B0AC, stored as two bytes,
// reports 2 and "hex_". Op 8 takes an index at offset 44 and returns that key in code order; ACLC
// sorts first because 'A' is below 'B' and 'C'. Index 99 is past the end and gets 132.
TEST_F(SmcUserClientTest, KeyInformationAndKeysByIndex) {
  setStoredKey("B0AC", {1, 2});
  open();
  auto info = call(request("B0AC", 9));
  std::uint32_t size = 0, type = 0;
  std::memcpy(&size, info.out.data() + 28, 4);
  std::memcpy(&type, info.out.data() + 32, 4);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(type, code("hex_"));

  // The key field is left as four zero bytes, since this lookup goes by the index written at
  // offset 44.
  Block byIndex = request("\0\0\0\0", 8);
  std::uint32_t index = 0;
  std::memcpy(byIndex.data() + 44, &index, 4);
  auto first = call(byIndex);
  std::uint32_t key = 0;
  std::memcpy(&key, first.out.data(), 4);
  EXPECT_EQ(key, code("ACLC"));  // the store's keys in code order
  index = 99;
  std::memcpy(byIndex.data() + 44, &index, 4);
  EXPECT_EQ(call(byIndex).out[40], 132);
}

// With SMCPresent false no AppleSMC service can be matched, so the lookup gives 0.
TEST_F(SmcUserClientTest, AMachineWithoutSmcHasNoService) {
  Machine::current().set("SMCPresent", plist_new_bool(0));
  EXPECT_EQ(matchingService("AppleSMC"), 0u);
}

// A wrong selector and a 40-byte input are both refused with kIOReturnBadArgument without closing
// the connection; the count stays 1. After the close the count drops to 0 and the old handle gets
// kIOReturnNotOpen. conn_ is cleared so TearDown does not close it again.
TEST_F(SmcUserClientTest, ClosedConnectionsAndMalformedCallsAreRefused) {
  open();
  io_connect_t stale = conn_;
  Block in = request("CHWA", 5);
  Block out{};
  std::size_t size = out.size();
  EXPECT_EQ(callStructMethod(conn_, 5, in.data(), in.size(), out.data(), &size), kIOReturnBadArgument);
  EXPECT_EQ(callStructMethod(conn_, kHandleYPCEventSelector, in.data(), 40, out.data(), &size), kIOReturnBadArgument);
  EXPECT_EQ(openConnectionCount(), 1);
  EXPECT_EQ(serviceClose(conn_), kIOReturnSuccess);
  conn_ = 0;
  EXPECT_EQ(openConnectionCount(), 0);
  EXPECT_EQ(callStructMethod(stale, kHandleYPCEventSelector, in.data(), in.size(), out.data(), &size),
            kIOReturnNotOpen);
}

// A store file that is not a property list makes both the read and the write fail by return code,
// not by result byte, and its text is left unchanged rather than replaced by a fresh store.
TEST_F(SmcUserClientTest, ADamagedStoreFailsCallsAndIsKeptAsItIs) {
  std::filesystem::create_directories(home_.path() / "SMC");
  auto path = home_.path() / "SMC" / "keys.plist";
  std::ofstream(path) << "not a property list";
  setProcessPrivileged(true);
  open();
  EXPECT_EQ(call(request("CHWA", 5)).kr, kIOReturnError);
  EXPECT_EQ(call(request("CHWA", 6, 1, 1)).kr, kIOReturnError);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not a property list");
}

// Unprivileged, the set is refused and the setting reads as unset; once privileged, it can be both
// set and cleared.
TEST_F(SmcUserClientTest, PowerSettingsNeedAPrivilegedProcess) {
  EXPECT_EQ(setSystemPowerSetting("SleepDisabled", true), kIOReturnNotPrivileged);
  EXPECT_FALSE(systemPowerSetting("SleepDisabled"));
  setProcessPrivileged(true);
  EXPECT_EQ(setSystemPowerSetting("SleepDisabled", true), kIOReturnSuccess);
  EXPECT_EQ(systemPowerSetting("SleepDisabled"), true);
  EXPECT_EQ(setSystemPowerSetting("SleepDisabled", false), kIOReturnSuccess);
  EXPECT_EQ(systemPowerSetting("SleepDisabled"), false);
}

}  // namespace
}  // namespace nv::platform::smc
