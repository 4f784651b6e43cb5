#pragma once
#include <string>
#include <string_view>

namespace nv::text {

// Canonical composition (NFC); invalid UTF-8 comes back unchanged.
std::string normalized(std::string_view s);

// The platform's text equality: canonically equivalent texts are equal
// ("e" + combining acute equals the precomposed letter).
bool equal(std::string_view a, std::string_view b);

// Bytes read as UTF-8: each invalid sequence (its longest valid beginning, or one byte) becomes
// U+FFFD, as the platform's lenient decoding does; valid text comes back unchanged.
std::string fromUtf8Lossy(std::string_view bytes);

// A JSON string literal of the text (read as by fromUtf8Lossy), quotes included.
std::string jsonString(std::string_view raw);
// A JSON number that reads back as the same double (always with a point or an exponent, so it
// reads as a real); null for infinities and NaN, which JSON cannot hold.
std::string jsonNumber(double v);

}  // namespace nv::text
