// Decoding and re-encoding a large per-application store, next to libplist's raw parse of the
// same bytes, with the cost of the coder printed as a ratio of the raw parse.
//
//   apps_coder_bench [--rounds N] [--runs N] [--cold] [--one-process]
//
// Each measurement runs in a process of its own, forked from this one before it has run either
// side: in one process the raw parse slows severalfold after a decode (the heap it leaves), so
// whichever side runs second would pay for the first.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>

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

// What one side cost per run in a child: CPU time, and the pages it first touched (on this
// virtual machine a page fault costs about as much as decoding a few hundred bytes).
struct Sample {
  double seconds = -1;
  double faults = 0;
};

long minorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// A side's cost per run, measured in a child process: one run to warm, then runs timed; or,
// cold, the child's first run alone (as the program decodes its store once, at start). Negative
// seconds when the child failed.
Sample inChildProcess(const nv::bench::Side& side, int runs, bool cold) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    side.prepare();  // what the side needs before it is timed
    if (cold) runs = 1;
    else side.step();
    const long faults = minorFaults();
    const double start = nv::bench::threadCpuSeconds();
    for (int i = 0; i < runs; ++i) side.step();
    const Sample per{(nv::bench::threadCpuSeconds() - start) / runs,
                     static_cast<double>(minorFaults() - faults) / runs};
    const bool written = ::write(fds[1], &per, sizeof per) == static_cast<ssize_t>(sizeof per);
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  Sample per;
  if (::read(fds[0], &per, sizeof per) != static_cast<ssize_t>(sizeof per)) per = {};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? per : Sample{};
}

// rounds pairs, each side in a fresh child, the order swapped every round. The median page
// faults per run of each side go to faults.
nv::bench::PairedResult pairedInProcesses(const std::string& name, const nv::bench::Side& reference,
                                          const nv::bench::Side& subject, int rounds, int runs, bool cold,
                                          std::pair<double, double>& faults) {
  nv::bench::PairedResult r;
  r.name = name;
  std::vector<double> ref, sub, refFaults, subFaults;
  for (int round = 0; round < rounds; ++round) {
    Sample a, b;
    if (round % 2 == 0) {
      a = inChildProcess(reference, runs, cold);
      b = inChildProcess(subject, runs, cold);
    } else {
      b = inChildProcess(subject, runs, cold);
      a = inChildProcess(reference, runs, cold);
    }
    if (a.seconds <= 0 || b.seconds <= 0) continue;
    ref.push_back(a.seconds * 1e9);
    sub.push_back(b.seconds * 1e9);
    refFaults.push_back(a.faults);
    subFaults.push_back(b.faults);
    r.ratios.push_back(b.seconds / a.seconds);
  }
  r.referenceNs = nv::bench::median(ref);
  r.caseNs = nv::bench::median(sub);
  faults = {nv::bench::median(subFaults), nv::bench::median(refFaults)};
  return r;
}

}  // namespace

// Each case beside libplist's raw parse of the same bytes: the median of the paired ratios (CPU
// time), with their spread. Times are printed per run, in nanoseconds.
int main(int argc, char** argv) {
  int rounds = 15;
  int runs = 3;
  bool oneProcess = false;
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--one-process") oneProcess = true;
    else if (a == "--cold") cold = true;
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(5, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  std::printf("store blob: %zu bytes; %d pairs each, %s%s\n", blob().size(), rounds,
              oneProcess ? "interleaved in one process" : "each side in a process of its own",
              oneProcess ? "" : (cold ? ", its first run alone" : ", warmed by one run"));
  const nv::bench::Side raw{[] {}, [] { rawParse(); }};
  auto run = [&](const char* name, std::function<void()> step, const char* goal,
                 std::function<void()> prepare = [] {}) {
    const nv::bench::Side subject{std::move(prepare), std::move(step)};
    if (oneProcess) {
      nv::bench::print(nv::bench::runPaired(name, raw, subject, rounds, runs), goal);
      return;
    }
    std::pair<double, double> faults;
    nv::bench::print(pairedInProcesses(name, raw, subject, rounds, runs, cold, faults), goal);
    std::printf("%-44s page faults a run: %.0f vs %.0f\n", "", faults.first, faults.second);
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
  static Apps decoded;
  const auto decodeOnce = [] {
    if (decoded.a.get().empty()) nv::coding::decodeInto(blob(), decoded);
  };
  run("encode / raw parse", [&] {
    decodeOnce();
    auto out = nv::coding::encodeToBinary(decoded);
    if (out.empty()) std::abort();
  }, "", decodeOnce);
  return 0;
}
