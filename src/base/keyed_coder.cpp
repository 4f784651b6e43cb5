/*
 * Out-of-line parts of the codecs: the failure and type-name helpers, string decoding and the Url
 * codec. A Url is stored as a dictionary with "relative" and, when there is a base, a nested
 * "base" dictionary; encode and write build the same shape. Decode flattens a nested base, however
 * deep, into its absolute text through absolute().
 */
#include "base/keyed_coder.h"

#include <cstdlib>

namespace nv::coding {

void fail(const char* expected) { throw DecodeError(expected); }

const char* typeName(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: return "boolean";
    case PLIST_UINT: return "integer";
    case PLIST_REAL: return "real";
    case PLIST_STRING: return "string";
    case PLIST_ARRAY: return "array";
    case PLIST_DICT: return "dictionary";
    case PLIST_DATE: return "date";
    case PLIST_DATA: return "data";
    default: return "other";
  }
}

void Codec<std::string>::decode(plist_t n, std::string& out) {
  expect(n, PLIST_STRING, "expected string");
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(n, &len);
  // A null text pointer reads as the empty string; the returned length, not a NUL, bounds the
  // copy.
  out.assign(p ? p : "", p ? len : 0);
}

plist_t Codec<Url>::encode(const Url& v) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "relative", plist_new_string(v.relative.c_str()));
  if (v.base) {
    plist_t b = plist_new_dict();
    plist_dict_set_item(b, "relative", plist_new_string(v.base->c_str()));
    plist_dict_set_item(d, "base", b);
  }
  return d;
}

void Codec<Url>::write(plist::BinaryBuilder& b, const Url& v) {
  b.beginDict();
  b.key("relative");
  b.text(v.relative.c_str());
  if (v.base) {
    b.key("base");
    b.beginDict();
    b.key("relative");
    b.text(v.base->c_str());
    b.end();
  }
  b.end();
}

void Codec<Url>::decode(plist_t n, Url& out) {
  expect(n, PLIST_DICT, "expected dictionary");
  Url u;
  readKey(n, "relative", u.relative);
  if (plist_t b = plist_dict_get_item(n, "base")) {
    Url base;
    try {
      // A base may carry its own base: the recursion resolves that first, and its failures gain
      // "base" on their path.
      Codec<Url>::decode(b, base);
    } catch (DecodeError& e) {
      e.prepend("base");
      throw;
    }
    u.base = base.absolute();
  }
  // out changes only once every part has decoded.
  out = std::move(u);
}

std::string Url::absolute() const {
  // A relative text that holds a scheme is already absolute and ignores the base.
  if (!base || relative.find("://") != std::string::npos) return relative;
  if (relative.starts_with("/")) {
    auto scheme = base->find("://");
    if (scheme == std::string::npos) return relative;
    auto pathStart = base->find('/', scheme + 3);
    return base->substr(0, pathStart == std::string::npos ? base->size() : pathStart) + relative;
  }
  std::string b = *base;
  auto slash = b.rfind('/');
  if (slash != std::string::npos) b.resize(slash + 1);
  std::string rel = relative;
  // "." and "./" name the base's own directory, so they add nothing after the slash.
  if (rel == "." || rel == "./") rel.clear();
  else if (rel.starts_with("./")) rel.erase(0, 2);
  return b + rel;
}

}  // namespace nv::coding
