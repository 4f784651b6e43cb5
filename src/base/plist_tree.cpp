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
  // Checks a scalar; a dictionary key must be text without NUL (libplist aborts on one).
  auto scalarOk = [&](std::uint64_t obj, bool isKey, const char*& why) -> bool {
    std::uint64_t off = offsetOf(obj);
    why = "property list malformed";
    if (off < 8 || off >= tableOffset) return false;
    std::uint8_t marker = b[off];
    unsigned kind = marker >> 4;
    if (isKey && kind != 0x5 && kind != 0x6) {
      why = "dictionary key is not text";
      return false;
    }
    if (kind == 0x1) {
      unsigned n = 1u << (marker & 0xF);
      if (n > 16 || off + 1 + n > tableOffset) return false;
      // Sixteen bytes hold unsigned values from 2^63 up; anything wider does not fit 64 bits.
      if (n == 16 && readBE(b.data() + off + 1, 8) != 0) {
        why = "integer out of range";
        return false;
      }
      return true;
    }
    if (kind != 0x5 && kind != 0x6) return true;
    std::uint64_t count = 0, pos = 0;
    if (!lengthOf(off, count, pos)) return false;
    std::uint64_t unit = kind == 0x6 ? 2 : 1;
    if (count > (tableOffset - pos) / unit) return false;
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
        if (!scalarOk(k, true, why)) return refuse(error, why);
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
  return r;
}

int scanDepth(std::span<const std::uint8_t> bytes, int limit) {
  ScanLimits limits;
  limits.maxDepth = limit;
  auto r = scan(bytes, limits);
  return r ? r->depth : -1;
}

ParseResult parse(std::span<const std::uint8_t> bytes) {
  ParseResult r;
  if (bytes.empty()) {
    r.error = "empty property list";
    return r;
  }
  if (bytes.size() > kMaxBytes) {
    r.error = "property list too large";
    return r;
  }
  if (!scan(bytes, ScanLimits{}, &r.error)) return r;
  plist_t root = nullptr;
  auto* data = reinterpret_cast<const char*>(bytes.data());
  auto len = static_cast<std::uint32_t>(bytes.size());
  if (plist_is_binary(data, len))
    plist_from_bin(data, len, &root);
  else
    plist_from_xml(data, len, &root);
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

namespace {

// A binary property-list writer over the libplist tree: libplist's own writer spends most of a
// settings save hashing every node to unique it; we unique only texts (keys repeat in every
// record), which is where the size goes.
class BinaryWriter {
 public:
  // False when the tree holds a node kind we do not write (dates, UIDs); the caller falls back.
  bool write(plist_t root, std::vector<std::uint8_t>& out) {
    if (!collect(root)) return false;
    std::size_t n = objects_.size();
    refSize_ = n < 0x100 ? 1 : n < 0x10000 ? 2 : 4;
    out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    std::vector<std::uint64_t> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
      offsets[i] = out.size();
      writeObject(objects_[i], out);
    }
    std::uint64_t tableOffset = out.size();
    std::uint64_t maxOffset = tableOffset;
    unsigned offsetSize = maxOffset < 0x100 ? 1 : maxOffset < 0x10000 ? 2 : maxOffset < 0x100000000ull ? 4 : 8;
    for (auto o : offsets) putBE(out, o, offsetSize);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize_));
    putBE(out, n, 8);
    putBE(out, 0, 8);
    putBE(out, tableOffset, 8);
    return true;
  }

 private:
  struct Object {
    plist_t node = nullptr;  // null for a text
    std::string text;
    std::vector<std::uint32_t> refs;  // arrays: elements; dictionaries: keys, then values
  };

  std::uint32_t textObject(std::string text) {
    auto [it, added] = texts_.try_emplace(text, static_cast<std::uint32_t>(objects_.size()));
    if (added) objects_.push_back({nullptr, std::move(text), {}});
    return it->second;
  }

  bool collect(plist_t node) {
    auto type = plist_get_node_type(node);
    if (type == PLIST_STRING) {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      textObject(std::string(p, len));
      return true;
    }
    if (type != PLIST_BOOLEAN && type != PLIST_UINT && type != PLIST_REAL && type != PLIST_DATA &&
        type != PLIST_ARRAY && type != PLIST_DICT)
      return false;
    std::uint32_t self = static_cast<std::uint32_t>(objects_.size());
    objects_.push_back({node, {}, {}});
    std::vector<std::uint32_t> refs;
    if (type == PLIST_ARRAY) {
      for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
        plist_t item = plist_array_get_item(node, i);
        refs.push_back(indexOf(item));
        if (!collectChild(item, refs.back())) return false;
      }
    } else if (type == PLIST_DICT) {
      std::vector<std::uint32_t> keys, values;
      bool ok = plist::forEachEntry(node, [&](const std::string& key, plist_t val) {
        keys.push_back(textObject(key));
        values.push_back(indexOf(val));
        return collectChild(val, values.back());
      });
      if (!ok) return false;
      refs = std::move(keys);
      refs.insert(refs.end(), values.begin(), values.end());
    }
    objects_[self].refs = std::move(refs);
    return true;
  }

  // Texts are uniqued, so their index is known only once looked up; other nodes take the next.
  std::uint32_t indexOf(plist_t node) {
    if (plist_get_node_type(node) == PLIST_STRING) {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      return textObject(std::string(p, len));
    }
    return static_cast<std::uint32_t>(objects_.size());
  }
  bool collectChild(plist_t node, std::uint32_t index) {
    if (plist_get_node_type(node) == PLIST_STRING) return true;  // added by indexOf
    return index == objects_.size() && collect(node);
  }

  static void putBE(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static void putInt(std::vector<std::uint8_t>& out, std::uint64_t v) {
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
  static void putMarker(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint64_t count) {
    if (count < 15) {
      out.push_back(static_cast<std::uint8_t>(kind | count));
    } else {
      out.push_back(static_cast<std::uint8_t>(kind | 0xF));
      putInt(out, count);
    }
  }

  // UTF-16 code units of UTF-8 text; malformed sequences become U+FFFD.
  static std::vector<std::uint16_t> utf16(const std::string& s) {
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

  void writeObject(const Object& o, std::vector<std::uint8_t>& out) const {
    if (!o.node) {
      bool ascii = true;
      for (char c : o.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (ascii) {
        putMarker(out, 0x50, o.text.size());
        out.insert(out.end(), o.text.begin(), o.text.end());
      } else {
        auto u = utf16(o.text);
        putMarker(out, 0x60, u.size());
        for (auto cu : u) putBE(out, cu, 2);
      }
      return;
    }
    switch (plist_get_node_type(o.node)) {
      case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(o.node, &b);
        out.push_back(b ? 0x09 : 0x08);
        break;
      }
      case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(o.node, &v);
        if (v > static_cast<std::uint64_t>(INT64_MAX) && !integerIsNegative(o.node)) {
          // Eight bytes are signed to every reader: an unsigned value from 2^63 up takes sixteen.
          out.push_back(0x14);
          putBE(out, 0, 8);
          putBE(out, v, 8);
        } else {
          putInt(out, v);
        }
        break;
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(o.node, &d);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        out.push_back(0x23);
        putBE(out, bits, 8);
        break;
      }
      case PLIST_DATA: {
        std::uint64_t len = 0;
        const char* p = plist_get_data_ptr(o.node, &len);
        putMarker(out, 0x40, len);
        out.insert(out.end(), p, p + len);
        break;
      }
      case PLIST_ARRAY:
        putMarker(out, 0xA0, o.refs.size());
        for (auto r : o.refs) putBE(out, r, refSize_);
        break;
      case PLIST_DICT:
        putMarker(out, 0xD0, o.refs.size() / 2);
        for (auto r : o.refs) putBE(out, r, refSize_);
        break;
      default: break;
    }
  }

  std::vector<Object> objects_;
  std::unordered_map<std::string, std::uint32_t> texts_;
  unsigned refSize_ = 1;
};

}  // namespace

std::vector<std::uint8_t> toBinary(plist_t root) {
  std::vector<std::uint8_t> bytes;
  if (BinaryWriter().write(root, bytes)) return bytes;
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
