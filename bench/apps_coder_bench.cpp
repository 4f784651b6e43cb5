// Decoding and re-encoding a large per-application store, next to libplist's raw parse of the
// same bytes, with the cost of the coder printed as a ratio of the raw parse.
//
//   apps_coder_bench [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "base/binary_decode.h"
#include "base/keyed_coder.h"
#include "paired.h"
#include "settings/apps.h"

namespace {

using namespace nv::settings;

std::vector<std::uint8_t> largeAppsBlob() {
  AppMap m;
  for (int app = 0; app <= 200; ++app) {
    AnApp entry;
    for (int i = 0; i < 40; ++i) {
      BindAction b;
      b.actionSel = i % 58;
      b.appName = "/Applications/App" + std::to_string(i) + ".app";
      auto ges = static_cast<ActGes>(i % 4);
      auto dir = ges == ActGes::Move ? ActDir::Up : ActDir::None;
      entry.btn[2 + i % 8][static_cast<std::uint64_t>(i / 8) * 0x02][ges][dir] = b;
    }
    for (int i = 0; i < 20; ++i) {
      BindAction b;
      b.isHotkey = true;
      b.hotkeyKey = static_cast<std::uint16_t>(i);
      b.hotkeyMod = 0x100000;
      b.hotkeyName = "\u2318" + std::to_string(i);
      entry.key[static_cast<std::uint64_t>(i)][0x10] = b;
    }
    m[app == 0 ? std::string() : "com.example.app" + std::to_string(app)] = std::move(entry);
  }
  Apps s;
  s.a.set(std::move(m));
  return nv::coding::encodeToBinary(s);
}

const std::vector<std::uint8_t>& blob() {
  static const auto b = largeAppsBlob();
  return b;
}

double rawParse() {
  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(blob().data()), static_cast<std::uint32_t>(blob().size()), &root);
  plist_free(root);
  return 0;
}

}  // namespace

// Each case beside libplist's raw parse of the same bytes, interleaved in one process and warmed
// alike: the median of the paired ratios (CPU time), with their spread.
int main(int argc, char** argv) {
  int rounds = 25;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(20, std::atoi(argv[i + 1]));
  std::printf("store blob: %zu bytes; %d pairs each\n", blob().size(), rounds);
  const nv::bench::Side raw{[] {}, [] { rawParse(); }};
  auto run = [&](const char* name, std::function<void()> step, const char* goal) {
    auto r = nv::bench::runPaired(name, raw, {[] {}, std::move(step)}, rounds, 3);
    nv::bench::print(r, goal);
  };
  run("decode and re-encode (as stored) / raw parse", [] {
    Apps s;
    nv::coding::decodeStored(blob(), s);
    auto out = nv::coding::encodeToBinary(s);
    if (out.size() != blob().size()) std::abort();
  }, "(goal <= 1.5)");
  run("decode (as stored) / raw parse", [] {
    Apps s;
    nv::coding::decodeStored(blob(), s);
  }, "");
  run("decode through the tree / raw parse", [] {
    Apps s;
    nv::coding::decodeInto(blob(), s);
  }, "");
  run("encode / raw parse", [] {
    static Apps s;
    if (s.a.get().empty()) nv::coding::decodeInto(blob(), s);
    auto out = nv::coding::encodeToBinary(s);
    if (out.empty()) std::abort();
  }, "");
  return 0;
}
