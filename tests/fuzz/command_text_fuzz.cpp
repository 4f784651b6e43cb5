// Typed command texts and the Shortcuts tool's output: arbitrary bytes must decode, split and trim
// without faults, and what comes out must keep the promises the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/command_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nv::actions;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeUtf8(text);
  if (decoded && encodeUtf8(*decoded) != text) std::abort();  // valid UTF-8 round-trips
  for (const auto& line : trimmedLines(text)) {
    if (line.empty()) std::abort();
    auto points = decodeUtf8(line);
    if (!points) std::abort();
    for (char32_t c : *points)
      if (isNewline(c)) std::abort();
    if (isBlank(points->front()) || isBlank(points->back())) std::abort();
  }
  auto trimmed = trimBlanks(text, true);
  if (trimmed.size() > text.size()) std::abort();
  (void)splitAtNewlines(text);
  (void)expandTilde(text);
  return 0;
}
