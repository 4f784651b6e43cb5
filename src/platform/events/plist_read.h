#pragma once
// Small readers for the dictionaries of the machine description (internal to the platform).
#include <plist/plist.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/plist_tree.h"

namespace nv::platform::plist_read {

inline plist_t item(plist_t dict, const char* key) {
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

inline std::optional<std::string> text(plist_t dict, const char* key) {
  plist_t n = item(dict, key);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(n, &len);
  return std::string(p, len);
}

// Integers are stored as 64-bit patterns; negative numbers come back as themselves.
inline std::optional<std::int64_t> integer(plist_t dict, const char* key) {
  plist_t n = item(dict, key);
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

inline std::optional<double> real(plist_t dict, const char* key) {
  plist_t n = item(dict, key);
  if (!n) return std::nullopt;
  if (plist_get_node_type(n) == PLIST_REAL) {
    double d = 0;
    plist_get_real_val(n, &d);
    return d;
  }
  if (auto i = integer(dict, key)) return static_cast<double>(*i);
  return std::nullopt;
}

inline std::optional<bool> boolean(plist_t dict, const char* key) {
  plist_t n = item(dict, key);
  if (!n || plist_get_node_type(n) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t b = 0;
  plist_get_bool_val(n, &b);
  return b != 0;
}

// The elements of an array node; empty for anything else.
inline std::vector<plist_t> elements(plist_t array) {
  std::vector<plist_t> out;
  if (!array || plist_get_node_type(array) != PLIST_ARRAY) return out;
  out.reserve(plist_array_get_size(array));
  plist::forEachElement(array, [&](plist_t e) {
    out.push_back(e);
    return true;
  });
  return out;
}

// The dictionaries of an array node with their integer entries ("DeviceUsagePairs"); other
// elements and entries are left out.
inline std::vector<std::map<std::string, std::int64_t>> integerDictionaries(plist_t array) {
  std::vector<std::map<std::string, std::int64_t>> out;
  for (plist_t e : elements(array)) {
    if (plist_get_node_type(e) != PLIST_DICT) continue;
    std::map<std::string, std::int64_t> entry;
    plist::forEachEntry(e, [&](const std::string& key, plist_t v) {
      if (plist_get_node_type(v) == PLIST_UINT) {
        std::uint64_t u = 0;
        plist_get_uint_val(v, &u);
        entry[key] = static_cast<std::int64_t>(u);
      }
      return true;
    });
    out.push_back(std::move(entry));
  }
  return out;
}

// A pid from an integer: only values that fit a process identifier.
inline std::optional<std::int32_t> pid(plist_t dict, const char* key) {
  auto v = integer(dict, key);
  if (!v || *v < 0 || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace nv::platform::plist_read
