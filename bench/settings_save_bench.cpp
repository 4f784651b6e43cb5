// How long a save of the settings holds its caller (the main loop) with many exceptions stored:
// the save that writes the file itself, against the one that hands its work off the main loop (the
// per-application store copied for a worker to encode, the file for the background writer); and
// the encoding of the per-application store alone, the largest part of the bytes.
// Elapsed time, as input waits for it: the write's flush to disk is waiting, not CPU. The landing's
// CPU time is printed beside it: on a busy machine a step of microseconds sometimes waits
// milliseconds for the processor, and the two tell that wait from work.
//
//   settings_save_bench [--exceptions N] [--bindings N] [--rounds N]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace {

double ms(std::function<void()> step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long preemptions() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_nivcsw;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
  std::printf("%-58s median %6.2f ms  90th %6.2f ms  largest %6.2f ms\n", name, at(0.5), at(0.9), v.back());
}

// Exceptions as the program stores them for installed applications, each with `bindings` button
// bindings of its own.
void fillExceptions(int count, int bindings) {
  using namespace nv::settings;
  AppMap apps;
  apps[""];
  for (int i = 0; i < count; ++i) {
    AnApp entry;
    const std::string id = "org.example.app" + std::to_string(i);
    entry.url = {"file:///usr/share/applications/App" + std::to_string(i) + ".app", std::nullopt};
    for (int b = 0; b < bindings; ++b) {
      BindAction action;
      action.actionSel = b + 1;
      entry.btn[2 + b % 8][static_cast<std::uint64_t>(b / 8) * 0x02][ActGes::Click][ActDir::None] = action;
    }
    apps[id] = std::move(entry);
  }
  sharedApps().a.set(std::move(apps));
}

}  // namespace

int main(int argc, char** argv) {
  int exceptions = 1000, bindings = 0, rounds = 41;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--exceptions") exceptions = std::max(0, std::atoi(argv[i + 1]));
    else if (a == "--bindings") bindings = std::max(0, std::atoi(argv[i + 1]));
    else if (a == "--rounds") rounds = std::max(5, std::atoi(argv[i + 1]));
  }
  nv::test::TempHome home;
  fillExceptions(exceptions, bindings);
  auto& options = nv::settings::sharedOptions();
  std::int64_t tab = 0;
  // Each round changes a setting, so every save has something to write.
  auto change = [&] { options.tabSelection = ++tab % 6; };
  std::vector<double> encodeApps, direct, handed, writer, landing, landingCpu;
  int preempted = 0;
  for (int r = 0; r < rounds + 2; ++r) {
    change();
    double e = ms([] { (void)nv::coding::encodeToBinary(nv::settings::sharedApps()); });
    double d = ms([] {
      if (!nv::settings::saveSettingsToDefaults()) std::abort();
    });
    change();
    double h = ms([] { nv::settings::saveSettingsToDefaultsInBackground(); });
    double w = ms([] { nv::settings::finishBackgroundSaves(); });
    if (nv::platform::UserDefaults::standard().dirty()) std::abort();
    // What the encoding's landing does on the main loop: the save handed on with the store in.
    const long switchesBefore = preemptions();
    const double cpuBefore = threadCpuMs();
    double l = ms([r] {
      auto& d = nv::platform::UserDefaults::standard();
      d.setText("bench", std::to_string(r));
      d.synchronizeInBackground();
    });
    const double lc = threadCpuMs() - cpuBefore;
    const bool waited = preemptions() != switchesBefore;
    nv::platform::UserDefaults::standard().finishBackgroundWrites();
    if (r < 2) continue;  // warming
    landing.push_back(l);
    landingCpu.push_back(lc);
    preempted += waited ? 1 : 0;
    encodeApps.push_back(e);
    direct.push_back(d);
    handed.push_back(h);
    writer.push_back(w);
  }
  std::printf("%d exceptions with %d bindings each, preferences file %ju bytes, %d rounds\n", exceptions, bindings,
              static_cast<std::uintmax_t>(std::filesystem::file_size(nv::platform::UserDefaults::standard().path())),
              rounds);
  print("encode the per-application store", encodeApps);
  print("save writing the file on the caller (before)", direct);
  print("save handing the work off the caller (caller's share)", handed);
  print("  then waiting for the encoding and the writer to finish", writer);
  print("  the encoding's landing on the caller", landing);
  print("  the same, CPU time of the caller", landingCpu);
  std::printf("  landings the system preempted (waited for the processor): %d of %d\n", preempted, rounds);
  return 0;
}
