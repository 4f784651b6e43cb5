// Decoding and re-encoding a large per-application store, next to libplist's raw parse of the
// same bytes, with the cost of the coder printed as a ratio of the raw parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/keyed_coder.h"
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

void RawParse(benchmark::State& state) {
  for (auto _ : state) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(blob().data()), static_cast<std::uint32_t>(blob().size()), &root);
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
}
BENCHMARK(RawParse)->Unit(benchmark::kMillisecond);

void DecodeAndReencode(benchmark::State& state) {
  for (auto _ : state) {
    Apps s;
    nv::coding::decodeInto(blob(), s);
    auto out = nv::coding::encodeToBinary(s);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(DecodeAndReencode)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state) {
  for (auto _ : state) {
    Apps s;
    nv::coding::decodeInto(blob(), s);
    benchmark::DoNotOptimize(&s);
  }
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  // On a busy machine elapsed time also counts the neighbours; CPU time counts this process only.
  std::map<std::string, double> cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("store blob: %zu bytes\n", blob().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto* t : {&reporter.times, &reporter.cpuTimes}) {
    const char* clock = t == &reporter.times ? "elapsed" : "CPU";
    if (!t->count("RawParse") || (*t)["RawParse"] <= 0) continue;
    if (t->count("Decode")) std::printf("decode / raw parse (%s): %.2f\n", clock, (*t)["Decode"] / (*t)["RawParse"]);
    if (t->count("DecodeAndReencode"))
      std::printf("decode and re-encode / raw parse (%s): %.2f (budget: at most 1.5)\n", clock,
                  (*t)["DecodeAndReencode"] / (*t)["RawParse"]);
  }
  benchmark::Shutdown();
  return 0;
}

namespace {
void EncodeTreeOnly(benchmark::State& state) {
  Apps s;
  nv::coding::decodeInto(blob(), s);
  for (auto _ : state) {
    nv::plist::Node root(nv::coding::Codec<Apps>::encode(s));
    benchmark::DoNotOptimize(root.get());
  }
}
BENCHMARK(EncodeTreeOnly)->Unit(benchmark::kMillisecond);
}  // namespace
