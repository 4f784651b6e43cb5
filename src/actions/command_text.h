#pragma once
#include <optional>
#include <string>
#include <vector>

// Unicode line breaks and blanks in UTF-8 text, as the typed commands and the Shortcuts list
// need them.

namespace nv::actions {

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
// Tab and the space separators (U+0020, U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000).
bool isBlank(char32_t c);

// The code points of valid UTF-8; nullopt otherwise.
std::optional<std::u32string> decodeUtf8(const std::string& text);
std::string encodeUtf8(const std::u32string& text);

// The pieces between newline characters (empty pieces kept). Invalid UTF-8 is split at "\n"
// and "\r" only.
std::vector<std::string> splitAtNewlines(const std::string& text);
// Without leading and trailing blanks (and newlines, with andNewlines).
std::string trimBlanks(const std::string& text, bool andNewlines);

// A leading "~" or "~user" expanded to that home folder; other text unchanged.
std::string expandTilde(const std::string& path);

}  // namespace nv::actions
