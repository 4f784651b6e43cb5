#pragma once
#include <string>
#include <string_view>

namespace nv::text {

// Canonical composition (NFC); invalid UTF-8 comes back unchanged.
std::string normalized(std::string_view s);

// The platform's text equality: canonically equivalent texts are equal
// ("e" + combining acute equals the precomposed letter).
bool equal(std::string_view a, std::string_view b);

}  // namespace nv::text
