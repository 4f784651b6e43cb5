#include "base/plist_tree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace nv::plist {

namespace {

std::uint64_t readBE(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Binary property list: walk the object graph from the top object with an explicit stack. Each
// object's depth and expanded size (libplist copies an object at every reference to it) are
// memoised, so a shared object is measured once yet counted at every use; a cycle is malformed.
bool scanBinary(std::span<const std::uint8_t> b, const ScanLimits& limits, ScanResult& out, std::string* error) {
  if (b.size() < 8 + 32) return refuse(error, "property list truncated");
  const std::uint8_t* t = b.data() + b.size() - 32;
  unsigned offsetSize = t[6], refSize = t[7];
  std::uint64_t numObjects = readBE(t + 8, 8), topObject = readBE(t + 16, 8), tableOffset = readBE(t + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return refuse(error, "property list malformed");
  if (numObjects == 0 || topObject >= numObjects) return refuse(error, "property list malformed");
  std::uint64_t trailerStart = b.size() - 32;
  if (tableOffset < 8 || tableOffset > trailerStart || numObjects > (trailerStart - tableOffset) / offsetSize)
    return refuse(error, "property list malformed");
  // Writers list each object once, so a longer table already holds too many (and would cost
  // memory to walk).
  if (numObjects > limits.maxObjects) return refuse(error, "property list expands to too many objects");

  auto offsetOf = [&](std::uint64_t obj) -> std::uint64_t {
    return readBE(b.data() + tableOffset + obj * offsetSize, offsetSize);
  };
  // The length of a string, data or container object and where its content starts; false when
  // the length does not fit before the offset table.
  auto lengthOf = [&](std::uint64_t off, std::uint64_t& count, std::uint64_t& pos) -> bool {
    count = b[off] & 0xF;
    pos = off + 1;
    if (count != 0xF) return true;
    if (pos >= tableOffset) return false;
    std::uint8_t im = b[pos];
    if ((im >> 4) != 0x1) return false;
    unsigned n = 1u << (im & 0xF);
    if (n > 8 || pos + 1 + n > tableOffset) return false;
    count = readBE(b.data() + pos + 1, n);
    pos += 1 + n;
    return true;
  };
  // Checks a scalar as libplist reads it, refusing what it refuses; a dictionary key must be text
  // without NUL (libplist aborts on one).
  auto scalarOk = [&](std::uint64_t obj, bool isKey, const char*& why) -> bool {
    std::uint64_t off = offsetOf(obj);
    why = "property list malformed";
    if (off < 8 || off >= tableOffset) return false;
    std::uint8_t marker = b[off];
    unsigned kind = marker >> 4, low = marker & 0xF;
    if (isKey && kind != 0x5 && kind != 0x6) {
      why = "dictionary key is not text";
      return false;
    }
    // The bytes of a fixed-width value fit before the offset table.
    auto fits = [&](unsigned n) { return off + 1 + n <= tableOffset; };
    switch (kind) {
      case 0x0: return low == 0x8 || low == 0x9;  // false, true; libplist reads no other
      case 0x1: {
        if (low > 4 || !fits(1u << low)) return false;
        // Sixteen bytes hold unsigned values from 2^63 up; anything wider does not fit 64 bits.
        if (low == 4 && readBE(b.data() + off + 1, 8) != 0) {
          why = "integer out of range";
          return false;
        }
        return true;
      }
      case 0x2: return (low == 2 || low == 3) && fits(1u << low);
      case 0x3: return low == 3 && fits(8);  // a date
      case 0x4:
      case 0x5:
      case 0x6: break;
      default: return false;  // kinds libplist does not read, and identifiers (we write none)
    }
    std::uint64_t count = 0, pos = 0;
    if (!lengthOf(off, count, pos)) return false;
    std::uint64_t unit = kind == 0x6 ? 2 : 1;
    if (count > (tableOffset - pos) / unit) return false;
    if (kind == 0x6 && count == 0) out.emptyUtf16.push_back(off);
    if (!isKey) return true;
    for (std::uint64_t i = 0; i < count; ++i) {
      bool zero = unit == 1 ? b[pos + i] == 0 : (b[pos + 2 * i] == 0 && b[pos + 2 * i + 1] == 0);
      if (zero) {
        why = "dictionary key holds NUL";
        return false;
      }
    }
    return true;
  };

  enum : std::uint8_t { kUnseen, kOnStack, kDone };
  std::vector<std::uint8_t> state(numObjects, kUnseen);
  std::vector<int> depth(numObjects, 0);
  std::vector<std::uint64_t> size(numObjects, 0);
  std::vector<std::uint8_t> keyChecked(numObjects, 0);
  const std::uint64_t cap = limits.maxObjects + 1;  // sizes saturate here
  auto add = [cap](std::uint64_t a, std::uint64_t c) { return std::min(cap, a + std::min(cap, c)); };
  struct Frame {
    std::uint64_t obj;
    std::uint64_t refs = 0, keys = 0, pos = 0, next = 0;
    int best = 0;
    std::uint64_t total = 1;
  };
  std::vector<Frame> stack;
  const char* why = "property list malformed";
  // Pushes a container, or measures a scalar at once; false when malformed.
  auto visit = [&](std::uint64_t obj) -> bool {
    std::uint64_t off = offsetOf(obj);
    if (off < 8 || off >= tableOffset) return false;
    unsigned kind = b[off] >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) {
      if (!scalarOk(obj, false, why)) return false;
      size[obj] = 1;
      state[obj] = kDone;
      return true;
    }
    std::uint64_t count = 0, pos = 0;
    if (!lengthOf(off, count, pos)) return false;
    std::uint64_t refs = kind == 0xD ? count * 2 : count;
    if (count > tableOffset || refs > (tableOffset - pos) / refSize) return false;
    if (kind == 0xD && count > limits.maxDictionaryEntries) {
      why = "dictionary holds too many keys";
      return false;
    }
    if (static_cast<int>(stack.size()) >= limits.maxDepth) {
      why = "property list nested too deeply";
      return false;
    }
    stack.push_back({obj, refs, kind == 0xD ? count : 0, pos, 0, 0, 1});
    state[obj] = kOnStack;
    return true;
  };
  if (!visit(topObject)) return refuse(error, why);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.refs) {
      std::uint64_t i = f.next++;
      std::uint64_t k = readBE(b.data() + f.pos + i * refSize, refSize);
      if (k >= numObjects) return refuse(error, "property list malformed");
      if (i < f.keys) {
        // Keys repeat in every record (writers store each text once): each is checked once.
        if (!keyChecked[k] && !scalarOk(k, true, why)) return refuse(error, why);
        keyChecked[k] = 1;
        f.total = add(f.total, 1);
        continue;
      }
      if (state[k] == kOnStack) return refuse(error, "property list refers to itself");
      if (state[k] == kUnseen && !visit(k)) return refuse(error, why);
      if (state[k] == kDone) {
        f.best = std::max(f.best, depth[k]);
        f.total = add(f.total, size[k]);
        if (f.total >= cap) return refuse(error, "property list expands to too many objects");
      }
      continue;
    }
    depth[f.obj] = f.best + 1;
    size[f.obj] = f.total;
    state[f.obj] = kDone;
    std::uint64_t obj = f.obj;
    stack.pop_back();
    if (!stack.empty()) {
      Frame& parent = stack.back();
      parent.best = std::max(parent.best, depth[obj]);
      parent.total = add(parent.total, size[obj]);
      if (parent.total >= cap) return refuse(error, "property list expands to too many objects");
    }
  }
  if (depth[topObject] > limits.maxDepth) return refuse(error, "property list nested too deeply");
  if (size[topObject] > limits.maxObjects) return refuse(error, "property list expands to too many objects");
  out.depth = depth[topObject];
  out.objects = size[topObject];
  return true;
}

// The value elements of the XML format; each becomes one object.
bool isValueElement(std::string_view name) {
  static constexpr std::string_view kNames[] = {"array", "dict",  "key",  "string", "integer",
                                                "real",  "true",  "false", "date",  "data"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// An integer text as libplist reads it (optional sign, then any base strtoull takes) must fit
// 64 bits; beyond that libplist saturates or wraps it without a word.
bool integerTextFits(std::string_view text) {
  std::string s(text);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str() + i, nullptr, 0);
  if (errno == ERANGE) return false;
  return !negative || v <= (1ull << 63);
}

// XML: count value elements and the nesting of open and close container tags, skipping
// comments, CDATA sections, processing instructions and the document type declaration, whose
// text may hold anything that looks like a tag.
bool scanXml(std::span<const std::uint8_t> b, const ScanLimits& limits, ScanResult& out, std::string* error) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  // XML has no NUL character; libplist would cut a key short at one.
  if (s.find('\0') != std::string_view::npos) return refuse(error, "property list holds NUL");
  int depth = 0, maxDepth = 0;
  std::uint64_t objects = 0;
  std::vector<std::uint64_t> keys;  // per open container: the keys seen so far
  auto skipPast = [&](std::size_t from, std::string_view end, std::size_t& i) -> bool {
    auto e = s.find(end, from);
    if (e == std::string_view::npos) return false;
    i = e + end.size();
    return true;
  };
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    auto rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      if (!skipPast(i + 4, "-->", i)) return refuse(error, "property list malformed");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!skipPast(i + 9, "]]>", i)) return refuse(error, "property list malformed");
      continue;
    }
    if (rest.starts_with("<?")) {
      if (!skipPast(i + 2, "?>", i)) return refuse(error, "property list malformed");
      continue;
    }
    if (rest.starts_with("<!")) {
      auto stop = s.find_first_of("[>", i);
      if (stop == std::string_view::npos) return refuse(error, "property list malformed");
      if (s[stop] == '[' && !skipPast(stop, "]", stop)) return refuse(error, "property list malformed");
      if (!skipPast(stop, ">", i)) return refuse(error, "property list malformed");
      continue;
    }
    bool close = rest.size() > 1 && rest[1] == '/';
    std::size_t nameStart = i + (close ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < s.size() && std::isalnum(static_cast<unsigned char>(s[nameEnd]))) ++nameEnd;
    auto name = s.substr(nameStart, nameEnd - nameStart);
    auto gt = s.find('>', nameEnd);
    if (gt == std::string_view::npos) return refuse(error, "property list malformed");
    bool selfClosing = s[gt - 1] == '/';
    i = gt + 1;
    bool container = name == "array" || name == "dict";
    if (close) {
      if (container && --depth < 0) return refuse(error, "property list malformed");
      if (container) keys.pop_back();
      continue;
    }
    if (!isValueElement(name)) continue;
    if (++objects > std::min(limits.maxObjects, limits.maxXmlObjects))
      return refuse(error, "property list expands to too many objects");
    if (name == "key" && !keys.empty() && ++keys.back() > limits.maxDictionaryEntries)
      return refuse(error, "dictionary holds too many keys");
    if (container && !selfClosing) {
      maxDepth = std::max(maxDepth, ++depth);
      if (maxDepth > limits.maxDepth) return refuse(error, "property list nested too deeply");
      keys.push_back(0);
    }
    if (name == "integer" && !selfClosing) {
      auto end = s.find('<', i);
      if (end == std::string_view::npos) return refuse(error, "property list malformed");
      if (!integerTextFits(s.substr(i, end - i))) return refuse(error, "integer out of range");
    }
  }
  out.depth = maxDepth;
  out.objects = objects;
  return true;
}

}  // namespace

std::optional<ScanResult> scan(std::span<const std::uint8_t> bytes, const ScanLimits& limits, std::string* error) {
  ScanResult r;
  bool binary = bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0;
  if (!(binary ? scanBinary(bytes, limits, r, error) : scanXml(bytes, limits, r, error))) return std::nullopt;
  // A key is checked at each of its uses.
  std::sort(r.emptyUtf16.begin(), r.emptyUtf16.end());
  r.emptyUtf16.erase(std::unique(r.emptyUtf16.begin(), r.emptyUtf16.end()), r.emptyUtf16.end());
  return r;
}

int scanDepth(std::span<const std::uint8_t> bytes, int limit) {
  ScanLimits limits;
  limits.maxDepth = limit;
  auto r = scan(bytes, limits);
  return r ? r->depth : -1;
}

namespace {
// The bounds parse applies before libplist reads; nullopt (with why) when refused.
std::optional<ScanResult> bound(std::span<const std::uint8_t> bytes, std::string& why) {
  if (bytes.empty()) {
    why = "empty property list";
    return std::nullopt;
  }
  if (bytes.size() > kMaxBytes) {
    why = "property list too large";
    return std::nullopt;
  }
  return scan(bytes, ScanLimits{}, &why);
}
}  // namespace

std::optional<std::string> whyRefused(std::span<const std::uint8_t> bytes) {
  std::string why;
  if (bound(bytes, why)) return std::nullopt;
  return why;
}

ParseResult parse(std::span<const std::uint8_t> bytes) {
  ParseResult r;
  auto scanned = bound(bytes, r.error);
  if (!scanned) return r;
  plist_t root = nullptr;
  auto* data = reinterpret_cast<const char*>(bytes.data());
  auto len = static_cast<std::uint32_t>(bytes.size());
  if (plist_is_binary(data, len)) {
    if (scanned->emptyUtf16.empty()) {
      plist_from_bin(data, len, &root);
    } else {
      // libplist refuses the whole list for an empty UTF-16 text; as the empty text in the one-byte
      // form (the same length) it reads what the text holds.
      std::vector<char> patched(data, data + len);
      for (auto off : scanned->emptyUtf16) patched[off] = static_cast<char>((patched[off] & 0x0F) | 0x50);
      plist_from_bin(patched.data(), len, &root);
    }
  } else {
    plist_from_xml(data, len, &root);
  }
  if (!root) {
    r.error = "not a property list";
    return r;
  }
  r.root.reset(root);
  return r;
}

ParseResult parse(const std::string& bytes) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool integerIsNegative(plist_t node) {
  if (plist_get_node_type(node) != PLIST_UINT) return false;
  std::uint64_t u = 0;
  plist_get_uint_val(node, &u);
  if (u <= static_cast<std::uint64_t>(INT64_MAX)) return false;
  // libplist keeps whether a value from 2^63 up was read as unsigned (a 16-byte binary integer,
  // a large decimal) in a field of its own that only its XML writer shows.
  char* xml = nullptr;
  std::uint32_t len = 0;
  plist_to_xml(node, &xml, &len);
  bool negative = xml && std::string_view(xml, len).find("<integer>-") != std::string_view::npos;
  plist_to_xml_free(xml);
  return negative;
}

plist_t newUnsignedInteger(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(INT64_MAX)) return plist_new_uint(value);
  // libplist marks a value as unsigned only when it reads one; a large decimal does it.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>" +
                          std::to_string(value) + "</integer></plist>";
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
  if (node && plist_get_node_type(node) == PLIST_UINT && !integerIsNegative(node)) return node;
  if (node) plist_free(node);
  return plist_new_uint(value);
}

void findEntries(plist_t dict, const char* const* keys, plist_t* values, std::size_t count) {
  plist_dict_iter raw = nullptr;
  plist_dict_new_iter(dict, &raw);
  std::unique_ptr<void, decltype(&std::free)> it(raw, &std::free);
  std::size_t next = 0;
  for (;;) {
    plist_t value = nullptr;
    // Without a key to copy out: the key node is compared where it is.
    plist_dict_next_item(dict, it.get(), nullptr, &value);
    if (!value) return;
    plist_t key = plist_dict_item_get_key(value);
    std::size_t at = count;
    if (next < count && plist_key_val_compare(key, keys[next]) == 0) {
      at = next;
    } else {
      for (std::size_t k = 0; k < count; ++k)
        if (plist_key_val_compare(key, keys[k]) == 0) {
          at = k;
          break;
        }
    }
    if (at == count) continue;
    if (!values[at]) values[at] = value;
    next = at + 1;
  }
}

namespace {

void putBE(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putInt(std::vector<std::uint8_t>& out, std::uint64_t v) {
  if (v < 0x100) {
    out.push_back(0x10);
    putBE(out, v, 1);
  } else if (v < 0x10000) {
    out.push_back(0x11);
    putBE(out, v, 2);
  } else if (v < 0x100000000ull) {
    out.push_back(0x12);
    putBE(out, v, 4);
  } else {
    out.push_back(0x13);  // 8 bytes, which readers take as signed
    putBE(out, v, 8);
  }
}
void putMarker(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint64_t count) {
  if (count < 15) {
    out.push_back(static_cast<std::uint8_t>(kind | count));
  } else {
    out.push_back(static_cast<std::uint8_t>(kind | 0xF));
    putInt(out, count);
  }
}

// UTF-16 code units of UTF-8 text; malformed sequences become U+FFFD.
std::vector<std::uint16_t> utf16(std::string_view s) {
  std::vector<std::uint16_t> u;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
      len = 2;
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      u.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      u.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return u;
}

}  // namespace

std::uint32_t BinaryBuilder::textObject(std::string_view text) {
  auto it = texts_.find(text);
  if (it != texts_.end()) return it->second;
  auto index = static_cast<std::uint32_t>(objects_.size());
  objects_.push_back({Kind::Text, static_cast<std::uint32_t>(payloads_.size()), 0});
  payloads_.emplace_back(text);
  texts_.emplace(std::string(text), index);
  return index;
}

// A child's index goes to the open container before the child's own objects are added, so that
// the table holds each container before what it refers to.
void BinaryBuilder::addRef(std::uint32_t index) {
  if (depth_ == 0) return;
  auto& c = open_[depth_ - 1];
  (c.isDict ? c.values : c.keys).push_back(index);
}

void BinaryBuilder::addScalar(Kind kind, std::uint64_t bits) {
  addRef(static_cast<std::uint32_t>(objects_.size()));
  objects_.push_back({kind, 0, bits});
}

void BinaryBuilder::reserve(std::size_t objects, std::size_t refs) {
  // A hint from an earlier value, bounded by what a reading lets through.
  objects_.reserve(std::min<std::size_t>(objects, kMaxObjects));
  refs_.reserve(std::min<std::size_t>(refs, kMaxObjects));
}

void BinaryBuilder::boolean(bool v) { addScalar(Kind::Boolean, v ? 1 : 0); }
void BinaryBuilder::integer(std::uint64_t bits, bool largeUnsigned) {
  addScalar(largeUnsigned && bits > static_cast<std::uint64_t>(INT64_MAX) ? Kind::LargeUnsigned : Kind::Integer, bits);
}
void BinaryBuilder::real(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  addScalar(Kind::Real, bits);
}
void BinaryBuilder::data(std::string_view bytes) {
  addRef(static_cast<std::uint32_t>(objects_.size()));
  objects_.push_back({Kind::Data, static_cast<std::uint32_t>(payloads_.size()), 0});
  payloads_.emplace_back(bytes);
}
void BinaryBuilder::text(std::string_view v) { addRef(textObject(v)); }

void BinaryBuilder::beginContainer(bool isDict) {
  auto self = static_cast<std::uint32_t>(objects_.size());
  addRef(self);
  objects_.push_back({isDict ? Kind::Dict : Kind::Array, 0, 0});
  // The open containers' lists are kept for reuse, so that most containers allocate nothing.
  if (depth_ == open_.size()) open_.emplace_back();
  auto& c = open_[depth_++];
  c.self = self;
  c.isDict = isDict;
  c.keys.clear();
  c.values.clear();
}
void BinaryBuilder::beginArray() { beginContainer(false); }
void BinaryBuilder::beginDict() { beginContainer(true); }
void BinaryBuilder::key(std::string_view k) {
  auto index = textObject(k);
  open_[depth_ - 1].keys.push_back(index);
}
void BinaryBuilder::end() {
  auto& c = open_[--depth_];
  auto& o = objects_[c.self];
  o.extra = static_cast<std::uint32_t>(c.keys.size() + c.values.size());
  o.bits = refs_.size();
  refs_.insert(refs_.end(), c.keys.begin(), c.keys.end());
  refs_.insert(refs_.end(), c.values.begin(), c.values.end());
}

bool BinaryBuilder::tree(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      boolean(b != 0);
      return true;
    }
    case PLIST_UINT: {
      std::uint64_t v = 0;
      plist_get_uint_val(node, &v);
      integer(v, v > static_cast<std::uint64_t>(INT64_MAX) && !integerIsNegative(node));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      real(d);
      return true;
    }
    case PLIST_DATA: {
      std::uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      data(std::string_view(p, len));
      return true;
    }
    case PLIST_STRING: {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      text(std::string_view(p, len));
      return true;
    }
    case PLIST_ARRAY: {
      beginArray();
      bool ok = forEachElement(node, [&](plist_t item) { return tree(item); });
      if (ok) end();
      return ok;
    }
    case PLIST_DICT: {
      beginDict();
      bool ok = forEachEntry(node, [&](const std::string& k, plist_t value) {
        key(k);
        return tree(value);
      });
      if (ok) end();
      return ok;
    }
    default: failed_ = true; return false;
  }
}

std::vector<std::uint8_t> BinaryBuilder::finish() {
  std::vector<std::uint8_t> out;
  std::size_t n = objects_.size();
  unsigned refSize = n < 0x100 ? 1 : n < 0x10000 ? 2 : 4;
  out.reserve(n * 8 + refs_.size() * refSize + 64);
  out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
  // Each object's offset is kept in its own entry once it is written (the entry is not read
  // again), rather than in a list of its own as large again.
  auto putRefs = [&](const Object& o) {
    for (std::size_t i = 0; i < o.extra; ++i) putBE(out, refs_[o.bits + i], refSize);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t offset = out.size();
    Object& o = objects_[i];
    switch (o.kind) {
      case Kind::Text: {
        const std::string& t = payloads_[o.extra];
        bool ascii = true;
        for (char c : t) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
          putMarker(out, 0x50, t.size());
          out.insert(out.end(), t.begin(), t.end());
        } else {
          auto u = utf16(t);
          putMarker(out, 0x60, u.size());
          for (auto cu : u) putBE(out, cu, 2);
        }
        break;
      }
      case Kind::Boolean: out.push_back(o.bits ? 0x09 : 0x08); break;
      case Kind::Integer: putInt(out, o.bits); break;
      case Kind::LargeUnsigned:
        // Eight bytes are signed to every reader: an unsigned value from 2^63 up takes sixteen.
        out.push_back(0x14);
        putBE(out, 0, 8);
        putBE(out, o.bits, 8);
        break;
      case Kind::Real:
        out.push_back(0x23);
        putBE(out, o.bits, 8);
        break;
      case Kind::Data: {
        const std::string& d = payloads_[o.extra];
        putMarker(out, 0x40, d.size());
        out.insert(out.end(), d.begin(), d.end());
        break;
      }
      case Kind::Array:
        putMarker(out, 0xA0, o.extra);
        putRefs(o);
        break;
      case Kind::Dict:
        putMarker(out, 0xD0, o.extra / 2);
        putRefs(o);
        break;
    }
    o.bits = offset;
  }
  std::uint64_t tableOffset = out.size();
  unsigned offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : tableOffset < 0x100000000ull ? 4 : 8;
  for (const Object& o : objects_) putBE(out, o.bits, offsetSize);
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<std::uint8_t>(offsetSize));
  out.push_back(static_cast<std::uint8_t>(refSize));
  putBE(out, n, 8);
  putBE(out, 0, 8);
  putBE(out, tableOffset, 8);
  return out;
}

std::vector<std::uint8_t> toBinary(plist_t root) {
  BinaryBuilder builder;
  if (builder.tree(root)) return builder.finish();
  char* out = nullptr;
  std::uint32_t len = 0;
  plist_to_bin(root, &out, &len);
  std::vector<std::uint8_t> v(out, out + len);
  plist_to_bin_free(out);
  return v;
}

std::string toXml(plist_t root) {
  char* out = nullptr;
  std::uint32_t len = 0;
  plist_to_xml(root, &out, &len);
  std::string s(out, len);
  plist_to_xml_free(out);
  return s;
}

}  // namespace nv::plist
