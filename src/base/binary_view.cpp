/*
 * Reads a binary property list in place, without building a tree. The constructor checks the
 * header and the 32-byte trailer. object() turns an index into a kind and a count, and child()
 * follows an array's or dictionary's references. The scalar and text readers then decode one
 * object each. Any structure it cannot read as expected throws NotFast, and the fast decoder then
 * falls back on the tree. object() bounds the counts it accepts, so the references and text read
 * later stay below the offset table.
 */
#include "base/binary_view.h"

#include <cstring>

namespace nv::plist {

BinaryView::BinaryView(std::span<const std::uint8_t> bytes) : b_(bytes) {
  // The buffer must hold at least the 8-byte header and the 32-byte trailer.
  if (b_.size() < 8 + 32 || std::memcmp(b_.data(), "bplist00", 8) != 0) throw NotFast{};
  // t is where the trailer starts. Its bytes 6 and 7 give the offset and reference widths,
  // followed by three 8-byte big-endian numbers: object count, top index and offset table
  // position.
  const std::uint64_t t = b_.size() - 32;
  offsetSize_ = b_[t + 6];
  refSize_ = b_[t + 7];
  numObjects_ = readBE(t + 8, 8);
  top_ = readBE(t + 16, 8);
  tableOffset_ = readBE(t + 24, 8);
  // The table must lie between the header and the trailer and hold numObjects entries. Dividing
  // avoids an overflowing product. For example, with t = 68, a table at 60 and 2-byte offsets, at
  // most 4 objects fit.
  if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top_ >= numObjects_ || tableOffset_ < 8 ||
      tableOffset_ > t || numObjects_ > (t - tableOffset_) / offsetSize_)
    throw NotFast{};
}

// Assembles n bytes most significant first, so bytes 01 02 give 0x0102. It checks no bounds
// itself.
std::uint64_t BinaryView::readBE(std::uint64_t at, unsigned n) const {
  std::uint64_t v = 0;
  const std::uint8_t* p = b_.data() + at;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

BinaryView::Object BinaryView::object(std::uint64_t index) const {
  if (index >= numObjects_) throw NotFast{};
  Object o;
  o.index = index;
  o.off = readBE(tableOffset_ + index * offsetSize_, offsetSize_);
  // An object must start after the header and before the offset table.
  if (o.off < 8 || o.off >= tableOffset_) throw NotFast{};
  const std::uint8_t marker = b_[o.off];
  o.kind = marker >> 4;
  o.low = marker & 0xF;
  o.pos = o.off + 1;
  if (o.kind == Data || o.kind == Ascii || o.kind == Utf16 || o.kind == Array || o.kind == Dict) {
    o.count = o.low;
    // A low nibble of 0xF means the count follows as an integer marker 0x1n holding 2^n bytes; for
    // example, 0x11 gives a 2-byte count.
    if (o.low == 0xF) {
      if (o.pos >= tableOffset_) throw NotFast{};
      const std::uint8_t im = b_[o.pos];
      const unsigned n = 1u << (im & 0xF);
      if ((im >> 4) != 0x1 || n > 8 || o.pos + 1 + n > tableOffset_) throw NotFast{};
      o.count = readBE(o.pos + 1, n);
      o.pos += 1 + n;
    }
    // Each element needs unit bytes: 1 for ASCII and data, 2 for UTF-16, one reference for arrays
    // and two for dictionaries. Dividing the remaining room avoids overflow.
    const std::uint64_t room = tableOffset_ - o.pos;
    std::uint64_t unit = o.kind == Ascii || o.kind == Data ? 1 : o.kind == Utf16 ? 2 : o.kind == Array ? refSize_ : 2ull * refSize_;
    if (o.count > room / unit) throw NotFast{};
  }
  return o;
}

BinaryView::Object BinaryView::child(const Object& c, std::uint64_t i) const {
  if (c.kind != Array && c.kind != Dict) throw NotFast{};
  // A dictionary stores count key references, then count value references, so the value of key i
  // is at count + i.
  const std::uint64_t refs = c.kind == Dict ? c.count * 2 : c.count;
  if (i >= refs) throw NotFast{};
  return object(readBE(c.pos + i * refSize_, refSize_));
}

bool BinaryView::boolean(const Object& o) const {
  if (o.kind != Simple || (o.low != 0x8 && o.low != 0x9)) throw NotFast{};
  return o.low == 0x9;
}

std::uint64_t BinaryView::integer(const Object& o, bool& negative) const {
  if (o.kind != Integer) throw NotFast{};
  // The width is 2^low bytes; for example, low 3 gives 8 bytes.
  const unsigned n = 1u << o.low;
  if (n > 16 || o.pos + n > tableOffset_) throw NotFast{};
  negative = false;
  // A 16-byte integer is accepted only when its upper 8 bytes are zero.
  if (n == 16) {
    // Unsigned values from 2^63 up; wider ones do not fit.
    if (readBE(o.pos, 8) != 0) throw NotFast{};
    return readBE(o.pos + 8, 8);
  }
  std::uint64_t v = readBE(o.pos, n);
  // 8-byte integers are signed. When the top bit is set, the raw bits are returned with negative
  // set; smaller widths are unsigned.
  if (n == 8) negative = v > 0x7FFFFFFFFFFFFFFFull;
  return v;
}

double BinaryView::real(const Object& o) const {
  // Low 2 is a 4-byte float and low 3 an 8-byte double.
  if (o.kind != Real || (o.low != 2 && o.low != 3)) throw NotFast{};
  const unsigned n = 1u << o.low;
  if (o.pos + n > tableOffset_) throw NotFast{};
  std::uint64_t bits = readBE(o.pos, n);
  if (n == 4) {
    auto b32 = static_cast<std::uint32_t>(bits);
    float f = 0;
    std::memcpy(&f, &b32, 4);
    return static_cast<double>(f);
  }
  double d = 0;
  std::memcpy(&d, &bits, 8);
  return d;
}

void BinaryView::text(const Object& o, std::string& out) const {
  const std::uint8_t* p = b_.data() + o.pos;
  if (o.kind == Ascii) {
    for (std::uint64_t i = 0; i < o.count; ++i)
      if (p[i] == 0 || p[i] > 0x7F) throw NotFast{};
    out.assign(reinterpret_cast<const char*>(p), o.count);
    return;
  }
  if (o.kind != Utf16) throw NotFast{};
  out.clear();
  out.reserve(o.count * 3);
  for (std::uint64_t i = 0; i < o.count; ++i) {
    std::uint32_t u = static_cast<std::uint32_t>(p[2 * i]) << 8 | p[2 * i + 1];
    // A NUL or a low surrogate standing alone is rejected.
    if (u == 0 || (u >= 0xDC00 && u <= 0xDFFF)) throw NotFast{};
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= o.count) throw NotFast{};
      std::uint32_t lo = static_cast<std::uint32_t>(p[2 * i + 2]) << 8 | p[2 * i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) throw NotFast{};
      // For example, D83D DE00 gives 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    }
    // Encodes the code point as UTF-8 by range; for example, 0xE9 becomes C3 A9.
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
}

bool BinaryView::textEquals(const Object& o, std::string_view key) const {
  if (o.kind == Ascii) return o.count == key.size() && std::memcmp(b_.data() + o.pos, key.data(), key.size()) == 0;
  if (o.kind != Utf16) throw NotFast{};
  // A UTF-16 key matches only when each unit has a zero high byte and a low byte equal to the
  // key's byte.
  if (o.count != key.size()) return false;
  const std::uint8_t* p = b_.data() + o.pos;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (p[2 * i] != 0 || p[2 * i + 1] != static_cast<std::uint8_t>(key[i])) return false;
  return true;
}

}  // namespace nv::plist
