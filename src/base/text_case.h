#pragma once
#include <string>
#include <string_view>

// Case-insensitive text operations of the platform, on UTF-8 (invalid sequences are read as
// U+FFFD first, as fromUtf8Lossy does).

namespace nv::text {

// The Unicode default lower-case mapping, scalar by scalar, independent of the locale (full
// mappings, so U+0130 becomes "i" + U+0307). Byte order of the results is the order of their
// scalar values.
std::string lowercased(std::string_view s);

// True when text contains part, compared without regard to case (full case folding),
// canonically equivalent sequences counting as equal, without diacritic folding or locale: a
// match begins and ends on character (grapheme cluster) boundaries, so "e" is not found in "é".
// An empty part is found in every text.
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace nv::text
