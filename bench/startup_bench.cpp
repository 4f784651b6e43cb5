// Start-up cost of the real program: it is started several times, each in a fresh platform home
// holding a typical machine (two displays, a HID++ mouse behind a receiver, a keyboard), stored
// settings of 50 applications with bindings, and a one-event input script. Reported per run and
// as median and spread: the time from starting the process to the scripted event's line in
// run/session.jsonl, the resident memory a few seconds after start (all of it, and the anonymous
// part: the program's own), and the CPU time the program
// spends over a stretch at rest. The program's CPU time and page faults until the first event are
// printed beside it: on a busy machine the CPU time moves far less than the elapsed time, and the
// page faults (each page of memory and of the libraries first touched) not at all.
//
//   startup_bench [--program PATH] [--runs N] [--settle SECONDS] [--rest SECONDS] [--late-event SECONDS]
//                 --late-event adds a second movement that many seconds after the taps are live
//                 (past the end of start-up): its delay through the program, from its time in the
//                 script to its line in the record, and the page faults of that stretch at rest
//   startup_bench --stores RUNS   the first event with 10, 1,000 x 18 and 10,000 stored applications
//   startup_bench --homes DIR     only writes those three platform homes under DIR (to profile a start)
//   startup_bench --parse-once FILE  libplist's first parse of FILE in this fresh process: CPU ms
//
// PATH defaults to bin/nimbrevaxon of the build tree this benchmark belongs to.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plist/plist.h>

#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/persistence.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace nv::settings;

const char* kMachine = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>InputScript</key><string>script.plist</string>
  <key>Displays</key><array>
    <dict><key>id</key><integer>1</integer><key>uuid</key><string>37D8832A-2D66-02CA-B9F7-8F30A301B230</string>
      <key>width</key><integer>1728</integer><key>height</key><integer>1117</integer>
      <key>refreshRate</key><integer>120</integer><key>main</key><true/></dict>
    <dict><key>id</key><integer>2</integer><key>uuid</key><string>5B1C0D2E-1F3A-4B5C-8D6E-7F8091A2B3C4</string>
      <key>x</key><integer>1728</integer><key>width</key><integer>2560</integer><key>height</key><integer>1440</integer>
      <key>refreshRate</key><integer>60</integer></dict>
  </array>
  <key>HIDDevices</key><array>
    <dict>
      <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
      <key>Transport</key><string>USB</string><key>Product</key><string>USB Receiver</string>
      <key>Manufacturer</key><string>Logitech</string>
      <key>PrimaryUsagePage</key><integer>65280</integer><key>PrimaryUsage</key><integer>1</integer>
      <key>Receiver</key><dict>
        <key>Kind</key><string>Unifying</string>
        <key>Paired</key><array>
          <dict><key>Slot</key><integer>1</integer><key>Kind</key><integer>2</integer>
            <key>Name</key><string>M720 Triathlon</string>
            <key>Features</key><array><integer>0</integer><integer>1</integer><integer>4096</integer>
              <integer>8705</integer><integer>6915</integer></array>
            <key>DPIList</key><array><integer>800</integer><integer>1600</integer></array>
            <key>DPI</key><integer>800</integer><key>BatteryLevel</key><integer>50</integer></dict>
        </array></dict>
    </dict>
    <dict>
      <key>VendorID</key><integer>1133</integer><key>ProductID</key><integer>50475</integer>
      <key>Transport</key><string>USB</string>
      <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>2</integer>
    </dict>
    <dict>
      <key>VendorID</key><integer>1452</integer><key>ProductID</key><integer>641</integer>
      <key>Transport</key><string>USB</string><key>Product</key><string>Magic Keyboard</string>
      <key>Manufacturer</key><string>Apple Inc.</string>
      <key>PrimaryUsagePage</key><integer>1</integer><key>PrimaryUsage</key><integer>6</integer>
      <key>DeviceUsagePairs</key><array><dict><key>DeviceUsagePage</key><integer>1</integer>
        <key>DeviceUsage</key><integer>6</integer></dict></array>
    </dict>
  </array>
</dict></plist>
)";

// One mouse movement as soon as the taps are live.
const char* kScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
  <dict><key>time</key><real>0</real><key>type</key><integer>5</integer>
    <key>location</key><array><real>400</real><real>300</real></array></dict>
</array></plist>
)";

// The second movement's time after the taps are live; none when 0.
double gLateEvent = 0;

std::string scriptText() {
  if (gLateEvent <= 0) return kScript;
  std::string s = kScript;
  const std::string late = "  <dict><key>time</key><real>" + std::to_string(gLateEvent) +
                           "</real><key>type</key><integer>5</integer>\n"
                           "    <key>location</key><array><real>410</real><real>300</real></array></dict>\n";
  s.insert(s.rfind("</array></plist>"), late);
  return s;
}

void writeText(const fs::path& path, const char* text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// The settings of apps applications, each with 12 button and 6 key bindings when bound, stored
// as the program saves them.
void storeSettings(const fs::path& home, int appCount = 50, bool bound = true) {
  ::setenv("NIMBREVAXON_HOME", home.c_str(), 1);
  nv::platform::UserDefaults::resetShared();
  AppMap apps;
  for (int app = 0; app <= appCount; ++app) {
    AnApp entry;
    for (int i = 0; i < (bound ? 12 : 0); ++i) {
      BindAction b;
      b.actionSel = i % 58;
      auto ges = static_cast<ActGes>(i % 4);
      auto dir = ges == ActGes::Move ? ActDir::Up : ActDir::None;
      entry.btn[2 + i % 4][static_cast<std::uint64_t>(i / 4) * 0x20000][ges][dir] = b;
    }
    for (int i = 0; i < (bound ? 6 : 0); ++i) {
      BindAction b;
      b.isHotkey = true;
      b.hotkeyKey = static_cast<std::uint16_t>(i);
      b.hotkeyMod = 0x100000;
      b.hotkeyName = "\u2318" + std::to_string(i);
      entry.key[static_cast<std::uint64_t>(i)][0x100000] = b;
    }
    apps[app == 0 ? std::string() : "com.example.app" + std::to_string(app)] = std::move(entry);
  }
  sharedApps().a.set(std::move(apps));
  if (!saveSettingsToDefaults()) {
    std::fprintf(stderr, "startup_bench: cannot store the settings in %s\n", home.c_str());
    std::exit(2);
  }
  nv::platform::UserDefaults::resetShared();
  ::unsetenv("NIMBREVAXON_HOME");
}

fs::path makeTemplate(const std::string& name = "template", int appCount = 50, bool bound = true,
                      const fs::path& under = {}) {
  fs::path root = under;
  if (root.empty()) {
    char dir[] = "/tmp/nv-startup-XXXXXX";
    if (!::mkdtemp(dir)) {
      std::perror("startup_bench: mkdtemp");
      std::exit(2);
    }
    root = dir;
  }
  fs::path home = root / name;
  fs::create_directories(home);
  writeText(home / "machine.plist", kMachine);
  writeText(home / "script.plist", scriptText().c_str());
  storeSettings(home, appCount, bound);
  return home;
}

// The stored applications' blob, as the program reads it at start.
std::vector<std::uint8_t> storedAppsBlob(const fs::path& home) {
  ::setenv("NIMBREVAXON_HOME", home.c_str(), 1);
  nv::platform::UserDefaults::resetShared();
  auto v = nv::platform::UserDefaults::standard().value("appitems");
  nv::platform::UserDefaults::resetShared();
  ::unsetenv("NIMBREVAXON_HOME");
  return v.data;
}

// CPU time of libplist's raw parse of the blob (the tree only, nothing decoded): median of reps.
double rawParseMs(const std::vector<std::uint8_t>& blob, int reps) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(blob.data()), static_cast<std::uint32_t>(blob.size()), &root);
    plist_free(root);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    t.push_back(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// CPU time of libplist's first raw parse of the blob in a fresh process (this program started
// again with --parse-once), as the program decodes its store: once, at start, in a process of
// its own, with a heap and caches that hold nothing yet. Negative when it failed.
double coldParseMs(const std::string& self, const fs::path& blobFile) {
  const std::string command = "'" + self + "' --parse-once '" + blobFile.string() + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  double ms = -1;
  if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
  return ::pclose(p) == 0 ? ms : -1;
}

// The --parse-once side: the file's first parse (and free), CPU time in ms on stdout.
int parseOnce(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (blob.empty()) return 1;
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  plist_t root = nullptr;
  plist_from_bin(blob.data(), static_cast<std::uint32_t>(blob.size()), &root);
  plist_free(root);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  std::printf("%.3f\n", static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-6);
  return root ? 0 : 1;
}

// A line of /proc/<pid>/status in KiB: "VmRSS:" (all resident pages, file pages shared with
// others included) or "RssAnon:" (the program's own memory: heap, stacks, anonymous maps).
long long statusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  return -1;
}

struct Usage {
  double cpuSeconds = -1;  // user and system time
  long long minorFaults = -1;
};

Usage usage(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0, minflt = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 10) minflt = std::stoull(field);
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return {static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
          static_cast<long long>(minflt)};
}

double cpuSeconds(pid_t pid) { return usage(pid).cpuSeconds; }

bool hasLine(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 && std::memchr(buf, '\n', static_cast<std::size_t>(n)) != nullptr;
}

// Stops the program and anything it started that names this home (the helper).
void stop(pid_t pid, const fs::path& home) {
  ::kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home / "run", ec)) {
    if (entry.path().extension() != ".pid") continue;
    std::ifstream in(entry.path());
    long helper = 0;
    if (in >> helper && helper > 1) ::kill(static_cast<pid_t>(helper), SIGTERM);
  }
}

struct Run {
  double firstEventMs = -1;
  double cpuToFirstEventMs = -1;  // the program's own CPU time until then: steadier on a busy machine
  double faultsToFirstEvent = -1;  // pages first touched until then: the same on any machine
  double rssMiB = -1;
  double anonMiB = -1;
  double restCpuMs = -1;
  double lateDelayMs = -1;   // the late movement's line time less its script time
  double lateFaults = -1;    // page faults from the memory's sample to the late movement's line
};

// The record's line number index (from 0), or empty when it is not there yet.
std::string sessionLineAt(const fs::path& path, int index) {
  std::ifstream in(path);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == index) return in.eof() ? std::string() : line;  // a line still being written has no newline
  return {};
}

Run runOnce(const std::string& program, const fs::path& templ, int index, double settle, double rest) {
  fs::path home = templ.parent_path() / ("run" + std::to_string(index));
  fs::copy(templ, home, fs::copy_options::recursive);
  std::string homeVar = "NIMBREVAXON_HOME=" + home.string();
  std::vector<std::string> envText{homeVar, "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "NIMBREVAXON_HOME=", 17) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
      envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};

  Run r;
  auto session = home / "run" / "session.jsonl";
  auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    std::perror("startup_bench: posix_spawn");
    std::exit(2);
  }
  while (!hasLine(session)) {
    if (Clock::now() - start > std::chrono::seconds(30) || ::waitpid(pid, nullptr, WNOHANG) != 0) {
      std::fprintf(stderr, "startup_bench: run %d saw no scripted event\n", index);
      stop(pid, home);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  r.firstEventMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const Usage atFirst = usage(pid);
  r.cpuToFirstEventMs = atFirst.cpuSeconds * 1000.0;
  r.faultsToFirstEvent = static_cast<double>(atFirst.minorFaults);
  std::this_thread::sleep_until(start + std::chrono::duration<double>(settle));
  r.rssMiB = static_cast<double>(statusKiB(pid, "VmRSS:")) / 1024.0;
  r.anonMiB = static_cast<double>(statusKiB(pid, "RssAnon:")) / 1024.0;
  const Usage atRest = usage(pid);
  double cpu0 = atRest.cpuSeconds;
  std::this_thread::sleep_for(std::chrono::duration<double>(rest));
  r.restCpuMs = (cpuSeconds(pid) - cpu0) * 1000.0;
  if (gLateEvent > 0) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(gLateEvent + 30);
    std::string line;
    while ((line = sessionLineAt(session, 1)).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto at = line.find("\"time\":");
    if (at != std::string::npos) {
      r.lateDelayMs = (std::atof(line.c_str() + at + 7) - gLateEvent) * 1000.0;
      r.lateFaults = static_cast<double>(usage(pid).minorFaults - atRest.minorFaults);
    } else {
      std::fprintf(stderr, "startup_bench: run %d saw no late event\n", index);
    }
  }
  stop(pid, home);
  fs::remove_all(home);
  return r;
}

void report(const char* what, const char* unit, std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
  if (values.empty()) {
    std::printf("%-32s no figures\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  std::printf("%-32s median %8.1f %-4s (min %.1f, max %.1f, n %zu)\n", what, median, unit, values.front(),
              values.back(), n);
}

// The first event's delay with three stored sizes, the runs interleaved (one of each in turn),
// beside libplist's raw parse of each store's blob, by two references: the first parse in a
// fresh process, timed in turn with the program's runs (the goal's: the program decodes its
// store once, at start, in a fresh process), and the median of 15 warm parses in this process
// (a heap already grown and warm caches, which the program never has at start).
int compareStores(const std::string& program, const std::string& self, int runs) {
  struct Shape {
    const char* name;
    int apps;
    bool bound;
    fs::path home;
    std::size_t bytes = 0;
    double warmParseMs = 0;
    fs::path blobFile;
    std::vector<double> first, cpu, faults, cold;
  };
  std::vector<Shape> shapes{{"10 exceptions", 10, false, {}, 0, 0, {}, {}, {}, {}, {}},
                            {"1,000 applications x 18 bindings", 1000, true, {}, 0, 0, {}, {}, {}, {}, {}},
                            {"10,000 exceptions", 10000, false, {}, 0, 0, {}, {}, {}, {}, {}}};
  fs::path root = makeTemplate("small", 10, false).parent_path();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    auto& s = shapes[i];
    s.home = i == 0 ? root / "small" : makeTemplate("store" + std::to_string(i), s.apps, s.bound, root);
    auto blob = storedAppsBlob(s.home);
    s.bytes = blob.size();
    s.warmParseMs = rawParseMs(blob, 15);
    s.blobFile = root / ("blob" + std::to_string(i) + ".bplist");
    std::ofstream(s.blobFile, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()),
                                                       static_cast<std::streamsize>(blob.size()));
  }
  int index = 0;
  for (int r = 0; r < runs; ++r)
    for (auto& s : shapes) {
      Run one = runOnce(program, s.home, 1000 + index++, 0, 0);
      s.first.push_back(one.firstEventMs);
      s.cpu.push_back(one.cpuToFirstEventMs);
      s.faults.push_back(one.faultsToFirstEvent);
      s.cold.push_back(coldParseMs(self, s.blobFile));
    }
  auto med = [](std::vector<double> v) {
    std::erase_if(v, [](double x) { return x < 0; });
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  auto range = [](std::vector<double> v) {
    std::erase_if(v, [](double x) { return x < 0; });
    if (v.empty()) return std::pair{-1.0, -1.0};
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return std::pair{*lo, *hi};
  };
  std::printf("first event by stored size (%d interleaved runs each; elapsed, and the program's CPU until then)\n",
              runs);
  for (auto& s : shapes) {
    auto [lo, hi] = range(s.first);
    auto [coldLo, coldHi] = range(s.cold);
    std::printf(
        "%-34s %8.1f KB  first event %8.1f ms (%.1f-%.1f), CPU %7.1f ms, %6.0f page faults; libplist raw parse: "
        "first in a fresh process %7.1f ms (%.1f-%.1f), warm in this one %7.1f ms\n",
        s.name, static_cast<double>(s.bytes) / 1000.0, med(s.first), lo, hi, med(s.cpu), med(s.faults), med(s.cold),
        coldLo, coldHi, s.warmParseMs);
  }
  const auto& small = shapes[0];
  for (std::size_t i = 1; i < shapes.size(); ++i) {
    const auto& s = shapes[i];
    const double elapsed = med(s.first) - med(small.first), cpu = med(s.cpu) - med(small.cpu);
    std::printf("%s minus 10 exceptions: %.1f ms elapsed, %.1f ms CPU = %.2f x / %.2f x its first raw parse in a "
                "fresh process (goal <= 1.5); %.2f x / %.2f x its warm raw parse\n",
                s.name, elapsed, cpu, elapsed / med(s.cold), cpu / med(s.cold), elapsed / s.warmParseMs,
                cpu / s.warmParseMs);
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::canonical("/proc/self/exe");
  std::string program = (self.parent_path().parent_path() / "bin/nimbrevaxon").string();
  int runs = 8;
  double settle = 3, rest = 10;
  int stores = 0;
  std::string homes;
  if (argc == 3 && std::string(argv[1]) == "--parse-once") return parseOnce(argv[2]);
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--program") program = argv[i + 1];
    else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--settle") settle = std::atof(argv[i + 1]);
    else if (a == "--rest") rest = std::atof(argv[i + 1]);
    else if (a == "--stores") stores = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--homes") homes = argv[i + 1];
    else if (a == "--late-event") gLateEvent = std::atof(argv[i + 1]);
    else {
      std::fprintf(stderr,
                   "usage: startup_bench [--program PATH] [--runs N] [--settle S] [--rest S] [--stores RUNS] [--homes DIR] [--late-event S]\n");
      return 2;
    }
  }
  if (!homes.empty()) {
    fs::create_directories(homes);
    for (auto [name, apps, bound] : {std::tuple{"small", 10, false}, {"store1", 1000, true}, {"store2", 10000, false}})
      std::printf("%s\n", makeTemplate(name, apps, bound, homes).c_str());
    return 0;
  }
  if (stores > 0) return compareStores(program, self.string(), stores);
  fs::path templ = makeTemplate();
  std::printf("program: %s\n%d runs; memory %.0f s after start, CPU over %.0f s after that\n", program.c_str(), runs,
              settle, rest);
  std::vector<double> first, firstCpu, firstFaults, rss, anon, cpu, late, lateFaults;
  for (int i = 0; i < runs; ++i) {
    Run r = runOnce(program, templ, i, settle, rest);
    std::printf("run %d: first event %.1f ms (CPU %.0f ms, %.0f page faults), resident %.1f MiB (anonymous %.1f MiB), "
                "CPU at rest %.1f ms",
                i + 1, r.firstEventMs, r.cpuToFirstEventMs, r.faultsToFirstEvent, r.rssMiB, r.anonMiB, r.restCpuMs);
    if (gLateEvent > 0)
      std::printf(", late movement %.2f ms after its time (%.0f page faults since the memory's sample)", r.lateDelayMs,
                  r.lateFaults);
    std::printf("\n");
    std::fflush(stdout);
    first.push_back(r.firstEventMs);
    firstCpu.push_back(r.cpuToFirstEventMs);
    firstFaults.push_back(r.faultsToFirstEvent);
    rss.push_back(r.rssMiB);
    anon.push_back(r.anonMiB);
    cpu.push_back(r.restCpuMs);
    late.push_back(r.lateDelayMs);
    lateFaults.push_back(r.lateFaults);
  }
  report("start to first event", "ms", first);
  report("CPU time until then", "ms", firstCpu);
  report("page faults until then", "", firstFaults);
  report("resident memory after start", "MiB", rss);
  report("anonymous memory after start", "MiB", anon);
  report("CPU at rest", "ms", cpu);
  if (gLateEvent > 0) {
    report("late movement's delay", "ms", late);
    report("page faults at rest and for it", "", lateFaults);
  }
  fs::remove_all(templ.parent_path());
  return 0;
}
