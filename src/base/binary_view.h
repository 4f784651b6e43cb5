#pragma once
// Reading a binary property list in place, without building libplist's tree: the settings stores
// decode straight from the bytes into their records (reading the tree first cost as much again as
// the decoding, and start-up waits for it).
//
// Only bytes that plist::scan has accepted are opened here, so nesting, expansion, reference
// ranges and container lengths are already bounded; scalars are still checked against the bytes
// at each read. The view reads the common forms the program writes. For anything else (a kind or
// an encoding whose reading by libplist it does not copy) it throws NotFast, and the caller reads
// the bytes through libplist instead, so the result never differs from that reading.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nv::plist {

struct NotFast {};

class BinaryView {
 public:
  // Kinds by the high nibble of an object's marker.
  enum Kind : std::uint8_t { Simple = 0x0, Integer = 0x1, Real = 0x2, Data = 0x4, Ascii = 0x5, Utf16 = 0x6, Array = 0xA, Dict = 0xD };

  struct Object {
    std::uint8_t kind = 0;
    std::uint8_t low = 0;     // the marker's low nibble
    std::uint64_t off = 0;    // the marker
    std::uint64_t count = 0;  // data: bytes; texts: units; arrays: elements; dictionaries: entries
    std::uint64_t pos = 0;    // where the content (or the references) start
    std::uint64_t index = 0;  // in the offset table
  };

  // Bytes that scan accepted; throws NotFast when they are not the binary format.
  explicit BinaryView(std::span<const std::uint8_t> bytes);

  Object top() const { return object(top_); }
  std::uint64_t objectCount() const { return numObjects_; }
  Object object(std::uint64_t index) const;
  // Reference i of a container: an element of an array; of a dictionary, keys come first
  // (0 to count - 1), then the values in the same order.
  Object child(const Object& container, std::uint64_t i) const;

  bool boolean(const Object& o) const;
  // The 64 bits and whether libplist takes them as a negative number (8 bytes from 2^63 up).
  std::uint64_t integer(const Object& o, bool& negative) const;
  double real(const Object& o) const;
  // Text as UTF-8; NotFast for any text libplist might read otherwise (NUL, bytes above 127 in
  // the one-byte form, unpaired surrogates).
  void text(const Object& o, std::string& out) const;
  // Whether a text object holds exactly key (ASCII keys).
  bool textEquals(const Object& o, std::string_view key) const;

 private:
  std::uint64_t readBE(std::uint64_t at, unsigned n) const;
  std::span<const std::uint8_t> b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t numObjects_ = 0, top_ = 0, tableOffset_ = 0;
};

}  // namespace nv::plist
