#include "base/plist_tree.h"

#include <algorithm>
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

// Binary property list: walk the object graph from the top object with an explicit stack,
// memoising each object's depth so shared objects are measured once; a cycle is malformed.
int scanBinaryDepth(std::span<const std::uint8_t> b, int limit) {
  if (b.size() < 8 + 32) return -1;
  const std::uint8_t* t = b.data() + b.size() - 32;
  unsigned offsetSize = t[6], refSize = t[7];
  std::uint64_t numObjects = readBE(t + 8, 8), topObject = readBE(t + 16, 8), tableOffset = readBE(t + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return -1;
  if (numObjects == 0 || topObject >= numObjects) return -1;
  std::uint64_t trailerStart = b.size() - 32;
  if (tableOffset < 8 || tableOffset > trailerStart || numObjects > (trailerStart - tableOffset) / offsetSize)
    return -1;

  auto offsetOf = [&](std::uint64_t obj) -> std::uint64_t {
    return readBE(b.data() + tableOffset + obj * offsetSize, offsetSize);
  };
  // Children of a container object, or empty for a scalar; false when malformed.
  auto children = [&](std::uint64_t obj, std::vector<std::uint64_t>& out) -> bool {
    out.clear();
    std::uint64_t off = offsetOf(obj);
    if (off < 8 || off >= tableOffset) return false;
    std::uint8_t marker = b[off];
    unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return true;
    std::uint64_t count = marker & 0xF, pos = off + 1;
    if (count == 0xF) {
      if (pos >= tableOffset) return false;
      std::uint8_t im = b[pos];
      if ((im >> 4) != 0x1) return false;
      unsigned n = 1u << (im & 0xF);
      if (n > 8 || pos + 1 + n > tableOffset) return false;
      count = readBE(b.data() + pos + 1, n);
      pos += 1 + n;
    }
    std::uint64_t refs = kind == 0xD ? count * 2 : count;
    if (count > tableOffset || refs > (tableOffset - pos) / refSize) return false;
    for (std::uint64_t i = 0; i < refs; ++i) {
      std::uint64_t r = readBE(b.data() + pos + i * refSize, refSize);
      if (r >= numObjects) return false;
      // Dictionary keys are scalars; only values nest.
      if (kind == 0xD && i < count) continue;
      out.push_back(r);
    }
    return true;
  };

  enum : std::uint8_t { kUnseen, kOnStack, kDone };
  std::vector<std::uint8_t> state(numObjects, kUnseen);
  std::vector<int> depth(numObjects, 0);
  struct Frame {
    std::uint64_t obj;
    std::vector<std::uint64_t> kids;
    std::size_t next = 0;
    int best = 0;
    bool container = false;
  };
  std::vector<Frame> stack;
  std::vector<std::uint64_t> tmp;
  auto push = [&](std::uint64_t obj) -> bool {
    if (!children(obj, tmp)) return false;
    std::uint64_t off = offsetOf(obj);
    unsigned kind = b[off] >> 4;
    stack.push_back({obj, tmp, 0, 0, kind == 0xA || kind == 0xC || kind == 0xD});
    state[obj] = kOnStack;
    return true;
  };
  if (!push(topObject)) return -1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.kids.size()) {
      std::uint64_t k = f.kids[f.next++];
      if (state[k] == kOnStack) return -1;
      if (state[k] == kDone) {
        f.best = std::max(f.best, depth[k]);
        continue;
      }
      if (static_cast<int>(stack.size()) > limit + 1) return -1;
      if (!push(k)) return -1;
      continue;
    }
    int d = f.best + (f.container ? 1 : 0);
    if (d > limit) return -1;
    depth[f.obj] = d;
    state[f.obj] = kDone;
    std::uint64_t obj = f.obj;
    stack.pop_back();
    if (!stack.empty()) stack.back().best = std::max(stack.back().best, depth[obj]);
  }
  return depth[topObject];
}

// XML: count open and close container tags; empty-element tags do not nest.
int scanXmlDepth(std::span<const std::uint8_t> b, int limit) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  int depth = 0, maxDepth = 0;
  for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    auto rest = s.substr(i + 1);
    bool close = !rest.empty() && rest[0] == '/';
    if (close) rest.remove_prefix(1);
    bool isContainer = rest.starts_with("array") || rest.starts_with("dict");
    if (!isContainer) continue;
    std::size_t nameLen = rest.starts_with("array") ? 5 : 4;
    if (rest.size() <= nameLen) return -1;
    char after = rest[nameLen];
    if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r') continue;
    auto gt = rest.find('>');
    if (gt == std::string_view::npos) return -1;
    bool selfClosing = gt > 0 && rest[gt - 1] == '/';
    if (close) {
      if (--depth < 0) return -1;
    } else if (!selfClosing) {
      maxDepth = std::max(maxDepth, ++depth);
      if (maxDepth > limit) return -1;
    }
  }
  return maxDepth;
}

}  // namespace

int scanDepth(std::span<const std::uint8_t> bytes, int limit) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0) return scanBinaryDepth(bytes, limit);
  return scanXmlDepth(bytes, limit);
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
  if (scanDepth(bytes) < 0) {
    r.error = "property list malformed or nested too deeply";
    return r;
  }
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
        putInt(out, v);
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
