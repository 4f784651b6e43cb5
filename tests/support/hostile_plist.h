#pragma once
// Binary property lists that a careless or hostile writer could hand the program, built object
// by object so that they hold what no well-behaved writer produces.
#include <cstdint>
#include <string>
#include <vector>

namespace nv::test {

// A binary property list from its objects' bytes (markers included); refs are one byte when
// there are fewer than 256 objects, two bytes otherwise.
std::vector<std::uint8_t> binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects, std::uint64_t top = 0);

// An array that refers twice to one array, which refers twice to the next, `levels` deep, ending
// in one boolean: a few hundred bytes that expand to 2^(levels+1)-1 objects.
std::vector<std::uint8_t> sharedReferencePlist(int levels);

// The same chain under a dictionary key, so that it sits where a store or a message is expected:
// {key: chain}.
std::vector<std::uint8_t> sharedReferenceDictionary(const std::string& key, int levels);

// A dictionary of texts whose one extra key is "A", NUL, "B" written as UTF-16 (or as ASCII):
// the given entries, then that key with the value "x".
std::vector<std::uint8_t> nulKeyDictionary(const std::vector<std::pair<std::string, std::string>>& entries,
                                           bool utf16 = true);

// Data values under text keys, as a settings file or the stored preferences hold them, with one
// extra key holding a NUL.
std::vector<std::uint8_t> nulKeyDataDictionary(const std::vector<std::pair<std::string, std::string>>& entries);

// A dictionary with n keys "k0", "k1", ... whose values are one shared boolean.
std::vector<std::uint8_t> wideDictionary(std::uint32_t n);

}  // namespace nv::test
