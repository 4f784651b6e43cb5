/*
 * Unit tests of the SMC helper: how FourCC packs four-character key codes, the byte layout of the
 * driver's parameter struct, how a kernel return and an SMC result byte become an SMCError, and
 * reads, writes and connection handling through SMCKit against platform::smc, whose stored keys
 * and open connection count the tests set and inspect. The SMCKitTest cases hold an SMCAccess
 * before calling SMCKit directly, while readSMCByte opens and closes its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "helper/smc_kit.h"
#include "platform/machine/machine.h"
#include "support/temp_home.h"

namespace nv::helper {
namespace {

namespace smc = platform::smc;

TEST(FourCCTest, PacksTheFirstCharacterIntoTheMostSignificantByte) {
  // The first character lands in the most significant byte: 'C' (0x43) is the top byte and the
  // final 'C' the bottom one.
  auto code = FourCC::fromString("CH0C");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0x43483043u);
  EXPECT_EQ(FourCC::toString(*code), "CH0C");
  EXPECT_EQ(FourCC::fromString("ui8 "), 0x75693820u);
  // toString turns each byte into the character of that code point, so byte 0xE9 comes back as
  // U+00E9.
  EXPECT_EQ(FourCC::toString(0x41E94243u), "A\u00e9BC");
  // Empty, three- and five-character codes fail, and so does a four-byte string whose last two
  // bytes form one UTF-8 character.
  for (const char* bad : {"", "CHW", "CHWAX", "CH\xc3\xa9"}) EXPECT_FALSE(FourCC::fromString(bad)) << bad;
}

TEST(SMCParamStructTest, FieldsSitAtTheDriversOffsets) {
  SMCParamStruct p;
  p.key = 0x01020304;
  p.vers = {5, 6, 7, 8, 0x090A};
  p.pLimitData = {0x0B0C, 0x0D0E, 0x11121314, 0x15161718, 0x191A1B1C};
  p.keyInfo = {0x21222324, 0x25262728, 0x29};
  p.padding = 0x2A2B;
  p.result = 0x2C;
  p.status = 0x2D;
  p.data8 = 0x2E;
  p.data32 = 0x31323334;
  p.bytes[0] = 0x41;
  p.bytes[31] = 0x42;
  // toBytes writes fields little-endian, so each field's low byte sits at its offset: key
  // 0x01020304 puts 0x04 at byte 0, padding 0x2A2B puts 0x2B at 38, and bytes[31] ends the 80-byte
  // buffer at 79.
  auto b = p.toBytes();
  struct Field {
    std::size_t offset;
    std::uint8_t lowByte;
  };
  for (Field f : {Field{0, 0x04}, Field{4, 5}, Field{7, 8}, Field{8, 0x0A}, Field{12, 0x0C}, Field{14, 0x0E},
                  Field{16, 0x14}, Field{20, 0x18}, Field{24, 0x1C}, Field{28, 0x24}, Field{32, 0x28},
                  Field{36, 0x29}, Field{38, 0x2B}, Field{40, 0x2C}, Field{41, 0x2D}, Field{42, 0x2E},
                  Field{44, 0x34}, Field{48, 0x41}, Field{79, 0x42}})
    EXPECT_EQ(b[f.offset], f.lowByte) << "offset " << f.offset;
  // The alignment gaps must stay zero, for example 10 and 11 between the two-byte field at 8 and
  // the next field at 12.
  for (std::size_t gap : {10, 11, 37, 43}) EXPECT_EQ(b[gap], 0) << "gap " << gap;
  // fromBytes must read every field back, so the round trip gives identical bytes.
  auto back = SMCParamStruct::fromBytes(b).toBytes();
  EXPECT_EQ(back, b);
}

TEST(SMCErrorTest, DriverOutcomesMapToErrors) {
  const std::uint32_t key = *FourCC::fromString("CHWA");
  struct Case {
    const char* name;
    kern_return_t kr;
    std::uint8_t result;
    std::optional<SMCError::Kind> kind;
  };
  for (const Case& c : {
           Case{"success", smc::kIOReturnSuccess, 0, std::nullopt},
           Case{"key not found", smc::kIOReturnSuccess, 132, SMCError::Kind::keyNotFound},
           Case{"SMC error", smc::kIOReturnSuccess, 1, SMCError::Kind::unknown},
           Case{"not privileged with an SMC error", smc::kIOReturnNotPrivileged, 1, SMCError::Kind::notPrivileged},
           Case{"not privileged, key not found", smc::kIOReturnNotPrivileged, 132, SMCError::Kind::notPrivileged},
           Case{"kernel error", smc::kIOReturnError, 0, SMCError::Kind::unknown},
       }) {
    // A kIOReturnNotPrivileged return wins over any SMC result. With success, result 132 gives
    // keyNotFound and any other nonzero result gives unknown, which keeps both raw values.
    auto e = classifyDriverCall(c.kr, c.result, key);
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->kind(), *c.kind) << c.name;
    if (e->kind() == SMCError::Kind::keyNotFound) {
      EXPECT_EQ(e->code(), "CHWA");
    }
    if (e->kind() == SMCError::Kind::unknown) {
      EXPECT_EQ(e->kIOReturn(), c.kr) << c.name;
      EXPECT_EQ(e->SMCResult(), c.result) << c.name;
    }
  }
}

class SMCKitTest : public test::HomeTest {};

TEST_F(SMCKitTest, ReadingAOneByteKeyAsksForOneByteAndReturnsItFirst) {
  smc::setStoredKey("CHWA", {201});
  SMCAccess access;
  auto bytes = SMCKit::readData(SMCKey{*FourCC::fromString("CHWA"), DataTypes::UInt8()});
  EXPECT_EQ(bytes[0], 201);

  SMCParamStruct expected;
  expected.key = *FourCC::fromString("CHWA");
  expected.keyInfo.dataSize = 1;
  // The driver input is compared byte for byte: only the key, a size of 1 and data8 5 are set, and
  // every other byte is zero.
  expected.data8 = 5;
  EXPECT_EQ(smc::lastCallInput(), expected.toBytes());
}

TEST_F(SMCKitTest, ReadingAnUnknownKeyFailsWithItsCode) {
  SMCAccess access;
  try {
    SMCKit::readData(SMCKey{*FourCC::fromString("BCLM"), DataTypes::UInt8()});
    FAIL() << "read succeeded";
  } catch (const SMCError& e) {
    EXPECT_EQ(e.kind(), SMCError::Kind::keyNotFound);
    EXPECT_EQ(e.code(), "BCLM");
  }
}

TEST_F(SMCKitTest, WritingFromAnUnprivilegedProcessFailsAsNotPrivileged) {
  SMCAccess access;
  SMCParamStruct in;
  in.key = *FourCC::fromString("CHWA");
  in.keyInfo.dataSize = 1;
  in.data8 = 6;
  in.bytes[0] = 1;
  try {
    // This call is built as a one-byte write of 1 to CHWA, and the driver refuses it from this
    // process.
    SMCKit::callDriver(in);
    FAIL() << "write succeeded";
  } catch (const SMCError& e) {
    EXPECT_EQ(e.kind(), SMCError::Kind::notPrivileged);
  }
}

TEST_F(SMCKitTest, OpeningWithoutAnSMCFailsAsDriverNotFound) {
  platform::Machine::current().set("SMCPresent", plist_new_bool(0));
  try {
    SMCAccess access;
    FAIL() << "opened";
  } catch (const SMCError& e) {
    EXPECT_EQ(e.kind(), SMCError::Kind::driverNotFound);
  }
  // readSMCByte reports the failed open as nullopt instead of throwing.
  EXPECT_EQ(readSMCByte("CHWA"), std::nullopt);
  // The lock was given back: the next use goes ahead.
  platform::Machine::current().set("SMCPresent", plist_new_bool(1));
  // CHWA reads 0 once an SMC is present, which shows that the failed open left no lock or
  // connection held.
  EXPECT_EQ(readSMCByte("CHWA"), 0);
}

TEST_F(SMCKitTest, EachUseClosesItsConnectionAndAReopenReplacesTheOld) {
  {
    SMCAccess access;
    EXPECT_EQ(smc::openConnectionCount(), 1);
    // Opening again while access is held replaces the connection rather than adding a second one.
    SMCKit::open();
    EXPECT_EQ(smc::openConnectionCount(), 1);
  }
  EXPECT_EQ(smc::openConnectionCount(), 0);
  smc::setStoredKey("CH0I", {3});
  EXPECT_EQ(readSMCByte("CH0I"), 3);
  // A read of an unknown key still closes the connection it opened.
  EXPECT_EQ(readSMCByte("ZZZZ"), std::nullopt);
  EXPECT_EQ(smc::openConnectionCount(), 0);
}

}  // namespace
}  // namespace nv::helper
