// Input across battery changes with the charge limit on, in the real program: a stream of pointer
// moves 10 ms apart (the input script) goes on while the battery level and the charging state
// change ten times (machine.plist rewritten, as the power sources report a change), each change
// bringing the charge step with its helper exchanges (registration, the helper's start, the
// limiter and "ACLC" requests, unregistration). Each round runs the case (limit on) and its
// reference (limit off: the same changes, no exchange), in alternating order, each in a fresh home.
//
// Printed per run: the largest lateness of the moves (each move's arrival in run/session.jsonl
// minus the time the script gives it) over the whole stream and over the moves due while the
// changes and their steps ran, the 99th percentile, and whether the case reached the helper (it
// wrote the power settings); then the medians over the rounds.
//
//   charge_input_bench [--program-dir DIR] [--runs N] [--changes N] [--interval S] [--late MS]
//
// DIR holds bin/nimbrevaxon and bin/QVHelper (default: the build tree of this benchmark); S is the
// time between two changes (0.4 s). With --late, every move later than MS milliseconds is listed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBaseX = 200, kBaseY = 200, kPerRow = 1000;
constexpr double kStart = 1.0, kStep = 0.01;
// The first change comes this long after the first move arrived.
constexpr double kFirstChange = 1.0;
// A change's step runs 1 s after it; its exchanges take some time after that.
constexpr double kStepTail = 2.5;

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

void writeFileAtomically(const fs::path& path, const std::string& text) {
  auto tmp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, path);
}

// A limiter machine (15.0, Apple silicon) with its battery at capacity on AC power.
std::string machine(int capacity, bool charging) {
  char text[1024];
  std::snprintf(text, sizeof text, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>OSVersion</key><string>15.0</string>
<key>MachineName</key><string>arm64</string>
<key>InputScript</key><string>script.plist</string>
<key>InternalBattery</key><dict><key>Current Capacity</key><integer>%d</integer>
<key>Is Charging</key><%s/><key>Power Source State</key><string>AC Power</string></dict>
</dict></plist>)",
                capacity, charging ? "true" : "false");
  return text;
}

void writeScript(const fs::path& home, double seconds) {
  std::ofstream out(home / "script.plist", std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n";
  const int n = static_cast<int>(seconds / kStep);
  char line[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line,
                  "<dict><key>time</key><real>%.3f</real><key>type</key><integer>5</integer><key>location</key>"
                  "<array><real>%d</real><real>%d</real></array></dict>\n",
                  kStart + i * kStep, kBaseX + i % kPerRow, kBaseY + i / kPerRow);
    out << line;
  }
  out << "</array></plist>\n";
}

void storeLimit(bool on) {
  nv::platform::UserDefaults::resetShared();
  nv::settings::sharedEEOpt().optDict.modify([on](nv::settings::EEOptMap& m) { m["chargeLimit"].val = on ? 1 : 0; });
  if (!nv::settings::saveSettingsToDefaults()) {
    std::fprintf(stderr, "charge_input_bench: cannot store the settings\n");
    std::exit(2);
  }
  nv::platform::UserDefaults::resetShared();
}

struct Moves {
  std::vector<std::pair<double, double>> byDue;  // (script time, lateness), in arrival order
  double firstArrival = -1;                      // session time of the first move
};

Moves readStream(const fs::path& home, int expected) {
  Moves out;
  std::ifstream in(home / "run" / "session.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"type\":5,") == std::string::npos && line.find("\"type\":5}") == std::string::npos) continue;
    const auto t = line.find("\"time\":");
    const auto l = line.find("\"location\":[");
    if (t == std::string::npos || l == std::string::npos) continue;
    const double time = std::strtod(line.c_str() + t + 7, nullptr);
    char* end = nullptr;
    const double x = std::strtod(line.c_str() + l + 12, &end);
    const double y = std::strtod(end + 1, nullptr);
    const int i = (static_cast<int>(y) - kBaseY) * kPerRow + (static_cast<int>(x) - kBaseX);
    if (x < kBaseX || x >= kBaseX + kPerRow || i < 0 || i >= expected) continue;
    if (out.firstArrival < 0) out.firstArrival = time;
    out.byDue.emplace_back(kStart + i * kStep, time - (kStart + i * kStep));
  }
  return out;
}

struct Run {
  double largestMs = -1, duringChangesMs = -1, p99Ms = -1;
  int arrived = 0, expected = 0;
  bool helperReached = false;
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

Run runOnce(const fs::path& programDir, bool limitOn, int changes, double interval, double lateMs) {
  nv::test::TempHome home;  // sets NIMBREVAXON_HOME for what follows, the program included
  const double seconds = kFirstChange + changes * interval + kStepTail + 1.0;
  writeScript(home.path(), seconds);
  writeFileAtomically(home.path() / "machine.plist", machine(90, false));
  storeLimit(limitOn);

  Run r;
  r.expected = static_cast<int>(seconds / kStep);
  const pid_t pid = nv::test::spawn({(programDir / "bin/nimbrevaxon").string()}, {{"QT_QPA_PLATFORM", "offscreen"}},
                                    (home.path() / "stderr.txt").string());
  const auto started = Clock::now();
  // The first move: from here the changes are timed on the stream's clock.
  std::optional<Moves> first;
  while (Clock::now() - started < 30s) {
    auto m = readStream(home.path(), r.expected);
    if (m.firstArrival >= 0) {
      first = m;
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (!first) {
    std::fprintf(stderr, "charge_input_bench: no move arrived\n");
    ::kill(pid, SIGKILL);
    nv::test::waitExit(pid, 10s);
    return r;
  }
  const auto firstSeen = Clock::now();
  // Session time on the bench's clock: the first move arrived about when it was seen.
  const auto sessionAt = [&](double t) {
    return firstSeen + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t - first->firstArrival));
  };
  const double changesFrom = first->firstArrival + kFirstChange;
  for (int c = 0; c < changes; ++c) {
    std::this_thread::sleep_until(sessionAt(changesFrom + c * interval));
    // Across the limiter's thresholds (79, 80, 81 per cent) and the charging state, so that every
    // step sends its requests.
    writeFileAtomically(home.path() / "machine.plist", machine(79 + c % 3, c % 2 == 1));
  }
  const double changesTo = changesFrom + (changes - 1) * interval + kStepTail;
  // The rest of the stream, waited out before it is read.
  std::this_thread::sleep_until(sessionAt(kStart + seconds + 0.5));
  for (int i = 0; i < 40 && static_cast<int>(readStream(home.path(), r.expected).byDue.size()) < r.expected; ++i)
    std::this_thread::sleep_for(250ms);

  ::kill(pid, SIGTERM);
  if (!nv::test::waitExit(pid, 30s)) {
    ::kill(pid, SIGKILL);
    nv::test::waitExit(pid, 10s);
  }
  const Moves m = readStream(home.path(), r.expected);
  r.arrived = static_cast<int>(m.byDue.size());
  std::vector<double> all, during;
  for (const auto& [due, late] : m.byDue) {
    all.push_back(late * 1000);
    if (due >= changesFrom && due <= changesTo) during.push_back(late * 1000);
    if (lateMs >= 0 && late * 1000 > lateMs) std::printf("    late: due %.3f s, %.1f ms late\n", due, late * 1000);
  }
  r.largestMs = all.empty() ? -1 : *std::max_element(all.begin(), all.end());
  r.duringChangesMs = during.empty() ? -1 : *std::max_element(during.begin(), during.end());
  r.p99Ms = percentile(all, 0.99);
  // Only the helper writes the power settings (its limiter request sets "SleepDisabled").
  r.helperReached = fs::exists(home.path() / "SMC" / "PowerSettings.plist");
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, changes = 10;
  double interval = 0.4, lateMs = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--program-dir") ::setenv("NV_BINARY_DIR", argv[i + 1], 1);
    else if (a == "--runs") runs = std::atoi(argv[i + 1]);
    else if (a == "--changes") changes = std::atoi(argv[i + 1]);
    else if (a == "--interval") interval = std::atof(argv[i + 1]);
    else if (a == "--late") lateMs = std::atof(argv[i + 1]);
    else {
      std::fprintf(stderr, "charge_input_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const fs::path programDir = nv::test::binaryDir();
  std::printf("program %s/bin/nimbrevaxon\nloadavg at start: %s\n", programDir.c_str(), loadavg().c_str());
  std::printf("a move every 10 ms; %d battery changes %.1f s apart; limiter machine (15.0)\n", changes, interval);
  std::vector<double> on, off, onDuring, offDuring;
  bool reached = true;
  for (int round = 0; round < runs; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool limitOn = (round + k) % 2 == 0;
      Run r = runOnce(programDir, limitOn, changes, interval, lateMs);
      std::printf("  round %d, limit %-3s: moves %d of %d, largest lateness %7.1f ms (during the changes %7.1f ms), "
                  "99th percentile %5.1f ms%s\n",
                  round + 1, limitOn ? "on" : "off", r.arrived, r.expected, r.largestMs, r.duringChangesMs, r.p99Ms,
                  limitOn ? (r.helperReached ? ", helper reached" : ", HELPER NOT REACHED") : "");
      std::fflush(stdout);
      if (limitOn) reached = reached && r.helperReached;
      (limitOn ? on : off).push_back(r.largestMs);
      (limitOn ? onDuring : offDuring).push_back(r.duringChangesMs);
    }
  }
  std::printf("median largest lateness: limit on %.1f ms (during the changes %.1f ms), limit off %.1f ms (%.1f ms)\n",
              median(on), median(onDuring), median(off), median(offDuring));
  std::printf("loadavg at end: %s\n", loadavg().c_str());
  return reached ? 0 : 1;
}
