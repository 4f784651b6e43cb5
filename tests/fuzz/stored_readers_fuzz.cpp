// Stored settings bytes in, read by both readers: the direct reading (straight from the binary
// property list) and libplist's tree. Whatever the direct reading takes, the tree takes too, to
// the same values, which save again to the same bytes; and the reading the program uses
// (decodeStored) always ends as the tree does. Bytes the scan refuses reach neither reader. A
// difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "base/binary_decode.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/legacy_apps.h"
#include "settings/options.h"

namespace {

[[noreturn]] void differ(const char* type, const char* what) {
  std::fprintf(stderr, "stored_readers_fuzz: %s: %s\n", type, what);
  std::abort();
}

template <class T>
std::vector<std::uint8_t> saved(const T& value) {
  return nv::coding::encodeToBinary(value);
}

template <class T>
void compare(std::span<const std::uint8_t> bytes, const char* type) {
  using namespace nv;
  T tree{};
  bool treeTook = true;
  try {
    coding::decodeInto(bytes, tree);
  } catch (const coding::DecodeError&) {
    treeTook = false;
  }
  T stored{};
  bool storedTook = true;
  try {
    coding::decodeStored(bytes, stored);
  } catch (const coding::DecodeError&) {
    storedTook = false;
  }
  if (storedTook != treeTook) differ(type, storedTook ? "decodeStored took what the tree refuses" : "decodeStored refused what the tree takes");
  if (treeTook && saved(stored) != saved(tree)) differ(type, "decodeStored and the tree saved different bytes");

  if constexpr (coding::FastReadable<T>) {
    const bool binary = bytes.size() >= 8 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 8) == "bplist00";
    if (!binary || bytes.size() > plist::kMaxBytes || !plist::scan(bytes)) return;
    T direct{};
    try {
      plist::BinaryView view(bytes);
      coding::FastRead<T>::read(view, view.top(), direct);
    } catch (const plist::NotFast&) {
      return;  // left to the tree
    } catch (const coding::DecodeError&) {
      return;  // the tree's error stands
    }
    if (!treeTook) differ(type, "the direct reading took what the tree refuses");
    if (saved(direct) != saved(tree)) differ(type, "the two readers saved different bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nv::settings;
  std::span<const std::uint8_t> bytes(data, size);
  compare<Apps>(bytes, "Apps");
  compare<Apps8001>(bytes, "Apps8001");
  compare<Options>(bytes, "Options");
  compare<KeySubOpt>(bytes, "KeySubOpt");
  compare<MiceOpt>(bytes, "MiceOpt");
  compare<LogiKeysOpt>(bytes, "LogiKeysOpt");
  compare<EEOpt>(bytes, "EEOpt");
  return 0;
}
