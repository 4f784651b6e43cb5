#pragma once
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nv::plist {

struct NodeFree {
  void operator()(plist_t p) const { plist_free(p); }
};
// Owns a libplist tree.
using Node = std::unique_ptr<void, NodeFree>;

// Far above any real settings file; bounds the work done on untrusted bytes.
inline constexpr std::size_t kMaxBytes = 64u << 20;
// Our stores nest about ten levels.
inline constexpr int kMaxDepth = 64;

struct ParseResult {
  Node root;          // null on failure
  std::string error;  // why, when root is null
};

// Reads a binary or XML property list. Untrusted bytes are bounded in size and nesting before
// libplist sees them, because its reader slows down quadratically and recurses on deep nesting.
ParseResult parse(std::span<const std::uint8_t> bytes);
ParseResult parse(const std::string& bytes);

// The nesting depth of the containers in the bytes, or -1 when malformed or deeper than limit.
int scanDepth(std::span<const std::uint8_t> bytes, int limit = kMaxDepth);

// Calls fn(key, value) for every entry of a dictionary, in order, until fn returns false.
// Returns false when fn stopped early.
template <class F>
bool forEachEntry(plist_t dict, F&& fn) {
  plist_dict_iter raw = nullptr;
  plist_dict_new_iter(dict, &raw);
  // fn may throw (decoding errors travel up as exceptions); the iterator is freed either way.
  std::unique_ptr<void, decltype(&std::free)> it(raw, &std::free);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it.get(), &key, &value);
    std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
    if (!value) return true;
    if (!fn(std::string(key ? key : ""), value)) return false;
  }
}

// Writes the binary format.
std::vector<std::uint8_t> toBinary(plist_t root);
// Writes the XML format (for diagnostics and tests).
std::string toXml(plist_t root);

}  // namespace nv::plist
