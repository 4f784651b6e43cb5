#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nv::test {

// The XML body of a property list (without the XML header and the plist element, and without
// white space between elements), for comparing encodings as text.
std::string plistText(const std::vector<std::uint8_t>& bytes);
// A property list as XML bytes from such a body.
std::vector<std::uint8_t> xmlBytes(const std::string& body);

}  // namespace nv::test
