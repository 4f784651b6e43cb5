#include "base/text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace nv::text {

std::string normalized(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return std::string(s);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

bool equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return normalized(a) == normalized(b);
}

}  // namespace nv::text
