#pragma once
// Decoding straight from a binary property list into the records, by the same field lists as the
// keyed coder, without libplist's tree in between. decodeStored() takes this way for a store type
// that has a FastRead (the records, containers and scalars below, and the stores that add one)
// and falls back to coding::decodeInto, the tree, for anything the view does not read exactly as
// libplist does and for every failure, so that the result and the error are always the tree's.
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "base/binary_view.h"
#include "base/keyed_coder.h"

namespace nv::coding {

using View = plist::BinaryView;
using Obj = plist::BinaryView::Object;

template <class T, class = void>
struct FastRead;

template <class T>
concept FastReadable = requires(const View& v, const Obj& o, T& t) { FastRead<T>::read(v, o, t); };

template <>
struct FastRead<bool> {
  static void read(const View& v, const Obj& o, bool& out) { out = v.boolean(o); }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct FastRead<I> {
  static void read(const View& v, const Obj& o, I& out) {
    bool negative = false;
    std::uint64_t u = v.integer(o, negative);
    if constexpr (std::is_signed_v<I>) {
      if (!negative && u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw plist::NotFast{};
      auto s = static_cast<std::int64_t>(u);
      if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) throw plist::NotFast{};
      out = static_cast<I>(s);
    } else {
      if (negative || u > std::numeric_limits<I>::max()) throw plist::NotFast{};
      out = static_cast<I>(u);
    }
  }
};

template <>
struct FastRead<double> {
  static void read(const View& v, const Obj& o, double& out) {
    if (o.kind == View::Integer) {
      bool negative = false;
      std::uint64_t u = v.integer(o, negative);
      out = negative || u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? static_cast<double>(static_cast<std::int64_t>(u))
                : static_cast<double>(u);
      return;
    }
    out = v.real(o);
  }
};

template <>
struct FastRead<std::string> {
  static void read(const View& v, const Obj& o, std::string& out) { v.text(o, out); }
};

// The values of a dictionary's keys, found in one walk (keys stored in the order given are found
// fastest). A key that appears twice is left to the tree's reading.
template <std::size_t N>
void findFastEntries(const View& v, const Obj& dict, const std::array<const char*, N>& keys,
                     std::array<Obj, N>& values, std::array<bool, N>& found) {
  if (dict.kind != View::Dict) throw plist::NotFast{};
  std::size_t next = 0;
  for (std::uint64_t i = 0; i < dict.count; ++i) {
    Obj key = v.child(dict, i);
    std::size_t at = N;
    if (next < N && v.textEquals(key, keys[next])) {
      at = next;
    } else {
      for (std::size_t k = 0; k < N; ++k)
        if (v.textEquals(key, keys[k])) {
          at = k;
          break;
        }
    }
    if (at == N) continue;
    if (found[at]) throw plist::NotFast{};
    found[at] = true;
    values[at] = v.child(dict, dict.count + i);
    next = at + 1;
  }
}

template <>
struct FastRead<Url> {
  static void read(const View& v, const Obj& o, Url& out) {
    static constexpr std::array<const char*, 2> keys{"relative", "base"};
    std::array<Obj, 2> values{};
    std::array<bool, 2> found{};
    findFastEntries(v, o, keys, values, found);
    if (!found[0]) throw plist::NotFast{};
    Url u;
    v.text(values[0], u.relative);
    if (found[1]) {
      Url base;
      read(v, values[1], base);
      u.base = base.absolute();
    }
    out = std::move(u);
  }
};

template <NamedEnum E>
struct FastRead<E> {
  static void read(const View& v, const Obj& o, E& out) {
    if (o.kind != View::Dict || o.count != 1) throw plist::NotFast{};
    Obj key = v.child(o, 0);
    for (auto& [value, name] : EnumCases<E>::cases)
      if (v.textEquals(key, name)) {
        if (v.child(o, 1).kind != View::Dict) throw plist::NotFast{};
        out = value;
        return;
      }
    throw plist::NotFast{};
  }
};

template <RawEnum E>
struct FastRead<E> {
  static void read(const View& v, const Obj& o, E& out) {
    typename RawValue<E>::Raw raw{};
    FastRead<typename RawValue<E>::Raw>::read(v, o, raw);
    auto e = RawValue<E>::fromRaw(raw);
    if (!e) throw plist::NotFast{};
    out = *e;
  }
};

template <class T>
struct FastRead<std::vector<T>> {
  static void read(const View& v, const Obj& o, std::vector<T>& out) {
    if (o.kind != View::Array) throw plist::NotFast{};
    std::vector<T> result;
    result.reserve(o.count);
    for (std::uint64_t i = 0; i < o.count; ++i) {
      T e{};
      FastRead<T>::read(v, v.child(o, i), e);
      result.push_back(std::move(e));
    }
    out = std::move(result);
  }
};

template <class V>
struct FastRead<std::map<std::string, V>> {
  static void read(const View& v, const Obj& o, std::map<std::string, V>& out) {
    if (o.kind != View::Dict) throw plist::NotFast{};
    std::map<std::string, V> result;
    std::string k;
    for (std::uint64_t i = 0; i < o.count; ++i) {
      v.text(v.child(o, i), k);
      // Keys come sorted from our writer: each goes in at the end.
      auto it = result.try_emplace(result.end(), k);
      if (result.size() != i + 1) throw plist::NotFast{};  // a repeated key
      FastRead<V>::read(v, v.child(o, o.count + i), it->second);
    }
    out = std::move(result);
  }
};

template <class V>
struct FastRead<std::map<std::int64_t, V>> {
  static void read(const View& v, const Obj& o, std::map<std::int64_t, V>& out) {
    if (o.kind != View::Dict) throw plist::NotFast{};
    std::map<std::int64_t, V> result;
    std::string k;
    for (std::uint64_t i = 0; i < o.count; ++i) {
      v.text(v.child(o, i), k);
      std::int64_t key = 0;
      auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), key);
      // The tree's reading keeps the text keys apart first ("01" and "1"): left to it.
      if (ec != std::errc() || p != k.data() + k.size() || k.empty() || std::to_string(key) != k)
        throw plist::NotFast{};
      auto [it, inserted] = result.try_emplace(key);
      if (!inserted) throw plist::NotFast{};
      FastRead<V>::read(v, v.child(o, o.count + i), it->second);
    }
    out = std::move(result);
  }
};

template <class K, class V, class Cmp>
  requires(!std::is_same_v<K, std::string> && !std::is_same_v<K, std::int64_t>)
struct FastRead<std::map<K, V, Cmp>> {
  static void read(const View& v, const Obj& o, std::map<K, V, Cmp>& out) {
    if (o.kind != View::Array || o.count % 2 != 0) throw plist::NotFast{};
    std::map<K, V, Cmp> result;
    for (std::uint64_t i = 0; i < o.count; i += 2) {
      K k{};
      FastRead<K>::read(v, v.child(o, i), k);
      V val{};
      FastRead<V>::read(v, v.child(o, i + 1), val);
      result.insert_or_assign(std::move(k), std::move(val));  // a repeated key keeps the later value
    }
    out = std::move(result);
  }
};

template <KeyedRecord R>
struct FastRead<R> {
  static void read(const View& v, const Obj& o, R& out) {
    constexpr auto fields = R::codingFields();
    constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    constexpr auto keys = std::apply([](const auto&... f) { return std::array<const char*, count>{f.key...}; }, fields);
    std::array<Obj, count> values{};
    std::array<bool, count> found{};
    findFastEntries(v, o, keys, values, found);
    for (bool f : found)
      if (!f) throw plist::NotFast{};
    R r{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { (readField(v, values[i++], r.*(f.member)), ...); }, fields);
    if constexpr (ChecksDecoded<R>) r.checkDecoded();
    out = std::move(r);
  }
  template <class T>
  static void readField(const View& v, const Obj& o, T& out) {
    FastRead<T>::read(v, o, out);
  }
};

// Decodes bytes into out: straight from a binary property list when T reads that way, else (and
// whenever the straight reading gives up or fails) through the tree, whose result and errors
// stand. The bytes pass the same bounds and scan either way.
template <class T>
void decodeStored(std::span<const std::uint8_t> bytes, T& out) {
  if constexpr (FastReadable<T>) {
    if (!bytes.empty() && bytes.size() <= plist::kMaxBytes && bytes.size() >= 8 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data()), 8) == "bplist00") {
      auto scanned = plist::scan(bytes);
      if (!scanned) return decodeInto(bytes, out);
      try {
        plist::BinaryView view(bytes);
        // Every reader builds its value aside and stores it last: a reading that gives up
        // leaves out as it was.
        FastRead<T>::read(view, view.top(), out);
        // The scan counts an object at each reference to it, the top once more.
        lastBinarySize<T>.set(view.objectCount(), scanned->objects > 0 ? scanned->objects - 1 : 0);
        return;
      } catch (const plist::NotFast&) {
      } catch (const DecodeError&) {
      }
    }
  }
  decodeInto(bytes, out);
}

}  // namespace nv::coding
