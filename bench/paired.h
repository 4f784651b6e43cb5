#pragma once
// Paired measurement: a case and its reference run in the same process, warmed alike, in
// alternating batches (the order swapped every round), so that a slow spell of a shared machine
// falls on both. What is reported is the median of the per-round ratios, with their spread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace nv::bench {

struct PairedResult {
  std::string name;
  std::vector<double> ratios;  // case / reference, one per round
  double referenceNs = 0;      // medians of the per-event times
  double caseNs = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// CPU time of this thread, in seconds: a neighbour's load counts in elapsed time, not here.
inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One event of a side: prepare switches the world to it (a tap on or off), step sends one event.
struct Side {
  std::function<void()> prepare;
  std::function<void()> step;
};

// rounds pairs of batches of batch events each; the first two rounds only warm.
inline PairedResult runPaired(const std::string& name, const Side& reference, const Side& subject, int rounds = 31,
                              int batch = 2000) {
  auto perEvent = [&](const Side& s) {
    s.prepare();
    double start = threadCpuSeconds();
    for (int i = 0; i < batch; ++i) s.step();
    return (threadCpuSeconds() - start) / batch * 1e9;
  };
  PairedResult r;
  r.name = name;
  std::vector<double> ref, sub;
  for (int round = -2; round < rounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = perEvent(reference);
      b = perEvent(subject);
    } else {
      b = perEvent(subject);
      a = perEvent(reference);
    }
    if (round < 0 || a <= 0) continue;
    ref.push_back(a);
    sub.push_back(b);
    r.ratios.push_back(b / a);
  }
  r.referenceNs = median(ref);
  r.caseNs = median(sub);
  return r;
}

inline void print(const PairedResult& r, const char* goal) {
  std::printf("%-44s %6.2f x  (middle half %.2f-%.2f, all %.2f-%.2f; %zu pairs)  %7.0f ns vs %5.0f ns  %s\n",
              r.name.c_str(), median(r.ratios), quantile(r.ratios, 0.25), quantile(r.ratios, 0.75),
              quantile(r.ratios, 0.0), quantile(r.ratios, 1.0), r.ratios.size(), r.caseNs, r.referenceNs, goal);
  std::fflush(stdout);
}

}  // namespace nv::bench
