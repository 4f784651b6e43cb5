#include "base/plist_tree.h"

#include <algorithm>
#include <cstring>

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

std::vector<std::uint8_t> toBinary(plist_t root) {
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
