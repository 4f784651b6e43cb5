// The checks every untrusted property list passes before libplist reads it, and the integer
// ranges of decoding.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "base/keyed_coder.h"
#include "base/plist_tree.h"
#include "support/hostile_plist.h"

namespace nv::plist {
namespace {

// Copies the string's bytes unchanged, embedded NULs included.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> xml(const std::string& body) {
  // Builds a full XML plist with declaration and DOCTYPE, so the scanner's skipping of those parts
  // is exercised in every XML case.
  return bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
               body + "</plist>");
}

// A dictionary with n keys and empty values, as XML.
std::string manyXmlKeys(std::uint64_t n) {
  std::string s = "<dict>";
  // The keys k0, k1, … are all distinct, so n keys really hold n entries.
  for (std::uint64_t i = 0; i < n; ++i) s += "<key>k" + std::to_string(i) + "</key><true/>";
  return s + "</dict>";
}

TEST(PlistBounds, SharedReferencesCountAtEveryUse) {
  // 2^(levels+1)-1 objects: each level's array is copied once per reference to it.
  auto r = scan(test::sharedReferencePlist(10));
  ASSERT_TRUE(r);
  // Shared references are counted once per use, so 10 levels expand to 2^11 - 1 = 2047 objects,
  // while the depth stays 10.
  EXPECT_EQ(r->objects, 2047u);
  EXPECT_EQ(r->depth, 10);
  auto parsed = parse(test::sharedReferencePlist(10));
  ASSERT_TRUE(parsed.root) << parsed.error;
  // Within limits, parsing succeeds and the root keeps its two references to the next level.
  EXPECT_EQ(plist_array_get_size(parsed.root.get()), 2u);
}

TEST(PlistBounds, RefusesWhatLibplistCannotReadSafely) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // A 16-byte integer whose upper eight bytes are nonzero, so its value needs more than 64 bits.
  std::vector<std::uint8_t> wideInt{0x14};
  wideInt.insert(wideInt.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> numberKey{0xD1, 1, 1};
  // A million keys hits the object limit before the per-dictionary limit, while 60,000 keys stays
  // under the object limit and hits the key limit.
  const Case cases[] = {
      {"2^24 objects from 24 shared levels", test::sharedReferencePlist(24), "property list expands to too many objects"},
      {"2^40 objects from 40 shared levels", test::sharedReferencePlist(40), "property list expands to too many objects"},
      {"the chain under a key", test::sharedReferenceDictionary("config", 30), "property list expands to too many objects"},
      {"UTF-16 key with NUL", test::nulKeyDictionary({{"Command", "read"}}), "dictionary key holds NUL"},
      {"ASCII key with NUL", test::nulKeyDictionary({}, false), "dictionary key holds NUL"},
      {"key that is not text", test::binaryPlist({{0xD1, 1, 1}, {0x10, 5}}), "dictionary key is not text"},
      {"wider than 64 bits", test::binaryPlist({wideInt}), "integer out of range"},
      {"a million keys", test::wideDictionary(1'000'000), "property list expands to too many objects"},
      {"60,000 keys", test::wideDictionary(60'000), "dictionary holds too many keys"},
      {"60,000 XML keys", xml(manyXmlKeys(60'000)), "dictionary holds too many keys"},
      {"XML NUL byte", xml(std::string("<dict><key>A\0B</key><true/></dict>", 34)), "property list holds NUL"},
      {"XML 2^64", xml("<integer>18446744073709551616</integer>"), "integer out of range"},
      {"XML below -2^63", xml("<integer>-9223372036854775809</integer>"), "integer out of range"},
      {"XML far below", xml("<array><integer>-99999999999999999999</integer></array>"), "integer out of range"},
      {"XML unterminated comment", xml("<dict><!-- </dict>"), "property list malformed"},
      {"XML closes more than it opens", xml("<array></array></array>"), "property list malformed"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Each case must fail the scan with its exact message, and parse must refuse it as well, so
    // parse runs the same checks.
    EXPECT_FALSE(scan(c.bytes, {}, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    auto parsed = parse(c.bytes);
    EXPECT_FALSE(parsed.root) << c.name;
  }
}

TEST(PlistBounds, XmlCommentsCdataAndDeclarationsDoNotNest) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "<array>";
  // Tags inside comments and CDATA are not counted; the third body hides 100 opening arrays in a
  // comment, then holds the uint64 maximum and the int64 minimum, both of which must pass.
  const std::string bodies[] = {
      "<dict><!-- </dict> <array> --><key>a</key><true/></dict>",
      "<dict><key>a</key><string><![CDATA[</dict></array><dict>]]></string></dict>",
      "<!-- " + many + " --><array><integer>18446744073709551615</integer><integer>-9223372036854775808</integer></array>",
  };
  for (const auto& body : bodies) {
    auto parsed = parse(xml(body));
    EXPECT_TRUE(parsed.root) << body << ": " << parsed.error;
  }
  // Only the real dict and array count, giving depth 2; the commented </dict> closes nothing.
  EXPECT_EQ(scan(xml("<dict><!-- </dict> --><key>a</key><array><true/></array></dict>"))->depth, 2);
}

TEST(PlistBounds, LimitsAreExact) {
  // Right at a limit passes, one more is refused.
  ScanLimits limits;
  // 2047 is exactly the count from 10 shared levels, so 2047 passes and 2046 refuses.
  limits.maxObjects = 2047;
  EXPECT_TRUE(scan(test::sharedReferencePlist(10), limits));
  limits.maxObjects = 2046;
  EXPECT_FALSE(scan(test::sharedReferencePlist(10), limits));
  EXPECT_TRUE(scan(test::wideDictionary(kMaxDictionaryEntries)));
  EXPECT_FALSE(scan(test::wideDictionary(kMaxDictionaryEntries + 1)));
  // A dictionary holding the maximum number of keys passes when nested inside an array.
  EXPECT_TRUE(scan(xml("<array>" + manyXmlKeys(kMaxDictionaryEntries) + "</array>")));
  std::string flat;
  // The loop adds kMaxXmlObjects - 1 trues; with the array that is exactly kMaxXmlObjects objects,
  // and one more true is refused.
  for (std::uint64_t i = 0; i + 1 < kMaxXmlObjects; ++i) flat += "<true/>";
  EXPECT_TRUE(scan(xml("<array>" + flat + "</array>")));
  EXPECT_FALSE(scan(xml("<array>" + flat + "<true/></array>")));
  // Keys count per dictionary, not across them.
  auto half = manyXmlKeys(kMaxDictionaryEntries / 2 + 1);
  EXPECT_TRUE(scan(xml("<array>" + half + half + "</array>")));
}

// ---- integers decode only into fields whose range holds them ----

template <class T>
std::optional<T> decodeXml(const std::string& body) {
  try {
    return coding::decodeFromBytes<T>(xml(body));
  } catch (const coding::DecodeError&) {
    return std::nullopt;
  }
}

TEST(PlistBounds, IntegersOutsideTheFieldAreRefusedNotWrapped) {
  const std::string max64u = "<integer>18446744073709551615</integer>";
  const std::string twoTo63 = "<integer>9223372036854775808</integer>";
  const std::string minus1 = "<integer>-1</integer>";
  // 2^64 - 1 and 2^63 exceed the int64 maximum, so they are refused rather than wrapped to
  // negatives.
  EXPECT_EQ(decodeXml<std::int64_t>(max64u), std::nullopt);
  EXPECT_EQ(decodeXml<std::int64_t>(twoTo63), std::nullopt);
  EXPECT_EQ(decodeXml<std::int64_t>(minus1), -1);
  EXPECT_EQ(decodeXml<std::int64_t>("<integer>-9223372036854775808</integer>"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decodeXml<std::uint64_t>(max64u), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(decodeXml<std::uint64_t>(minus1), std::nullopt);
  EXPECT_EQ(decodeXml<std::uint32_t>("<integer>4294967296</integer>"), std::nullopt);
  EXPECT_EQ(decodeXml<std::int32_t>("<integer>-2147483649</integer>"), std::nullopt);
  // Double takes 2^63 exactly, since it is a power of two.
  EXPECT_EQ(decodeXml<double>(twoTo63), 9223372036854775808.0);
  EXPECT_EQ(decodeXml<double>(minus1), -1.0);

  // The binary format: 8 bytes are signed, 16 bytes hold unsigned values from 2^63 up.
  std::vector<std::uint8_t> eight{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::uint8_t> sixteen{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Eight 0xFF bytes read as signed -1, so an unsigned field refuses them.
  EXPECT_EQ(coding::decodeFromBytes<std::int64_t>(test::binaryPlist({eight})), -1);
  EXPECT_THROW(coding::decodeFromBytes<std::uint64_t>(test::binaryPlist({eight})), coding::DecodeError);
  // In the 16-byte form, the low eight bytes all 0xFF give the uint64 maximum, which int64
  // refuses.
  EXPECT_EQ(coding::decodeFromBytes<std::uint64_t>(test::binaryPlist({sixteen})),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_THROW(coding::decodeFromBytes<std::int64_t>(test::binaryPlist({sixteen})), coding::DecodeError);

  // Negative values of signed fields still make the round trip through our own writer.
  std::map<std::string, std::int64_t> m{{"a", -5}, {"b", std::numeric_limits<std::int64_t>::min()}};
  // The int64 minimum and -5 come back unchanged through the coder's own binary writer.
  EXPECT_EQ(coding::decodeFromBytes<decltype(m)>(coding::encodeToBinary(m)), m);
}

}  // namespace
}  // namespace nv::plist
