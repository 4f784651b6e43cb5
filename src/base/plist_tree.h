#pragma once
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
// The objects libplist builds from the bytes, counting an object again at every reference to it
// (a binary object table may refer to one object many times, so a few hundred bytes can stand
// for 2^40 nodes). Far above any real store (a store of 200 applications with 60 bindings each
// is about 400,000), and low enough that reading any input within it stays well under a second.
inline constexpr std::uint64_t kMaxObjects = 1'000'000;
// The same for the XML format, whose reader spends several times longer on each object.
inline constexpr std::uint64_t kMaxXmlObjects = 200'000;
// Keys of one dictionary: libplist inserts them in time that grows with the dictionary, so a flat
// dictionary is the slowest input of a given size. Our largest is the map of applications.
inline constexpr std::uint64_t kMaxDictionaryEntries = 50'000;

struct ParseResult {
  Node root;          // null on failure
  std::string error;  // why, when root is null
};

// Reads a binary or XML property list. Untrusted bytes are bounded in size, nesting and expanded
// size, and checked by scan, before libplist sees them: its reader slows down quadratically and
// recurses on deep nesting, copies shared objects, and aborts on a NUL in a dictionary key.
ParseResult parse(std::span<const std::uint8_t> bytes);
ParseResult parse(const std::string& bytes);

struct ScanLimits {
  int maxDepth = kMaxDepth;
  std::uint64_t maxObjects = kMaxObjects;
  std::uint64_t maxXmlObjects = kMaxXmlObjects;
  std::uint64_t maxDictionaryEntries = kMaxDictionaryEntries;
};
struct ScanResult {
  int depth = 0;              // nesting of containers
  std::uint64_t objects = 0;  // objects of the tree libplist would build
  // Binary format: where the empty UTF-16 texts are, which libplist refuses to read; parse reads
  // them as the empty text they are, as the direct reading does.
  std::vector<std::uint64_t> emptyUtf16;
};
// The cheap check of untrusted bytes before libplist reads them: nesting, expanded object count,
// keys per dictionary, dictionary keys that are text without NUL, and integers that fit 64 bits.
// In the binary format it also refuses every object libplist refuses (a kind it does not know, a
// width it does not read, content past the end), wherever it lies, so that bytes it passes read
// alike whichever reader reads them, also where one reader skips a value. Comments, CDATA and
// declarations of the XML format are skipped. nullopt, with why in error, when the bytes are
// refused.
std::optional<ScanResult> scan(std::span<const std::uint8_t> bytes, const ScanLimits& limits = {},
                               std::string* error = nullptr);

// Why parse would refuse bytes (empty, too large, or refused by scan), or nullopt when it reads
// them: a writer checks what it is about to store with the reader's own limits, so that nothing
// is stored that the next load refuses.
std::optional<std::string> whyRefused(std::span<const std::uint8_t> bytes);

// The nesting depth of the containers in the bytes, or -1 when refused by scan or deeper than limit.
int scanDepth(std::span<const std::uint8_t> bytes, int limit = kMaxDepth);

// Whether an integer node holds a negative number. libplist hands out every integer as 64
// unsigned bits, so a value from 2^63 up is either a negative number or a large unsigned one.
bool integerIsNegative(plist_t node);

// An integer node for an unsigned value. libplist's own constructor makes a value from 2^63 up
// a negative number; this one marks it unsigned, so that writers store it as such.
plist_t newUnsignedInteger(std::uint64_t value);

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

// The values of the given keys of a dictionary, found in one walk over it (looking each key up
// walks the dictionary again): values[i] is the value of keys[i], or null when absent; a key
// that appears twice keeps its first value. Finds keys stored in the order given fastest.
void findEntries(plist_t dict, const char* const* keys, plist_t* values, std::size_t count);

// Calls fn(element) for every element of an array, in order, until fn returns false. Returns
// false when fn stopped early. Walks the array once: libplist looks an element up by index by
// walking from the first one in arrays that came out of its parser.
template <class F>
bool forEachElement(plist_t array, F&& fn) {
  plist_array_iter raw = nullptr;
  plist_array_new_iter(array, &raw);
  std::unique_ptr<void, decltype(&std::free)> it(raw, &std::free);
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(array, it.get(), &item);
    if (!item) return true;
    if (!fn(item)) return false;
  }
}

// Builds the binary format value by value, without a libplist tree: containers are opened, get
// their elements (a dictionary: key, then value), and are closed. Texts, keys included, are
// stored once however often they occur; other objects once per occurrence (libplist's own
// writer spends most of a settings save hashing every node to unique it).
class BinaryBuilder {
 public:
  void boolean(bool v);
  // Two's complement bits; largeUnsigned marks a value from 2^63 up as unsigned (stored in 16
  // bytes, since every reader takes 8 bytes as signed).
  void integer(std::uint64_t bits, bool largeUnsigned);
  void real(double v);
  void text(std::string_view v);
  void data(std::string_view bytes);
  void beginArray();
  void beginDict();
  void key(std::string_view k);
  void end();
  // Adds a libplist tree as one value; false when it holds a kind we do not write (dates, UIDs),
  // which leaves the builder failed.
  bool tree(plist_t node);
  bool failed() const { return failed_; }
  // Room for this many objects and references, as a value of the same kind had when last read or
  // written: the lists are then filled in place rather than copied into fresh pages at each
  // doubling (a large store's re-encode spent most of its time faulting those pages in).
  void reserve(std::size_t objects, std::size_t refs);
  std::size_t objectCount() const { return objects_.size(); }
  std::size_t refCount() const { return refs_.size(); }
  // The bytes; the builder is spent after it.
  std::vector<std::uint8_t> finish();

 private:
  enum class Kind : std::uint8_t { Text, Boolean, Integer, LargeUnsigned, Real, Data, Array, Dict };
  struct Object {
    Kind kind;
    std::uint32_t extra;  // texts, data: index in payloads_; containers: number of references
    std::uint64_t bits;   // booleans, integers, reals; containers: first reference in refs_
  };
  struct Open {
    std::uint32_t self = 0;
    bool isDict = false;
    std::vector<std::uint32_t> keys;  // arrays: the elements
    std::vector<std::uint32_t> values;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::uint32_t textObject(std::string_view text);
  void addRef(std::uint32_t index);
  void addScalar(Kind kind, std::uint64_t bits);
  void beginContainer(bool isDict);

  std::vector<Object> objects_;
  std::vector<std::string> payloads_;
  std::vector<std::uint32_t> refs_;  // each container's references, one after the other
  std::vector<Open> open_;
  std::size_t depth_ = 0;
  bool failed_ = false;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> texts_;
};

// Writes the binary format.
std::vector<std::uint8_t> toBinary(plist_t root);
// Writes the XML format (for diagnostics and tests).
std::string toXml(plist_t root);

}  // namespace nv::plist
