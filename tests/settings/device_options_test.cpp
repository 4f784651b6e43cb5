/*
 * Tests the device option records for mice, keyboards and key substitutions, and their observable
 * stores. It checks the first-seen values of new records and the encoded plist layout, including
 * key order and node types. It checks strict decoding, where one missing or mistyped key refuses
 * the whole blob and leaves the store untouched, and the repair of hostile values that otherwise
 * decode. It also covers DeviceName comparison and hashing, find-or-append lookup, and the
 * shared-instance setters. The helpers build plist trees from XML fragments and walk them by path,
 * and they decode through binary bytes just as a stored blob is read. Decode errors are compared
 * as slash-joined paths to the offending node.
 */
#include "settings/device_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/plist_tree.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using coding::DecodeError;
using Path = std::vector<std::string>;

// ---- plist helpers ----

std::vector<std::string> keysOf(plist_t dict) {
  // Collects the keys in the dictionary's own iteration order, which the encoding test compares
  // against. A null value marks the end. Each key string is freed after it is copied, including
  // the final one.
  std::vector<std::string> keys;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  for (;;) {
    char* k = nullptr;
    plist_t v = nullptr;
    plist_dict_next_item(dict, it, &k, &v);
    if (!v) {
      free(k);
      break;
    }
    keys.emplace_back(k);
    free(k);
  }
  free(it);
  return keys;
}

// The node at a path of dictionary keys and array indices.
plist_t at(plist_t node, const Path& path) {
  // An array step is parsed with stoul as an index; any other step is a dictionary key. A missing
  // node throws and names the step, so a wrong fixture path fails loudly instead of passing null
  // to libplist.
  for (const auto& c : path) {
    node = plist_get_node_type(node) == PLIST_ARRAY ? plist_array_get_item(node, std::stoul(c))
                                                     : plist_dict_get_item(node, c.c_str());
    if (!node) throw std::logic_error("no node at " + c);
  }
  return node;
}

// A node from an XML fragment; the caller owns it.
plist_t xml(const std::string& body) {
  // Wraps the fragment in a complete plist document. release hands the root to the caller, usually
  // straight into plist_dict_set_item, which then owns it.
  auto r = plist::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>");
  if (!r.root) throw std::logic_error("bad fixture: " + r.error);
  return r.root.release();
}

// For example, path {"mice", "0"} with last "pressure" gives "mice/0/pressure", the prefix the
// decoder's error messages use. An empty path gives just last.
std::string joined(const Path& path, const std::string& last) {
  std::string s;
  for (const auto& c : path) s += c + "/";
  return s + last;
}

// Decodes through the binary bytes, as a stored blob is read.
template <class T>
void decodeTree(plist_t root, T& out) {
  // Encodes to binary bytes first and then decodes those bytes, so a test exercises the same route
  // as a stored blob.
  auto bytes = plist::toBinary(root);
  coding::decodeInto(bytes, out);
}

template <class T>
std::string decodeFailure(plist_t root, T& out) {
  try {
    decodeTree(root, out);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "<decoded>";
}

// Encoding a whole store to bytes gives a single value to compare, which proves that a refused
// decode changed nothing.
std::vector<std::uint8_t> bytesOf(const auto& store) { return coding::encodeToBinary(store); }

// ---- populated values ----

const DeviceName kMx{"MX Master 3", "Logitech"};
const DeviceName kCraft{"Craft", "Logitech"};

// Gives the hotkey fields non-default values, so losing one in a round trip makes the comparison
// fail.
BindAction someBinding() {
  BindAction b;
  b.isHotkey = true;
  b.hotkeyMod = 0x100000;
  b.hotkeyKey = 12;
  b.hotkeyName = "\u2318Q";
  return b;
}

// Sets most fields away from the first-seen values checked in
// NewMouseRecordHoldsTheFirstSeenValues, so a round trip that drops a field back to its default is
// caught. optCsr.res keeps its default.
MouseOpt populatedMouse() {
  MouseOpt m(kMx);
  m.optCsr.en = true;
  m.optCsr.acc = {1.5, 2.5};
  m.dpiEn = true;
  m.dpiIndex = 3;
  m.ratchetMode = true;
  m.disengagePoint = 10;
  m.torque = 75;
  m.hiResWheel = true;
  m.pressure = 1234;
  m.haptic = {60, 1, 2, 3};
  m.pattern = {1, 2, 3, 4};
  m.patternEn = {true, false, true, false};
  m.twUsage = TWUsage::Zoom;
  m.twDirInv[TWUsage::VScroll] = true;
  m.twSpeed[TWUsage::Zoom] = 2.5;
  m.OnboardProfileEn = true;
  m.quirks = {{82, true}, {83, false}};
  m.rpRateList = 0x7F;
  m.rpRate = 2;
  m.featureMap = {{0, 5}, {19, 31}};
  m.featureCompleted = true;
  return m;
}

// The key table nests id 0x00C3, then modifier 0x10, then the binding: two levels that encode as
// the nested arrays checked in MapsEncodeByKeyType.
LogiKeyOpt populatedKeyboard() {
  LogiKeyOpt k(kCraft);
  k.platformList = {{0, 1, 0x4}, {1, 2, 0x8}};
  k.id1b04List = {{0x00C3, 1}, {0x00D7, 0}};
  k.key[0x00C3][0x10] = someBinding();
  k.rpRateList = 3;
  k.rpRate = 1;
  k.backLightOptions = 0x1F;
  k.backLight = 0x01020304;
  k.fnInversion = true;
  k.featureMap = {{4, 9}};
  k.featureCompleted = true;
  return k;
}

KeySub populatedKeySub() {
  KeySub s;
  s.name = {"Magic Keyboard", "Apple Inc."};
  // Negative on purpose: the encoder writes this field as a PLIST_UINT node, and the round trip
  // must still bring back -42.
  s.reportDescSum = -42;
  s.subItemsSrc = {0x7000000E3, 0x700000039};
  s.subItemsDst = {0x7000000E2, 0x7000000E0};
  s.subBidir = {true, false};
  s.mapItemOccupied = {0, 2, 9};
  return s;
}

// Encodes a whole store holding one populated record. Tests copy or change this tree and then
// decode it.
plist::Node encodedMice() {
  MiceOpt s;
  s.m.set({populatedMouse()});
  return plist::Node(coding::encode(s));
}
plist::Node encodedLogiKeys() {
  LogiKeysOpt s;
  s.k.set({populatedKeyboard()});
  return plist::Node(coding::encode(s));
}
plist::Node encodedKeySubs() {
  KeySubOpt s;
  s.subGlobalEn.set(true);
  s.keySub.set({populatedKeySub()});
  return plist::Node(coding::encode(s));
}

// A store that already holds something, to see that a refused blob leaves it alone.
template <class Store>
void seed(Store& s);
// Gives each store earlier contents, so a refused decode can be shown to keep them.
template <>
void seed(MiceOpt& s) {
  s.m.set({MouseOpt({"Old", "Mouse"})});
}
template <>
void seed(LogiKeysOpt& s) {
  s.k.set({LogiKeyOpt({"Old", "Keyboard"})});
}
template <>
void seed(KeySubOpt& s) {
  KeySub old;
  old.name = {"Old", "Keyboard"};
  s.keySub.set({old});
}

int countChanges(MiceOpt& s, int& n) { return static_cast<int>(s.m.observe([&] { ++n; })); }
int countChanges(LogiKeysOpt& s, int& n) { return static_cast<int>(s.k.observe([&] { ++n; })); }
// The substitution store has two observable fields, so observers go on both and a change to either
// one counts.
int countChanges(KeySubOpt& s, int& n) {
  s.subGlobalEn.observe([&] { ++n; });
  return static_cast<int>(s.keySub.observe([&] { ++n; }));
}

using DeviceOptions = test::HomeTest;

// ---- new records ----

TEST_F(DeviceOptions, NewMouseRecordHoldsTheFirstSeenValues) {
  // These first-seen values are also the values used to pad or replace damaged lists in the
  // hostile-value tests.
  MouseOpt m(kMx);
  EXPECT_EQ(m.name, kMx);
  // The OptCsr fields here are en, then acc, then res, as the later repair case reads them.
  EXPECT_EQ(m.optCsr, (OptCsr{false, {68.75, 0.0}, {5.0, 25.0}}));
  EXPECT_FALSE(m.dpiEn);
  EXPECT_EQ(m.dpiIndex, 0);
  EXPECT_FALSE(m.ratchetMode);
  EXPECT_EQ(m.disengagePoint, 4);
  EXPECT_EQ(m.torque, 50);
  EXPECT_FALSE(m.hiResWheel);
  EXPECT_EQ(m.pressure, 4261);
  EXPECT_EQ(m.haptic, (std::vector<std::uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(m.pattern, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(m.patternEn, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(m.twUsage, TWUsage::HScroll);
  EXPECT_EQ(m.twDirInv, (std::map<TWUsage, bool>{{TWUsage::None, false},
                                                 {TWUsage::Button, false},
                                                 {TWUsage::HScroll, false},
                                                 {TWUsage::VScroll, false},
                                                 {TWUsage::Zoom, false}}));
  EXPECT_EQ(m.twSpeed, (std::map<TWUsage, double>{{TWUsage::None, 1.0},
                                                  {TWUsage::Button, 1.0},
                                                  {TWUsage::HScroll, 1.0},
                                                  {TWUsage::VScroll, 1.0},
                                                  {TWUsage::Zoom, 1.0}}));
  EXPECT_FALSE(m.OnboardProfileEn);
  EXPECT_TRUE(m.quirks.empty());
  EXPECT_EQ(m.rpRateList, 8u);
  EXPECT_EQ(m.rpRate, 0);
  EXPECT_TRUE(m.featureMap.empty());
  EXPECT_FALSE(m.featureCompleted);
}

TEST_F(DeviceOptions, NewKeyboardRecordHoldsTheFirstSeenValues) {
  LogiKeyOpt k(kCraft);
  EXPECT_EQ(k.name, kCraft);
  EXPECT_TRUE(k.platformList.empty());
  EXPECT_TRUE(k.id1b04List.empty());
  EXPECT_TRUE(k.key.empty());
  EXPECT_EQ(k.rpRateList, 8u);
  // The keyboard's rpRate starts at 8, unlike the mouse's 0.
  EXPECT_EQ(k.rpRate, 8u);
  EXPECT_EQ(k.backLightOptions, 0u);
  EXPECT_EQ(k.backLight, 0u);
  EXPECT_FALSE(k.fnInversion);
  EXPECT_TRUE(k.featureMap.empty());
  EXPECT_FALSE(k.featureCompleted);
}

TEST_F(DeviceOptions, FreshStoresAreEmptyWithSubstitutionOff) {
  KeySubOpt subs;
  LogiKeysOpt keyboards;
  MiceOpt mice;
  EXPECT_FALSE(subs.subGlobalEn.get());
  EXPECT_TRUE(subs.keySub.get().empty());
  EXPECT_TRUE(keyboards.k.get().empty());
  EXPECT_TRUE(mice.m.get().empty());
}

// ---- encoding ----

TEST_F(DeviceOptions, EncodedRecordsHoldTheirKeysInOrderWithTheirTypes) {
  using Keyed = std::vector<std::pair<std::string, plist_type>>;
  struct Case {
    const char* what;
    std::function<plist_t()> encode;
    Keyed keys;
  };
  // Keys are compared in order, so reordering the encoder's fields fails this test. The mapping of
  // field to node type is checked too: reportDescSum is a PLIST_UINT although it is signed,
  // twUsage is a dictionary, and maps keyed by TWUsage are arrays.
  const std::vector<Case> cases = {
      {"DeviceName", [] { return coding::encode(kMx); }, {{"product", PLIST_STRING}, {"vendor", PLIST_STRING}}},
      {"KeySub",
       [] { return coding::encode(populatedKeySub()); },
       {{"name", PLIST_DICT},
        {"reportDescSum", PLIST_UINT},
        {"subItemsSrc", PLIST_ARRAY},
        {"subItemsDst", PLIST_ARRAY},
        {"subBidir", PLIST_ARRAY},
        {"mapItemOccupied", PLIST_ARRAY}}},
      {"KeySubOpt",
       [] { return coding::encode(KeySubOpt{}); },
       {{"subGlobalEn", PLIST_BOOLEAN}, {"keyboards", PLIST_ARRAY}}},
      {"LogiPlatform",
       [] { return coding::encode(LogiPlatform{1, 2, 3}); },
       {{"index", PLIST_UINT}, {"desc", PLIST_UINT}, {"osMask", PLIST_UINT}}},
      {"LogiKeyOpt",
       [] { return coding::encode(LogiKeyOpt(kCraft)); },
       {{"name", PLIST_DICT},
        {"platformList", PLIST_ARRAY},
        {"id1b04List", PLIST_ARRAY},
        {"key", PLIST_ARRAY},
        {"rpRateList", PLIST_UINT},
        {"rpRate", PLIST_UINT},
        {"backLightOptions", PLIST_UINT},
        {"backLight", PLIST_UINT},
        {"fnInversion", PLIST_BOOLEAN},
        {"featureMap", PLIST_DICT},
        {"featureCompleted", PLIST_BOOLEAN}}},
      {"LogiKeysOpt", [] { return coding::encode(LogiKeysOpt{}); }, {{"logiKeybs", PLIST_ARRAY}}},
      {"MouseOpt",
       [] { return coding::encode(MouseOpt(kMx)); },
       {{"name", PLIST_DICT},
        {"optCsr", PLIST_DICT},
        {"dpiEn", PLIST_BOOLEAN},
        {"dpiIndex", PLIST_UINT},
        {"ratchetMode", PLIST_BOOLEAN},
        {"disengagePoint", PLIST_UINT},
        {"torque", PLIST_UINT},
        {"hiResWheel", PLIST_BOOLEAN},
        {"pressure", PLIST_UINT},
        {"haptic", PLIST_ARRAY},
        {"pattern", PLIST_ARRAY},
        {"patternEn", PLIST_ARRAY},
        {"twUsage", PLIST_DICT},
        {"twDirInv", PLIST_ARRAY},
        {"twSpeed", PLIST_ARRAY},
        {"OnboardProfileEn", PLIST_BOOLEAN},
        {"quirks", PLIST_ARRAY},
        {"rpRateList", PLIST_UINT},
        {"rpRate", PLIST_UINT},
        {"featureMap", PLIST_DICT},
        {"featureCompleted", PLIST_BOOLEAN}}},
      {"MiceOpt", [] { return coding::encode(MiceOpt{}); }, {{"mice", PLIST_ARRAY}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The Node takes ownership of the encoded tree and frees it at the end of each pass.
    plist::Node node(c.encode());
    ASSERT_EQ(plist_get_node_type(node.get()), PLIST_DICT);
    Keyed got;
    for (const auto& k : keysOf(node.get()))
      got.emplace_back(k, plist_get_node_type(plist_dict_get_item(node.get(), k.c_str())));
    EXPECT_EQ(got, c.keys);
  }
}

TEST_F(DeviceOptions, NewMouseEncodesItsValuesInTheStoredForms) {
  plist::Node node(coding::encode(MouseOpt(kMx)));
  plist_t n = node.get();
  std::uint64_t u = 0;
  // Reuses u for every read; any key read here must be a UINT node in the encoding.
  auto uintAt = [&](const char* key) {
    plist_get_uint_val(plist_dict_get_item(n, key), &u);
    return u;
  };
  EXPECT_EQ(uintAt("torque"), 50u);
  EXPECT_EQ(uintAt("disengagePoint"), 4u);
  EXPECT_EQ(uintAt("pressure"), 4261u);
  EXPECT_EQ(uintAt("rpRateList"), 8u);
  EXPECT_EQ(uintAt("rpRate"), 0u);
  // The thumb-wheel use is a one-key dictionary holding an empty dictionary.
  plist_t tw = plist_dict_get_item(n, "twUsage");
  EXPECT_EQ(keysOf(tw), Path{"HScroll"});
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(tw, "HScroll")), PLIST_DICT);
  EXPECT_EQ(plist_dict_get_size(plist_dict_get_item(tw, "HScroll")), 0u);
  // Maps keyed by uses alternate use and value: five of each.
  for (const char* key : {"twDirInv", "twSpeed"}) {
    SCOPED_TRACE(key);
    plist_t list = plist_dict_get_item(n, key);
    ASSERT_EQ(plist_array_get_size(list), 10u);
    std::vector<std::string> uses;
    // Even indices hold the one-key use dictionaries, in enum order from None to Zoom; odd indices
    // hold their values.
    for (std::uint32_t i = 0; i < 10; i += 2) uses.push_back(keysOf(plist_array_get_item(list, i)).at(0));
    EXPECT_EQ(uses, (Path{"None", "Button", "HScroll", "VScroll", "Zoom"}));
    plist_type valueType = std::string(key) == "twDirInv" ? PLIST_BOOLEAN : PLIST_REAL;
    for (std::uint32_t i = 1; i < 10; i += 2) EXPECT_EQ(plist_get_node_type(plist_array_get_item(list, i)), valueType);
  }
}

TEST_F(DeviceOptions, MapsEncodeByKeyType) {
  MouseOpt m(kMx);
  m.featureMap = {{0, 5}};
  m.quirks = {{82, true}};
  plist::Node mouse(coding::encode(m));
  // Signed keys: a dictionary keyed by decimal text.
  plist_t features = plist_dict_get_item(mouse.get(), "featureMap");
  EXPECT_EQ(keysOf(features), Path{"0"});
  std::uint64_t u = 0;
  plist_get_uint_val(plist_dict_get_item(features, "0"), &u);
  EXPECT_EQ(u, 5u);
  // Unsigned keys: a flat list.
  plist::Node expectQuirks(xml("<array><integer>82</integer><true/></array>"));
  EXPECT_EQ(plist::toXml(plist_dict_get_item(mouse.get(), "quirks")), plist::toXml(expectQuirks.get()));

  LogiKeyOpt k(kCraft);
  // id1b04List has unsigned keys, so it becomes the flat list [195, 7], 195 being 0x00C3 in
  // decimal.
  k.id1b04List = {{0x00C3, 7}};
  k.key[0x00C3][0x10] = BindAction{};
  plist::Node keyboard(coding::encode(k));
  plist::Node expectIds(xml("<array><integer>195</integer><integer>7</integer></array>"));
  EXPECT_EQ(plist::toXml(plist_dict_get_item(keyboard.get(), "id1b04List")), plist::toXml(expectIds.get()));
  plist_t key = plist_dict_get_item(keyboard.get(), "key");
  ASSERT_EQ(plist_array_get_size(key), 2u);  // [195, [16, binding]]
  plist_t level = plist_array_get_item(key, 1);
  ASSERT_EQ(plist_get_node_type(level), PLIST_ARRAY);
  ASSERT_EQ(plist_array_get_size(level), 2u);
  plist_get_uint_val(plist_array_get_item(level, 0), &u);
  EXPECT_EQ(u, 0x10u);
  EXPECT_EQ(plist_get_node_type(plist_array_get_item(level, 1)), PLIST_DICT);
}

TEST_F(DeviceOptions, StoresRoundTripThroughStoredBytes) {
  MiceOpt mice;
  // The second record keeps its first-seen values, so defaults are round-tripped as well.
  mice.m.set({populatedMouse(), MouseOpt(kCraft)});
  LogiKeysOpt keyboards;
  keyboards.k.set({populatedKeyboard()});
  KeySubOpt subs;
  subs.subGlobalEn.set(true);
  subs.keySub.set({populatedKeySub()});

  // Equal bytes after a decode and a second encode: nothing lost or changed.
  MiceOpt mice2;
  coding::decodeInto(bytesOf(mice), mice2);
  EXPECT_EQ(bytesOf(mice2), bytesOf(mice));
  LogiKeysOpt keyboards2;
  coding::decodeInto(bytesOf(keyboards), keyboards2);
  EXPECT_EQ(bytesOf(keyboards2), bytesOf(keyboards));
  KeySubOpt subs2;
  coding::decodeInto(bytesOf(subs), subs2);
  EXPECT_EQ(bytesOf(subs2), bytesOf(subs));

  // And field by field for the values that have their own equality.
  const MouseOpt& m = mice2.m.get().at(0);
  EXPECT_EQ(m.name, kMx);
  EXPECT_EQ(m.optCsr, populatedMouse().optCsr);
  EXPECT_EQ(m.twUsage, TWUsage::Zoom);
  EXPECT_EQ(m.twSpeed.at(TWUsage::Zoom), 2.5);
  EXPECT_TRUE(m.twDirInv.at(TWUsage::VScroll));
  EXPECT_EQ(m.quirks, (std::map<std::uint16_t, bool>{{82, true}, {83, false}}));
  EXPECT_EQ(m.featureMap, (FeatureMap{{0, 5}, {19, 31}}));
  EXPECT_EQ(m.patternEn, (std::vector<bool>{true, false, true, false}));
  const LogiKeyOpt& k = keyboards2.k.get().at(0);
  EXPECT_EQ(k.platformList, populatedKeyboard().platformList);
  EXPECT_EQ(k.id1b04List, populatedKeyboard().id1b04List);
  EXPECT_EQ(k.key.at(0x00C3).at(0x10), someBinding());
  EXPECT_EQ(subs2.keySub.get().at(0).reportDescSum, -42);
  EXPECT_TRUE(subs2.subGlobalEn.get());
}

// ---- strict decoding ----

template <class Store>
void expectEveryKeyRequired(const plist::Node& encoded, const Path& path) {
  // For each key of the dictionary at path, deletes it from a fresh copy and decodes that copy
  // into a seeded store. The expected results are the message "path/key: missing key", unchanged
  // bytes and no notification. For example, path {"mice", "0", "name"} and key "vendor" gives
  // "mice/0/name/vendor: missing key".
  for (const auto& key : keysOf(at(encoded.get(), path))) {
    SCOPED_TRACE(joined(path, key));
    plist::Node copy(plist_copy(encoded.get()));
    plist_dict_remove_item(at(copy.get(), path), key.c_str());
    Store store;
    seed(store);
    auto before = bytesOf(store);
    int changes = 0;
    countChanges(store, changes);
    EXPECT_EQ(decodeFailure(copy.get(), store), joined(path, key) + ": missing key");
    EXPECT_EQ(bytesOf(store), before);
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(DeviceOptions, EveryKeyIsRequiredAndOneMissingKeyFailsTheWholeStore) {
  // Includes a mouse record without "pressure", as builds up to 7795 wrote it.
  for (const Path& p : {Path{}, Path{"mice", "0"}, Path{"mice", "0", "name"}, Path{"mice", "0", "optCsr"}})
    expectEveryKeyRequired<MiceOpt>(encodedMice(), p);
  // "platformList", "1" is the second platform dictionary. "key", "1", "1" follows [195, [16,
  // binding]] to the binding's own dictionary.
  for (const Path& p : {Path{}, Path{"logiKeybs", "0"}, Path{"logiKeybs", "0", "name"},
                        Path{"logiKeybs", "0", "platformList", "1"}, Path{"logiKeybs", "0", "key", "1", "1"}})
    expectEveryKeyRequired<LogiKeysOpt>(encodedLogiKeys(), p);
  for (const Path& p : {Path{}, Path{"keyboards", "0"}, Path{"keyboards", "0", "name"}})
    expectEveryKeyRequired<KeySubOpt>(encodedKeySubs(), p);
}

// Each case replaces one value in the encoded tree with a value of the wrong shape or range. The
// expected message names the deepest offending element; for example, the string at haptic index 1
// gives "mice/0/haptic/1".
TEST_F(DeviceOptions, ValuesOfTheWrongShapeFailTheWholeStore) {
  struct Case {
    Path path;  // the dictionary
    const char* key;
    const char* value;
    std::string error;
  };
  const std::vector<Case> mice = {
      {{"mice", "0"}, "pressure", "<string>4261</string>", "mice/0/pressure: expected integer"},
      {{"mice", "0"}, "pressure", "<integer>70000</integer>", "mice/0/pressure: integer out of range"},
      {{"mice", "0"}, "torque", "<integer>-1</integer>", "mice/0/torque: integer out of range"},
      {{"mice", "0"}, "haptic", "<array><integer>1</integer><string>x</string></array>",
       "mice/0/haptic/1: expected integer"},
      {{"mice", "0"}, "patternEn", "<array><integer>1</integer></array>", "mice/0/patternEn/0: expected boolean"},
      {{"mice", "0"}, "twUsage", "<dict><key>Sideways</key><dict/></dict>",
       "mice/0/twUsage: Invalid number of keys found, expected one."},
      {{"mice", "0"}, "twDirInv", "<array><dict><key>Zoom</key><dict/></dict></array>",
       "mice/0/twDirInv: expected an even number of elements in a keyed array"},
      {{"mice", "0"}, "twSpeed", "<array><integer>2</integer><real>1.0</real></array>",
       "mice/0/twSpeed/0: expected dictionary"},
      {{"mice", "0"}, "quirks", "<array><integer>82</integer><integer>1</integer></array>",
       "mice/0/quirks/1: expected boolean"},
      {{"mice", "0"}, "quirks", "<array><integer>65536</integer><true/></array>",
       "mice/0/quirks/0: integer out of range"},
      {{"mice", "0"}, "featureMap", "<dict><key>x</key><integer>1</integer></dict>",
       "mice/0/featureMap/x: expected an integer key"},
      {{"mice", "0"}, "featureMap", "<dict><key>3</key><integer>256</integer></dict>",
       "mice/0/featureMap/3: integer out of range"},
      {{"mice", "0"}, "optCsr", "<array/>", "mice/0/optCsr: expected dictionary"},
      {{"mice", "0", "name"}, "vendor", "<integer>1</integer>", "mice/0/name/vendor: expected string"},
      {{}, "mice", "<dict/>", "mice: expected array"},
  };
  for (const auto& c : mice) {
    SCOPED_TRACE(c.error);
    plist::Node copy = encodedMice();
    // plist_dict_set_item replaces the existing value and takes ownership of the new node from
    // xml.
    plist_dict_set_item(at(copy.get(), c.path), c.key, xml(c.value));
    MiceOpt store;
    seed(store);
    auto before = bytesOf(store);
    EXPECT_EQ(decodeFailure(copy.get(), store), c.error);
    EXPECT_EQ(bytesOf(store), before);
  }
  const std::vector<Case> keyboards = {
      {{"logiKeybs", "0"}, "id1b04List", "<array><integer>70000</integer><integer>1</integer></array>",
       "logiKeybs/0/id1b04List/0: integer out of range"},
      {{"logiKeybs", "0"}, "rpRate", "<real>8</real>", "logiKeybs/0/rpRate: expected integer"},
      {{"logiKeybs", "0"}, "key", "<array><integer>195</integer></array>",
       "logiKeybs/0/key: expected an even number of elements in a keyed array"},
      {{"logiKeybs", "0", "platformList", "0"}, "osMask", "<integer>256</integer>",
       "logiKeybs/0/platformList/0/osMask: integer out of range"},
  };
  for (const auto& c : keyboards) {
    SCOPED_TRACE(c.error);
    plist::Node copy = encodedLogiKeys();
    plist_dict_set_item(at(copy.get(), c.path), c.key, xml(c.value));
    LogiKeysOpt store;
    seed(store);
    auto before = bytesOf(store);
    EXPECT_EQ(decodeFailure(copy.get(), store), c.error);
    EXPECT_EQ(bytesOf(store), before);
  }
  const std::vector<Case> subs = {
      {{"keyboards", "0"}, "subBidir", "<array><integer>1</integer></array>",
       "keyboards/0/subBidir/0: expected boolean"},
      {{"keyboards", "0"}, "reportDescSum", "<real>1.5</real>", "keyboards/0/reportDescSum: expected integer"},
      {{}, "subGlobalEn", "<integer>1</integer>", "subGlobalEn: expected boolean"},
  };
  for (const auto& c : subs) {
    SCOPED_TRACE(c.error);
    plist::Node copy = encodedKeySubs();
    plist_dict_set_item(at(copy.get(), c.path), c.key, xml(c.value));
    KeySubOpt store;
    seed(store);
    auto before = bytesOf(store);
    EXPECT_EQ(decodeFailure(copy.get(), store), c.error);
    EXPECT_EQ(bytesOf(store), before);
  }
}

// Unknown keys are allowed at both the record level and the store level. Decoding sets the mouse
// list once, which raises one notification, and encoding again writes only the known keys.
TEST_F(DeviceOptions, UnknownKeysAreIgnoredAndNotWrittenBack) {
  plist::Node copy = encodedMice();
  plist_dict_set_item(at(copy.get(), {"mice", "0"}), "futureField", plist_new_string("x"));
  plist_dict_set_item(copy.get(), "futureStoreField", plist_new_bool(1));
  MiceOpt store;
  int changes = 0;
  countChanges(store, changes);
  decodeTree(copy.get(), store);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(store.m.get().size(), 1u);
  EXPECT_EQ(store.m.get()[0].name, kMx);
  plist::Node again(coding::encode(store));
  EXPECT_EQ(plist_dict_get_item(at(again.get(), {"mice", "0"}), "futureField"), nullptr);
  EXPECT_EQ(plist_dict_get_item(again.get(), "futureStoreField"), nullptr);
}

TEST_F(DeviceOptions, ThumbWheelUseEncodesAsOneCaseNameAndNeedsExactlyOneKnownKey) {
  const std::vector<std::pair<TWUsage, const char*>> names = {{TWUsage::None, "None"},
                                                              {TWUsage::Button, "Button"},
                                                              {TWUsage::HScroll, "HScroll"},
                                                              {TWUsage::VScroll, "VScroll"},
                                                              {TWUsage::Zoom, "Zoom"}};
  // Each use encodes as a one-key dictionary holding an empty dictionary.
  for (auto [use, name] : names) {
    SCOPED_TRACE(name);
    plist::Node node(coding::encode(use));
    EXPECT_EQ(plist::toXml(node.get()), plist::toXml(plist::Node(xml(std::string("<dict><key>") + name +
                                                                     "</key><dict/></dict>"))
                                                         .get()));
    // Starts from a value different from use, so a decode that did nothing would fail the check.
    // For None the start is Zoom.
    TWUsage back = use == TWUsage::None ? TWUsage::Zoom : TWUsage::None;
    coding::decode(node.get(), back);
    EXPECT_EQ(back, use);
  }
  // The value's contents are ignored, as long as it is a dictionary.
  plist::Node withContents(xml("<dict><key>Zoom</key><dict><key>x</key><true/></dict></dict>"));
  TWUsage use = TWUsage::None;
  coding::decode(withContents.get(), use);
  EXPECT_EQ(use, TWUsage::Zoom);

  struct Bad {
    const char* xml;
    const char* error;
  };
  // A wrong-case name such as "zoom" gets the key-count error, not an unknown-name error, so only
  // exact known names are counted.
  const std::vector<Bad> bad = {
      {"<dict/>", "Invalid number of keys found, expected one."},
      {"<dict><key>Zoom</key><dict/><key>None</key><dict/></dict>", "Invalid number of keys found, expected one."},
      {"<dict><key>zoom</key><dict/></dict>", "Invalid number of keys found, expected one."},
      {"<dict><key>Zoom</key><true/></dict>", "Zoom: expected dictionary"},
      {"<string>Zoom</string>", "expected dictionary"},
      {"<integer>4</integer>", "expected dictionary"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.xml);
    plist::Node node(xml(b.xml));
    TWUsage out = TWUsage::Button;
    try {
      coding::decode(node.get(), out);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
    // A failed decode leaves the target with the value it had before.
    EXPECT_EQ(out, TWUsage::Button);
  }
}

// ---- hostile stored values ----

TEST_F(DeviceOptions, HostileMouseValuesAreRepairedBeforeAnyReaderSeesThem) {
  // damage changes the encoded first mouse record before decoding. check then looks at the decoded
  // record, since these values decode without error and are repaired.
  struct Case {
    const char* what;
    std::function<void(plist_t mouse)> damage;
    std::function<void(const MouseOpt&)> check;
  };
  // The NaN and infinity values used to damage the encoded speeds and pointer lists.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"empty haptic lists are padded with the new record's elements",
       [](plist_t m) {
         plist_dict_set_item(m, "haptic", plist_new_array());
         plist_dict_set_item(m, "pattern", plist_new_array());
         plist_dict_set_item(m, "patternEn", plist_new_array());
       },
       [](const MouseOpt& m) {
         EXPECT_EQ(m.haptic, (std::vector<std::uint16_t>{0, 0, 0, 0}));
         EXPECT_EQ(m.pattern, (std::vector<std::uint8_t>{0, 0, 0, 0}));
         EXPECT_EQ(m.patternEn, (std::vector<bool>{false, false, false, false}));
       }},
      {"short haptic lists keep their elements",
       [](plist_t m) {
         plist_dict_set_item(m, "haptic", xml("<array><integer>60</integer></array>"));
         plist_dict_set_item(m, "patternEn", xml("<array><true/><true/></array>"));
       },
       [](const MouseOpt& m) {
         EXPECT_EQ(m.haptic, (std::vector<std::uint16_t>{60, 0, 0, 0}));
         EXPECT_EQ(m.patternEn, (std::vector<bool>{true, true, false, false}));
       }},
      {"longer haptic lists are kept",
       [](plist_t m) {
         plist_dict_set_item(m, "pattern", xml("<array><integer>1</integer><integer>2</integer><integer>3</integer>"
                                               "<integer>4</integer><integer>5</integer></array>"));
       },
       [](const MouseOpt& m) { EXPECT_EQ(m.pattern, (std::vector<std::uint8_t>{1, 2, 3, 4, 5})); }},
      {"thumb-wheel maps missing uses get the new record's values",
       [](plist_t m) {
         // Only Zoom is stored, as true; the other four uses are filled in from the first-seen
         // value, false.
         plist_dict_set_item(m, "twDirInv", xml("<array><dict><key>Zoom</key><dict/></dict><true/></array>"));
         plist_dict_set_item(m, "twSpeed", plist_new_array());
       },
       [](const MouseOpt& m) {
         EXPECT_EQ(m.twDirInv, (std::map<TWUsage, bool>{{TWUsage::None, false},
                                                        {TWUsage::Button, false},
                                                        {TWUsage::HScroll, false},
                                                        {TWUsage::VScroll, false},
                                                        {TWUsage::Zoom, true}}));
         EXPECT_EQ(m.twSpeed, MouseOpt::freshTwSpeed());
       }},
      {"non-finite thumb-wheel speeds become 1",
       [nan, inf](plist_t m) {
         plist_t list = plist_new_array();
         plist_array_append_item(list, xml("<dict><key>HScroll</key><dict/></dict>"));
         plist_array_append_item(list, plist_new_real(nan));
         plist_array_append_item(list, xml("<dict><key>Zoom</key><dict/></dict>"));
         plist_array_append_item(list, plist_new_real(-inf));
         plist_array_append_item(list, xml("<dict><key>VScroll</key><dict/></dict>"));
         plist_array_append_item(list, plist_new_real(0.25));
         plist_dict_set_item(m, "twSpeed", list);
       },
       [](const MouseOpt& m) {
         EXPECT_EQ(m.twSpeed.at(TWUsage::HScroll), 1.0);
         EXPECT_EQ(m.twSpeed.at(TWUsage::Zoom), 1.0);
         EXPECT_EQ(m.twSpeed.at(TWUsage::VScroll), 0.25);
         EXPECT_EQ(m.twSpeed.size(), 5u);
       }},
      {"a negative DPI index becomes 0",
       [](plist_t m) { plist_dict_set_item(m, "dpiIndex", xml("<integer>-5</integer>")); },
       [](const MouseOpt& m) { EXPECT_EQ(m.dpiIndex, 0); }},
      {"a negative report rate becomes 0",
       [](plist_t m) { plist_dict_set_item(m, "rpRate", xml("<integer>-1</integer>")); },
       [](const MouseOpt& m) { EXPECT_EQ(m.rpRate, 0); }},
      {"a huge report rate is held to one byte",
       [](plist_t m) {
         // The largest int64 decodes without error, and rpRate is then held at 255.
         plist_dict_set_item(m, "rpRate", coding::encode(std::numeric_limits<std::int64_t>::max()));
       },
       [](const MouseOpt& m) { EXPECT_EQ(m.rpRate, 255); }},
      {"features outside the enumeration are dropped",
       [](plist_t m) {
         // Here keys 3 and 19 stay, while -1, 20 and the largest int64 are dropped.
         plist_dict_set_item(m, "featureMap",
                             xml("<dict><key>-1</key><integer>1</integer><key>3</key><integer>4</integer>"
                                 "<key>19</key><integer>7</integer><key>20</key><integer>2</integer>"
                                 "<key>9223372036854775807</key><integer>9</integer></dict>"));
       },
       [](const MouseOpt& m) { EXPECT_EQ(m.featureMap, (FeatureMap{{3, 4}, {19, 7}})); }},
      {"pointer options with short or non-finite lists are repaired",
       [nan](plist_t m) {
         // An empty acc is replaced by the first-seen list. res, whose only element is NaN, is
         // replaced whole by {5.0, 25.0}, not padded.
         plist_t csr = plist_dict_get_item(m, "optCsr");
         plist_dict_set_item(csr, "acc", plist_new_array());
         plist_t res = plist_new_array();
         plist_array_append_item(res, plist_new_real(nan));
         plist_dict_set_item(csr, "res", res);
       },
       [](const MouseOpt& m) {
         EXPECT_EQ(m.optCsr.acc, (std::vector<double>{68.75, 0.0}));
         EXPECT_EQ(m.optCsr.res, (std::vector<double>{5.0, 25.0}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plist::Node copy = encodedMice();
    // Damage goes into a fresh copy of the encoded store, so the cases do not affect one another.
    c.damage(at(copy.get(), {"mice", "0"}));
    MiceOpt store;
    decodeTree(copy.get(), store);
    ASSERT_EQ(store.m.get().size(), 1u);
    c.check(store.m.get()[0]);
  }
}

TEST_F(DeviceOptions, HostileKeyboardFeatureMapKeepsOnlyKnownFeatures) {
  plist::Node copy = encodedLogiKeys();
  // Key 0 stays, while 20 and the smallest int64 are dropped, the same filter the mouse record
  // uses.
  plist_dict_set_item(at(copy.get(), {"logiKeybs", "0"}), "featureMap",
                      xml("<dict><key>0</key><integer>1</integer><key>20</key><integer>2</integer>"
                          "<key>-9223372036854775808</key><integer>3</integer></dict>"));
  LogiKeysOpt store;
  decodeTree(copy.get(), store);
  EXPECT_EQ(store.k.get().at(0).featureMap, (FeatureMap{{0, 1}}));
}

TEST_F(DeviceOptions, StoredSubstitutionListsOfUnequalLengthKeepOnlyCompleteItems) {
  // The three item lists are cut to the length of the shortest, and mapItemOccupied is rebuilt
  // from what is kept. The rebuilt list holds the source position, plus the destination position
  // only when bidirectional: {0, 2} for a bidirectional pair, {0} for a one-way one. An empty
  // bidir list therefore empties everything.
  struct Case {
    const char* what;
    const char* src;
    const char* dst;
    const char* bidir;
    const char* occupied;
    std::vector<std::uint64_t> wantSrc;
    std::vector<std::uint64_t> wantDst;
    std::vector<bool> wantBidir;
    std::vector<std::int64_t> wantOccupied;
  };
  // Page 7: E3 is position 0, E2 position 2, E0 position 4, 39 position 9.
  const std::vector<Case> cases = {
      {"destinations short", "<array><integer>30064771299</integer><integer>30064771129</integer></array>",
       "<array><integer>30064771298</integer></array>", "<array><true/><true/></array>", "<array/>",
       {0x7000000E3}, {0x7000000E2}, {true}, {0, 2}},
      {"switches short", "<array><integer>30064771299</integer><integer>30064771129</integer></array>",
       "<array><integer>30064771298</integer><integer>30064771296</integer></array>", "<array/>",
       "<array><integer>0</integer></array>", {}, {}, {}, {}},
      {"sources short", "<array><integer>30064771129</integer></array>",
       "<array><integer>30064771296</integer><integer>30064771298</integer></array>",
       "<array><true/><false/><true/></array>", "<array/>", {0x700000039}, {0x7000000E0}, {true}, {9, 4}},
      {"stored positions outside the table are recomputed", "<array><integer>30064771299</integer></array>",
       "<array><integer>30064771298</integer></array>", "<array><false/></array>",
       "<array><integer>999</integer><integer>-1</integer><integer>9223372036854775807</integer></array>",
       {0x7000000E3}, {0x7000000E2}, {false}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plist::Node copy = encodedKeySubs();
    plist_t sub = at(copy.get(), {"keyboards", "0"});
    plist_dict_set_item(sub, "subItemsSrc", xml(c.src));
    plist_dict_set_item(sub, "subItemsDst", xml(c.dst));
    plist_dict_set_item(sub, "subBidir", xml(c.bidir));
    plist_dict_set_item(sub, "mapItemOccupied", xml(c.occupied));
    KeySubOpt store;
    decodeTree(copy.get(), store);
    // Only the first substitution record is checked; the cases change only its four lists.
    const KeySub& s = store.keySub.get().at(0);
    EXPECT_EQ(s.subItemsSrc, c.wantSrc);
    EXPECT_EQ(s.subItemsDst, c.wantDst);
    EXPECT_EQ(s.subBidir, c.wantBidir);
    EXPECT_EQ(s.mapItemOccupied, c.wantOccupied);
  }
}

// ---- device names ----

TEST_F(DeviceOptions, DeviceNamesCompareAsCanonicalTextAndOrderByVendorThenProduct) {
  // a and b are two names; equal is the expected result of ==, and order the expected result of
  // <=>.
  struct Case {
    const char* what;
    DeviceName a;
    DeviceName b;
    bool equal;
    // The ordering is weak because names that are not equal can still be equivalent. Ordering
    // compares the canonical text of vendor followed by product, so {"c", "ab"} and {"bc", "a"}
    // both read "abc". Equality compares each field after canonical normalization, so those two
    // are not equal.
    std::weak_ordering order;
  };
  const std::vector<Case> cases = {
      {"same names", {"MX", "Logitech"}, {"MX", "Logitech"}, true, std::weak_ordering::equivalent},
      {"split differently", {"c", "ab"}, {"bc", "a"}, false, std::weak_ordering::equivalent},
      {"product and vendor swapped", {"a", "b"}, {"b", "a"}, false, std::weak_ordering::greater},
      {"vendor first", {"A", "Logitech"}, {"Z", "Apple"}, false, std::weak_ordering::greater},
      {"product decides within a vendor", {"MX Anywhere", "Logitech"}, {"MX Master", "Logitech"}, false,
       std::weak_ordering::less},
      {"prefix orders first", {"MX", "Logitech"}, {"MX 3", "Logitech"}, false, std::weak_ordering::less},
      {"accent on another letter", {"Souris\u0301", "Caf\u00e9"}, {"Souri\u0301s", "Cafe\u0301"}, false,
       std::weak_ordering::less},
      {"decomposed equals precomposed", {"Cle\u0301", "Caf\u00e9"}, {"Cl\u00e9", "Cafe\u0301"}, true,
       std::weak_ordering::equivalent},
      {"accent joining across the split", {"\u0301", "Cafe"}, {"", "Caf\u00e9"}, false,
       std::weak_ordering::equivalent},
      {"scalar order beyond ASCII", {"x", "\u00e9"}, {"x", "z"}, false, std::weak_ordering::greater},
      {"case matters", {"mx", "logitech"}, {"MX", "Logitech"}, false, std::weak_ordering::greater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a <=> c.b, c.order);
    EXPECT_EQ(c.a < c.b, c.order == std::weak_ordering::less);
    EXPECT_EQ(c.b < c.a, c.order == std::weak_ordering::greater);
    EXPECT_EQ(c.a <= c.b, c.order != std::weak_ordering::greater);
    if (c.equal) {
      // Only equal names need equal hashes; names that are merely equivalent may hash differently.
      EXPECT_EQ(std::hash<DeviceName>{}(c.a), std::hash<DeviceName>{}(c.b));
    }
  }
}

TEST_F(DeviceOptions, DeviceNamesWorkAsHashKeys) {
  // The split names are distinct keys because equality is per field. The decomposed spelling finds
  // the precomposed entry.
  std::unordered_set<DeviceName> names{{"Cl\u00e9", "Logitech"}, {"c", "ab"}, {"bc", "a"}};
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(names.count({"Cle\u0301", "Logitech"}));
  EXPECT_FALSE(names.count({"Cl\u00e9", "Logi"}));
}

// ---- finding and appending records ----

TEST_F(DeviceOptions, SavedRecordIsTheFirstWithAnEqualName) {
  MiceOpt store;
  MouseOpt first(DeviceName{"Cl\u00e9", "Logitech"});
  first.torque = 1;
  MouseOpt second(DeviceName{"Cle\u0301", "Logitech"});
  second.torque = 2;
  // Records 1 and 2 have equal names (precomposed and decomposed), and record 0 orders as
  // equivalent to the "abc" query below but is not equal to it.
  store.m.set({MouseOpt(DeviceName{"c", "Logitechab"}), first, second});
  int changes = 0;
  countChanges(store, changes);
  // Returns the first equal record, index 1, and finding an existing record publishes nothing.
  EXPECT_EQ(savedMouseIndex(store, {"Cle\u0301", "Logitech"}), 1u);
  EXPECT_EQ(changes, 0);
  // Lookup uses equality, so the equivalent record 0 is not returned.
  EXPECT_EQ(findMouseOpt(store.m.get(), {"abc", "Logitech"}), std::nullopt);

  // A device seen for the first time gets a new record at the end.
  EXPECT_EQ(savedMouseIndex(store, {"G502", "Logitech"}), 3u);
  EXPECT_EQ(changes, 1);
  const MouseOpt& added = store.m.get().at(3);
  EXPECT_EQ(added.name, (DeviceName{"G502", "Logitech"}));
  EXPECT_EQ(added.torque, 50);
  EXPECT_EQ(added.twUsage, TWUsage::HScroll);
  EXPECT_EQ(savedMouseIndex(store, {"G502", "Logitech"}), 3u);
  EXPECT_EQ(changes, 1);

  LogiKeysOpt keyboards;
  // The keyboard store follows the same rule: a name is appended once, and the second call finds
  // that record.
  EXPECT_EQ(savedLogiKeyIndex(keyboards, kCraft), 0u);
  EXPECT_EQ(savedLogiKeyIndex(keyboards, kCraft), 0u);
  ASSERT_EQ(keyboards.k.get().size(), 1u);
  EXPECT_EQ(keyboards.k.get()[0].rpRate, 8u);
}

TEST_F(DeviceOptions, KeyboardSubstitutionIsFoundByNameAndDescriptorSum) {
  KeySub a = populatedKeySub();
  KeySub b = a;
  b.reportDescSum = 7;
  std::vector<KeySub> list{a, b};
  // A match needs both the name and the descriptor sum; a name whose vendor differs finds nothing.
  EXPECT_EQ(findKeySub(list, a.name, 7), 1u);
  EXPECT_EQ(findKeySub(list, a.name, -42), 0u);
  EXPECT_EQ(findKeySub(list, a.name, 8), std::nullopt);
  EXPECT_EQ(findKeySub(list, {"Magic Keyboard", "Apple"}, 7), std::nullopt);
}

// ---- shared instances ----

TEST_F(DeviceOptions, SharedStoresAreBuiltOnceAndCanBeReplaced) {
  // Leave the globals as other tests expect them: fresh.
  struct Restore {
    // The destructor runs even when an assertion ends the test early, so later tests get fresh
    // shared stores.
    ~Restore() {
      setSharedKeySubOpt(std::make_shared<KeySubOpt>());
      setSharedLogiKeysOpt(std::make_shared<LogiKeysOpt>());
      setSharedMiceOpt(std::make_shared<MiceOpt>());
    }
  } restore;
  // After a reset to null, the getter builds an empty store. Repeated calls return that same
  // object, and the pointer getter shares it.
  setSharedMiceOpt(nullptr);
  MiceOpt& mice = sharedMiceOpt();
  EXPECT_TRUE(mice.m.get().empty());
  EXPECT_EQ(&sharedMiceOpt(), &mice);
  EXPECT_EQ(sharedMiceOptPointer().get(), &mice);

  auto loaded = std::make_shared<MiceOpt>();
  loaded->m.set({MouseOpt(kMx)});
  // A store passed in replaces the shared one, and the getter then returns that exact object.
  setSharedMiceOpt(loaded);
  EXPECT_EQ(&sharedMiceOpt(), loaded.get());
  EXPECT_EQ(sharedMiceOpt().m.get().at(0).name, kMx);

  setSharedKeySubOpt(nullptr);
  EXPECT_FALSE(sharedKeySubOpt().subGlobalEn.get());
  EXPECT_EQ(sharedKeySubOptPointer().get(), &sharedKeySubOpt());
  auto subs = std::make_shared<KeySubOpt>();
  setSharedKeySubOpt(subs);
  EXPECT_EQ(&sharedKeySubOpt(), subs.get());

  setSharedLogiKeysOpt(nullptr);
  EXPECT_TRUE(sharedLogiKeysOpt().k.get().empty());
  EXPECT_EQ(sharedLogiKeysOptPointer().get(), &sharedLogiKeysOpt());
  auto keys = std::make_shared<LogiKeysOpt>();
  setSharedLogiKeysOpt(keys);
  EXPECT_EQ(&sharedLogiKeysOpt(), keys.get());
}

}  // namespace
}  // namespace nv::settings
