#pragma once
// One generic mapping between value records and property-list trees.
//
// A record lists its fields once:
//   static constexpr auto codingFields() {
//     return std::tuple{nv::coding::field("en", &OptCsr::en), ...};
//   }
// and may add `void checkDecoded()` to refuse (throw DecodeError) or clamp hostile values.
// Encoding writes the fields in that order; decoding requires every key, ignores unknown keys,
// and one failure anywhere fails the whole value with the path of the failing key.

#include <plist/plist.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/plist_tree.h"

namespace nv::coding {

class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(std::string reason) : std::runtime_error(reason), reason_(std::move(reason)) {}
  // Puts a key or index in front of the path as the error travels up.
  void prepend(std::string_view component) {
    path_ = path_.empty() ? std::string(component) : std::string(component) + "/" + path_;
    message_.clear();
  }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override {
    if (message_.empty()) message_ = path_.empty() ? reason_ : path_ + ": " + reason_;
    return message_.c_str();
  }

 private:
  std::string reason_;
  std::string path_;
  mutable std::string message_;
};

// A record field: its storage key and member.
template <class C, class M>
struct Field {
  const char* key;
  M C::*member;
};
template <class C, class M>
constexpr Field<C, M> field(const char* key, M C::*member) {
  return {key, member};
}

template <class T>
concept KeyedRecord = requires { T::codingFields(); };

template <class T>
concept ChecksDecoded = requires(T t) { t.checkDecoded(); };

// Enumerations without a raw value: specialise with `static constexpr std::array cases`
// of {value, "CaseName"} pairs. Encoded as {"CaseName": {}}.
template <class E>
struct EnumCases;
template <class E>
concept NamedEnum = requires { EnumCases<E>::cases; };

// Enumerations with a raw value: specialise with `using Raw`, `static Raw toRaw(E)` and
// `static std::optional<E> fromRaw(Raw)`. Encoded as the raw value.
template <class E>
struct RawValue;
template <class E>
concept RawEnum = requires { typename RawValue<E>::Raw; };

// A URL as the platform codes it: the text relative to its base, and the base when there is one.
struct Url {
  std::string relative;
  std::optional<std::string> base;
  bool operator==(const Url&) const = default;
  // The absolute text: base joined with relative (relative alone when there is no base).
  std::string absolute() const;
};

template <class T, class = void>
struct Codec;

template <class T>
plist_t encode(const T& value) {
  return Codec<T>::encode(value);
}
template <class T>
void decode(plist_t node, T& out) {
  Codec<T>::decode(node, out);
}

// Adds a value to a binary builder: directly where its codec can, else through its tree. Both
// give the same bytes.
template <class T>
void writeValue(plist::BinaryBuilder& b, const T& value) {
  if constexpr (requires { Codec<T>::write(b, value); }) {
    Codec<T>::write(b, value);
  } else {
    plist::Node tree(Codec<T>::encode(value));
    b.tree(tree.get());
  }
}

// Node-type helpers.
[[noreturn]] void fail(const char* expected);
const char* typeName(plist_t node);
inline void expect(plist_t node, plist_type type, const char* expected) {
  if (plist_get_node_type(node) != type) fail(expected);
}

// Reads the value of one key (null when the dictionary lacks it) into out, putting the key on the
// path of any failure.
template <class T>
void readValue(plist_t item, const char* key, T& out) {
  if (!item) {
    DecodeError e("missing key");
    e.prepend(key);
    throw e;
  }
  try {
    Codec<T>::decode(item, out);
  } catch (DecodeError& e) {
    e.prepend(key);
    throw;
  }
}
template <class T>
void readKey(plist_t dict, const char* key, T& out) {
  readValue(plist_dict_get_item(dict, key), key, out);
}
template <class T>
void writeKey(plist_t dict, const char* key, const T& value) {
  plist_dict_set_item(dict, key, Codec<T>::encode(value));
}

// ---- scalars ----

template <>
struct Codec<bool> {
  static plist_t encode(bool v) { return plist_new_bool(v); }
  static void write(plist::BinaryBuilder& b, bool v) { b.boolean(v); }
  static void decode(plist_t n, bool& out) {
    expect(n, PLIST_BOOLEAN, "expected boolean");
    std::uint8_t b = 0;
    plist_get_bool_val(n, &b);
    out = b != 0;
  }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static plist_t encode(I v) {
    // Signed values go in as two's complement; the binary writer then stores them in 8 bytes,
    // which every reader takes as signed. Unsigned ones from 2^63 up are marked unsigned and
    // stored in 16 bytes.
    if constexpr (std::is_signed_v<I>)
      return plist_new_uint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    else
      return plist::newUnsignedInteger(static_cast<std::uint64_t>(v));
  }
  static void write(plist::BinaryBuilder& b, I v) {
    if constexpr (std::is_signed_v<I>)
      b.integer(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), false);
    else
      b.integer(static_cast<std::uint64_t>(v), true);
  }
  static void decode(plist_t n, I& out) {
    expect(n, PLIST_UINT, "expected integer");
    std::uint64_t u = 0;
    plist_get_uint_val(n, &u);
    const bool negative = plist::integerIsNegative(n);
    if constexpr (std::is_signed_v<I>) {
      // A large unsigned value would otherwise wrap into a negative one.
      if (!negative && u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fail("integer out of range");
      auto s = static_cast<std::int64_t>(u);
      if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) fail("integer out of range");
      out = static_cast<I>(s);
    } else {
      if (negative || u > std::numeric_limits<I>::max()) fail("integer out of range");
      out = static_cast<I>(u);
    }
  }
};

template <>
struct Codec<double> {
  static plist_t encode(double v) { return plist_new_real(v); }
  static void write(plist::BinaryBuilder& b, double v) { b.real(v); }
  static void decode(plist_t n, double& out) {
    // An integer is a number too (property lists written by hand often hold 5 for 5.0).
    if (plist_get_node_type(n) == PLIST_UINT) {
      std::uint64_t u = 0;
      plist_get_uint_val(n, &u);
      out = plist::integerIsNegative(n) || u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? static_cast<double>(static_cast<std::int64_t>(u))
                : static_cast<double>(u);
      return;
    }
    expect(n, PLIST_REAL, "expected real");
    plist_get_real_val(n, &out);
  }
};

template <>
struct Codec<std::string> {
  static plist_t encode(const std::string& v) { return plist_new_string(v.c_str()); }
  // Up to the first NUL, as the tree keeps it.
  static void write(plist::BinaryBuilder& b, const std::string& v) { b.text(v.c_str()); }
  static void decode(plist_t n, std::string& out);
};

template <>
struct Codec<Url> {
  static plist_t encode(const Url& v);
  static void write(plist::BinaryBuilder& b, const Url& v);
  static void decode(plist_t n, Url& out);
};

// ---- enumerations ----

template <NamedEnum E>
struct Codec<E> {
  static plist_t encode(E v) {
    plist_t d = plist_new_dict();
    for (auto& [value, name] : EnumCases<E>::cases)
      if (value == v) plist_dict_set_item(d, name, plist_new_dict());
    return d;
  }
  static void write(plist::BinaryBuilder& b, E v) {
    b.beginDict();
    for (auto& [value, name] : EnumCases<E>::cases)
      if (value == v) {
        b.key(name);
        b.beginDict();
        b.end();
      }
    b.end();
  }
  static void decode(plist_t n, E& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    if (plist_dict_get_size(n) != 1) fail("Invalid number of keys found, expected one.");
    for (auto& [value, name] : EnumCases<E>::cases) {
      if (plist_t inner = plist_dict_get_item(n, name)) {
        try {
          expect(inner, PLIST_DICT, "expected dictionary");
        } catch (DecodeError& e) {
          e.prepend(name);
          throw;
        }
        out = value;
        return;
      }
    }
    fail("Invalid number of keys found, expected one.");
  }
};

template <RawEnum E>
struct Codec<E> {
  using Raw = typename RawValue<E>::Raw;
  static plist_t encode(E v) { return Codec<Raw>::encode(RawValue<E>::toRaw(v)); }
  static void write(plist::BinaryBuilder& b, E v) { writeValue<Raw>(b, RawValue<E>::toRaw(v)); }
  static void decode(plist_t n, E& out) {
    Raw raw{};
    Codec<Raw>::decode(n, raw);
    auto v = RawValue<E>::fromRaw(raw);
    if (!v) fail("cannot initialize from invalid raw value");
    out = *v;
  }
};

// ---- containers ----

template <class T>
struct Codec<std::vector<T>> {
  static plist_t encode(const std::vector<T>& v) {
    plist_t a = plist_new_array();
    for (const auto& e : v) plist_array_append_item(a, Codec<T>::encode(e));
    return a;
  }
  static void write(plist::BinaryBuilder& b, const std::vector<T>& v) {
    b.beginArray();
    for (const auto& e : v) writeValue<T>(b, e);
    b.end();
  }
  static void decode(plist_t n, std::vector<T>& out) {
    expect(n, PLIST_ARRAY, "expected array");
    std::vector<T> result;
    result.reserve(plist_array_get_size(n));
    plist::forEachElement(n, [&](plist_t item) {
      T e{};
      try {
        Codec<T>::decode(item, e);
      } catch (DecodeError& err) {
        err.prepend(std::to_string(result.size()));
        throw;
      }
      result.push_back(std::move(e));
      return true;
    });
    out = std::move(result);
  }
};

// Maps keyed by text: a dictionary.
template <class V>
struct Codec<std::map<std::string, V>> {
  static plist_t encode(const std::map<std::string, V>& m) {
    plist_t d = plist_new_dict();
    for (const auto& [k, v] : m) plist_dict_set_item(d, k.c_str(), Codec<V>::encode(v));
    return d;
  }
  static void write(plist::BinaryBuilder& b, const std::map<std::string, V>& m) {
    // Keys with NUL are cut there and may then collide; the tree settles which value stays.
    for (const auto& [k, v] : m)
      if (k.find('\0') != std::string::npos) {
        plist::Node tree(encode(m));
        b.tree(tree.get());
        return;
      }
    b.beginDict();
    for (const auto& [k, v] : m) {
      b.key(k);
      writeValue<V>(b, v);
    }
    b.end();
  }
  static void decode(plist_t n, std::map<std::string, V>& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    std::map<std::string, V> result;
    plist::forEachEntry(n, [&](const std::string& k, plist_t val) {
      V v{};
      try {
        Codec<V>::decode(val, v);
      } catch (DecodeError& e) {
        e.prepend(k);
        throw;
      }
      result.insert_or_assign(k, std::move(v));
      return true;
    });
    out = std::move(result);
  }
};

// Maps keyed by signed 64-bit integers: a dictionary keyed by the decimal texts.
template <class V>
struct Codec<std::map<std::int64_t, V>> {
  static plist_t encode(const std::map<std::int64_t, V>& m) {
    plist_t d = plist_new_dict();
    for (const auto& [k, v] : m) plist_dict_set_item(d, std::to_string(k).c_str(), Codec<V>::encode(v));
    return d;
  }
  static void write(plist::BinaryBuilder& b, const std::map<std::int64_t, V>& m) {
    b.beginDict();
    for (const auto& [k, v] : m) {
      b.key(std::to_string(k));
      writeValue<V>(b, v);
    }
    b.end();
  }
  static void decode(plist_t n, std::map<std::int64_t, V>& out) {
    std::map<std::string, V> texts;
    Codec<std::map<std::string, V>>::decode(n, texts);
    std::map<std::int64_t, V> result;
    for (auto& [k, v] : texts) {
      std::int64_t key = 0;
      auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), key);
      if (ec != std::errc() || p != k.data() + k.size() || k.empty()) {
        DecodeError e("expected an integer key");
        e.prepend(k);
        throw e;
      }
      result.insert_or_assign(key, std::move(v));
    }
    out = std::move(result);
  }
};

// Maps with any other key type: one flat array alternating key and value.
template <class K, class V, class Cmp>
  requires(!std::is_same_v<K, std::string> && !std::is_same_v<K, std::int64_t>)
struct Codec<std::map<K, V, Cmp>> {
  static plist_t encode(const std::map<K, V, Cmp>& m) {
    plist_t a = plist_new_array();
    for (const auto& [k, v] : m) {
      plist_array_append_item(a, Codec<K>::encode(k));
      plist_array_append_item(a, Codec<V>::encode(v));
    }
    return a;
  }
  static void write(plist::BinaryBuilder& b, const std::map<K, V, Cmp>& m) {
    b.beginArray();
    for (const auto& [k, v] : m) {
      writeValue<K>(b, k);
      writeValue<V>(b, v);
    }
    b.end();
  }
  static void decode(plist_t n, std::map<K, V, Cmp>& out) {
    expect(n, PLIST_ARRAY, "expected array");
    if (plist_array_get_size(n) % 2 != 0) fail("expected an even number of elements in a keyed array");
    std::map<K, V, Cmp> result;
    std::uint32_t at = 0;
    K k{};
    plist::forEachElement(n, [&](plist_t item) {
      try {
        if (at % 2 == 0) {
          k = K{};
          Codec<K>::decode(item, k);
        } else {
          V v{};
          Codec<V>::decode(item, v);
          result.insert_or_assign(std::move(k), std::move(v));  // a repeated key keeps the later value
        }
      } catch (DecodeError& e) {
        e.prepend(std::to_string(at));
        throw;
      }
      ++at;
      return true;
    });
    out = std::move(result);
  }
};

// ---- records ----

template <KeyedRecord R>
struct Codec<R> {
  static plist_t encode(const R& r) {
    plist_t d = plist_new_dict();
    std::apply([&](const auto&... f) { (writeKey(d, f.key, r.*(f.member)), ...); }, R::codingFields());
    return d;
  }
  static void write(plist::BinaryBuilder& b, const R& r) {
    b.beginDict();
    std::apply(
        [&](const auto&... f) {
          ((b.key(f.key), writeValue(b, r.*(f.member))), ...);
        },
        R::codingFields());
    b.end();
  }
  static void decode(plist_t n, R& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    constexpr auto fields = R::codingFields();
    constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    constexpr auto keys = std::apply([](const auto&... f) { return std::array<const char*, count>{f.key...}; }, fields);
    std::array<plist_t, count> values{};
    plist::findEntries(n, keys.data(), values.data(), count);
    R r{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { (readValue(values[i++], f.key, r.*(f.member)), ...); }, fields);
    if constexpr (ChecksDecoded<R>) r.checkDecoded();
    out = std::move(r);
  }
};

// ---- whole values to and from bytes ----

// How many objects and references the last value of a type read or written as a binary
// property list had: the next encoding of the type sizes its builder by it (a store is mostly
// written back about as large as it was read).
struct BinarySize {
  std::atomic<std::uint64_t> objects{0};
  std::atomic<std::uint64_t> refs{0};
  void set(std::uint64_t o, std::uint64_t r) {
    objects.store(o, std::memory_order_relaxed);
    refs.store(r, std::memory_order_relaxed);
  }
};
template <class T>
inline BinarySize lastBinarySize;

// Encodes to a binary property list.
template <class T>
std::vector<std::uint8_t> encodeToBinary(const T& value) {
  plist::BinaryBuilder b;
  auto& last = lastBinarySize<T>;
  b.reserve(last.objects.load(std::memory_order_relaxed), last.refs.load(std::memory_order_relaxed));
  writeValue(b, value);
  if (!b.failed()) {
    last.set(b.objectCount(), b.refCount());
    return b.finish();
  }
  plist::Node root(Codec<T>::encode(value));
  return plist::toBinary(root.get());
}

// Decodes bytes (binary or XML) into out; any failure, including a parse failure, throws
// DecodeError and leaves out as the codec left it (record codecs change nothing on failure).
template <class T>
void decodeInto(std::span<const std::uint8_t> bytes, T& out) {
  auto parsed = plist::parse(bytes);
  if (!parsed.root) throw DecodeError(parsed.error);
  Codec<T>::decode(parsed.root.get(), out);
}

template <class T>
T decodeFromBytes(std::span<const std::uint8_t> bytes) {
  T value{};
  decodeInto(bytes, value);
  return value;
}

}  // namespace nv::coding
