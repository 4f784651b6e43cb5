#pragma once
// Large arrays of outside input and the program's readers of them, from 1,000 elements up to the
// largest the readers' bounds let through: a settings store (a list, and the flat map of key
// bindings), an array of the machine description and an input script. Shared by the test that
// reading them takes linear time and by the benchmark that prints the figures. Header-only, so
// that the benchmark needs nothing of the test framework.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/atomic_file.h"
#include "platform/display/displays.h"
#include "platform/events/harness.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "settings/apps.h"

namespace nv::test::arrays {

using namespace nv::settings;

using Bytes = std::vector<std::uint8_t>;

inline double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline Bytes binaryOf(plist_t root) {
  plist::Node owned(root);
  return plist::toBinary(owned.get());
}

inline Bytes speedList(std::size_t n) {
  AnApp entry;
  entry.scl.speed.assign(n, 10);
  Apps apps;
  apps.a.set(AppMap{{"", entry}});
  return coding::encodeToBinary(apps);
}

inline Bytes keyBindings(std::size_t n) {
  AnApp entry;
  for (std::size_t i = 0; i < n; ++i) {
    BindAction b;
    b.isHotkey = true;
    b.hotkeyKey = static_cast<std::uint16_t>(i);
    entry.key[i][0x100000] = b;
  }
  Apps apps;
  apps.a.set(AppMap{{"", entry}});
  return coding::encodeToBinary(apps);
}

inline Bytes displays(std::size_t n) {
  plist_t list = plist_new_array();
  for (std::size_t i = 0; i < n; ++i) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "id", plist_new_uint(i + 1));
    plist_array_append_item(list, d);
  }
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "Displays", list);
  return binaryOf(root);
}

inline Bytes inputScript(std::size_t n) {
  plist_t list = plist_new_array();
  for (std::size_t i = 0; i < n; ++i) {
    plist_t e = plist_new_dict();
    plist_dict_set_item(e, "time", plist_new_real(static_cast<double>(i) * 0.001));
    plist_dict_set_item(e, "type", plist_new_uint(5));
    plist_array_append_item(list, e);
  }
  return binaryOf(list);
}

struct Case {
  const char* name;
  std::function<Bytes(std::size_t)> make;
  // Reads the bytes as the program does and returns how many elements it took.
  std::function<std::size_t(const Bytes&)> read;
};

inline std::size_t readApps(const Bytes& bytes, bool keys) {
  Apps apps;
  coding::decodeInto(bytes, apps);
  const AnApp& entry = apps.a.get().at("");
  return keys ? entry.key.size() : entry.scl.speed.size();
}

inline std::size_t readDisplays(const Bytes& bytes) {
  platform::writeFileAtomically(platform::home() / "machine.plist", bytes);
  platform::Machine::reload();
  auto ids = platform::display::activeDisplayList(UINT32_MAX);
  return ids ? ids->size() : 0;
}

inline std::size_t readScript(const Bytes& bytes) {
  std::string error;
  auto events = platform::events::parseInputScript(std::string(bytes.begin(), bytes.end()), error);
  return events ? events->size() : 0;
}

inline const Case kCases[] = {
    {"settings store: a scroll speed list", speedList, [](const Bytes& b) { return readApps(b, false); }},
    {"settings store: key bindings of one application", keyBindings, [](const Bytes& b) { return readApps(b, true); }},
    {"machine description: displays", displays, readDisplays},
    {"input script: events", inputScript, readScript},
};

// The largest size whose bytes the reader's bounds let through, estimated from the objects one
// element adds and kept a little below the bound.
inline std::size_t largestWithinBounds(const Case& c) {
  auto objectsOf = [&](std::size_t n) { return plist::scan(c.make(n))->objects; };
  std::uint64_t base = objectsOf(1000), perThousand = objectsOf(2000) - base;
  std::uint64_t room = plist::kMaxObjects * 95 / 100 - (base - perThousand);
  return static_cast<std::size_t>(room * 1000 / perThousand);
}

// CPU time of one element, best of a few readings that add up to about `work` elements; -1 when
// the reader did not take all n elements.
inline double secondsPerElement(const Case& c, const Bytes& bytes, std::size_t n, std::size_t work) {
  double best = 1e30;
  std::size_t done = 0;
  do {
    double start = threadSeconds();
    std::size_t got = c.read(bytes);
    double took = threadSeconds() - start;
    if (got != n) return -1;
    best = std::min(best, took / static_cast<double>(n));
    done += n;
  } while (done < work);
  return best;
}

// The sizes measured: 1,000, 10,000, 100,000 where within the bounds, and the largest.
inline std::vector<std::size_t> sizesUpTo(std::size_t largest) {
  std::vector<std::size_t> sizes{1'000, 10'000};
  if (largest > 100'000) sizes.push_back(100'000);
  sizes.push_back(largest);
  return sizes;
}

}  // namespace nv::test::arrays
