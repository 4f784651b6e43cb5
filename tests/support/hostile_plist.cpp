/*
 * Writes binary property lists byte by byte. Small helpers each encode one object: a count marker,
 * ASCII text, data, or a container with its references. binaryPlist lays the given objects after
 * the header, then the offset table and trailer, and the public builders arrange objects so that
 * references point at shared or unusual objects. A container's reference width depends on the
 * total object count, so dictionaryOf counts objects before writing its root.
 */
#include "support/hostile_plist.h"

namespace nv::test {

namespace {
void putBE(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
  // Writes the low `bytes` bytes of v, most significant first: v 0x1234 with bytes 2 gives 0x12
  // 0x34, and bytes 0 writes nothing.
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A marker with its count, the count following as an integer object when it is 15 or more.
std::vector<std::uint8_t> marker(std::uint8_t kind, std::uint64_t count) {
  // A count of 14 fits in the marker's low four bits as one byte; a count of 15 becomes the kind
  // with 0xF plus an integer object of eight bytes, ten bytes in all.
  if (count < 15) return {static_cast<std::uint8_t>(kind | count)};
  std::vector<std::uint8_t> m{static_cast<std::uint8_t>(kind | 0xF), 0x13};
  putBE(m, count, 8);
  return m;
}

std::vector<std::uint8_t> ascii(const std::string& s) {
  auto o = marker(0x50, s.size());
  o.insert(o.end(), s.begin(), s.end());
  return o;
}

std::vector<std::uint8_t> data(const std::string& s) {
  auto o = marker(0x40, s.size());
  o.insert(o.end(), s.begin(), s.end());
  return o;
}

// Reference width by object count: 255 objects take one byte, 256 take two, 65,536 take four.
unsigned refSizeFor(std::size_t objects) { return objects < 0x100 ? 1 : objects < 0x10000 ? 2 : 4; }

// A container whose references are filled in once the object count (and so the ref size) is known.
struct Container {
  std::uint8_t kind;
  std::uint64_t count;
  std::vector<std::uint64_t> refs;
};

std::vector<std::uint8_t> withRefs(const Container& c, unsigned refSize) {
  auto o = marker(c.kind, c.count);
  for (auto r : c.refs) putBE(o, r, refSize);
  return o;
}

std::vector<std::uint8_t> dictionaryOf(const std::vector<std::vector<std::uint8_t>>& keys,
                                       const std::vector<std::vector<std::uint8_t>>& values) {
  std::size_t n = keys.size();
  // The root sits at index 0, keys at 1..n and values at n+1..2n: with two entries the root refers
  // to 1, 2, 3, 4 out of five objects.
  std::size_t total = 1 + 2 * n;
  Container root{0xD0, n, {}};
  for (std::size_t i = 0; i < n; ++i) root.refs.push_back(1 + i);
  for (std::size_t i = 0; i < n; ++i) root.refs.push_back(1 + n + i);
  std::vector<std::vector<std::uint8_t>> objects{withRefs(root, refSizeFor(total))};
  objects.insert(objects.end(), keys.begin(), keys.end());
  objects.insert(objects.end(), values.begin(), values.end());
  return binaryPlist(objects);
}

std::vector<std::uint8_t> nulKey(bool utf16) {
  if (!utf16) return ascii(std::string("A\0B", 3));
  // Three big-endian UTF-16 units, A, NUL, B, under a marker whose low bits hold the count 3.
  return {0x63, 0x00, 'A', 0x00, 0x00, 0x00, 'B'};
}
}  // namespace

std::vector<std::uint8_t> binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects, std::uint64_t top) {
  std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), o.begin(), o.end());
  }
  std::uint64_t table = out.size();
  // The offset table starts where the last object ends, and its entry width follows from that
  // position: a table at byte 300 takes two-byte offsets.
  unsigned offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : table < 0x100000000ull ? 4 : 8;
  for (auto o : offsets) putBE(out, o, offsetSize);
  // Trailer: six zero bytes, the offset width, the reference width, then the object count, the top
  // object's index and the table position, in eight bytes each.
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<std::uint8_t>(offsetSize));
  out.push_back(static_cast<std::uint8_t>(refSizeFor(objects.size())));
  putBE(out, objects.size(), 8);
  putBE(out, top, 8);
  putBE(out, table, 8);
  return out;
}

namespace {
// The chain's objects, starting at index first: arrays first .. first+levels-1, then the boolean.
void appendChain(std::vector<std::vector<std::uint8_t>>& objects, int levels) {
  std::uint64_t first = objects.size();
  for (int i = 0; i < levels; ++i) {
    // Each array refers twice to the object after it: with levels 3 from an empty list, the arrays
    // at 0, 1 and 2 refer to 1, 2 and 3, and the boolean sits at 3. References are one byte, so
    // first + levels must stay below 256.
    std::uint8_t next = static_cast<std::uint8_t>(first + i + 1);
    objects.push_back({0xA2, next, next});
  }
  objects.push_back({0x09});
}
}  // namespace

std::vector<std::uint8_t> sharedReferencePlist(int levels) {
  std::vector<std::vector<std::uint8_t>> objects;
  appendChain(objects, levels);
  return binaryPlist(objects);
}

std::vector<std::uint8_t> sharedReferenceDictionary(const std::string& key, int levels) {
  // The dictionary at 0 refers to its key at 1 and its value at 2, which is where the chain's
  // first array lands.
  std::vector<std::vector<std::uint8_t>> objects{{0xD1, 1, 2}, ascii(key)};
  appendChain(objects, levels);
  return binaryPlist(objects);
}

std::vector<std::uint8_t> nulKeyDictionary(const std::vector<std::pair<std::string, std::string>>& entries,
                                           bool utf16) {
  std::vector<std::vector<std::uint8_t>> keys, values;
  for (const auto& [k, v] : entries) {
    keys.push_back(ascii(k));
    values.push_back(ascii(v));
  }
  keys.push_back(nulKey(utf16));
  values.push_back(ascii("x"));
  return dictionaryOf(keys, values);
}

std::vector<std::uint8_t> nulKeyDataDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::vector<std::uint8_t>> keys, values;
  for (const auto& [k, v] : entries) {
    keys.push_back(ascii(k));
    values.push_back(data(v));
  }
  keys.push_back(nulKey(true));
  values.push_back(data("x"));
  return dictionaryOf(keys, values);
}

std::vector<std::uint8_t> wideDictionary(std::uint32_t n) {
  // Written straight into one buffer: a million small objects are slow to build one by one.
  std::size_t total = 2 + static_cast<std::size_t>(n);
  unsigned refSize = refSizeFor(total);
  std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  offsets.reserve(total);
  offsets.push_back(out.size());
  auto m = marker(0xD0, n);
  out.insert(out.end(), m.begin(), m.end());
  for (std::uint32_t i = 0; i < n; ++i) putBE(out, 2 + i, refSize);
  for (std::uint32_t i = 0; i < n; ++i) putBE(out, 1, refSize);
  offsets.push_back(out.size());
  out.push_back(0x09);
  for (std::uint32_t i = 0; i < n; ++i) {
    offsets.push_back(out.size());
    auto key = ascii("k" + std::to_string(i));
    out.insert(out.end(), key.begin(), key.end());
  }
  std::uint64_t table = out.size();
  unsigned offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : table < 0x100000000ull ? 4 : 8;
  for (auto o : offsets) putBE(out, o, offsetSize);
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<std::uint8_t>(offsetSize));
  out.push_back(static_cast<std::uint8_t>(refSize));
  putBE(out, total, 8);
  putBE(out, 0, 8);
  putBE(out, table, 8);
  return out;
}

}  // namespace nv::test
