#pragma once
#include <plist/plist.h>

#include <cstdint>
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

// Writes the binary format.
std::vector<std::uint8_t> toBinary(plist_t root);
// Writes the XML format (for diagnostics and tests).
std::string toXml(plist_t root);

}  // namespace nv::plist
