// Input while the windows work, in the real program: a stream of pointer moves 10 ms apart (the
// input script) goes on while a person (real X input on a virtual display, through the Xvfb
// driver) opens each tab of the settings panel, the installed and running applications' pickers,
// the three popovers of an exception, and types in the installed picker's search field. The home
// holds 20,000 application bundles, 20 of them with 4096 x 4096 icons, and 1,000 stored
// exceptions (the 20 with the big icons among them).
//
// Printed: the lateness of the stream (each move's arrival in run/session.jsonl minus the time the
// script gives it), largest, 99th percentile and median; the program's peak resident memory
// (VmHWM); its resident memory at rest before the panel opened (once start-up's scan of the
// installed applications is in and its pages are marked), with every tab shown, and 30 s
// (--idle) after the panel was closed, and how much of each is its own (anonymous) memory; after
// each step, the peak so far (where the peak was reached) and the major page faults it took;
// /proc/loadavg at the start and at the end (the figures are only as quiet as the machine). The ui
// map the driver reads is written by the program on its main loop too, in both the figures before
// and after. Last, the largest lateness during the window work (panel opened to panel closed)
// beside the largest in the idle stretch after it, and what the window work adds: on a busy
// machine the idle stretch's lateness is the machine's, the difference the windows'. The two are
// taken over stretches of the same length: the idle wait lasts at least as long as the window
// work, and the stretch compared is its last one that long.
//
//   apps_input_bench [--program-dir DIR] [--apps N] [--big N] [--exceptions N] [--seconds S]
//                    [--idle S] [--late MS] [--trace MS] [--burn] [--rest-wait S] [--xserver-cpus LIST]
//
// DIR holds bin/nimbrevaxon (default: the build tree of this benchmark); S is how long the stream
// runs (it must outlast the window work; moves after the work are counted as well); with --late,
// every move later than MS milliseconds is listed with when it was due (to find a stall); with
// --trace, the program traces its main loop (NIMBREVAXON_LOOP_TRACE) and each serving of due work
// later than MS milliseconds is listed with the step it fell in and what the main thread did; with
// --burn, a process spinning on the CPU for every core it may run on (under taskset, those) runs
// from before the program starts to the end (they die with the benchmark, however it ends);
// --rest-wait is how long to wait for the program to say it is at rest (default 120 s; a build
// older than that signal never says so, and is measured when the wait ends); --xserver-cpus puts
// the X server (Xvfb) on the cores LIST names, as taskset writes them ("2-5", "0,3"); without it
// the X server runs where the benchmark does, on the program's cores (under taskset, the same
// ones). Where each runs is printed: on two busy cores a round trip to an X server beside the
// program waits for those cores too.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/many_apps.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBaseX = 200, kBaseY = 200, kPerRow = 1000;
constexpr double kStart = 0.5, kStep = 0.01;

// A set of cores as taskset writes it ("6,7", "2-5,7"); nullopt when it does not read as one.
std::optional<cpu_set_t> parseCpus(const std::string& text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    int from = -1, to = -1;
    char dash = 0;
    std::istringstream range(part);
    if (!(range >> from)) return std::nullopt;
    to = from;
    if (range >> dash && (dash != '-' || !(range >> to))) return std::nullopt;
    if (from < 0 || to < from || to >= CPU_SETSIZE) return std::nullopt;
    for (int c = from; c <= to; ++c) CPU_SET(c, &set);
  }
  if (CPU_COUNT(&set) == 0) return std::nullopt;
  return set;
}

std::string cpusText(const cpu_set_t& set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    int end = c;
    while (end + 1 < CPU_SETSIZE && CPU_ISSET(end + 1, &set)) ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(c);
    if (end > c) out += '-' + std::to_string(end);
    c = end;
  }
  return out.empty() ? "none" : out;
}

std::optional<cpu_set_t> coresOf(pid_t pid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(pid, sizeof set, &set) != 0) return std::nullopt;
  return set;
}

// Every thread of the process onto the cores (threads it makes later take them from these).
bool placeProcess(pid_t pid, const cpu_set_t& cores) {
  bool all = true;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    all = ::sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof cores, &cores) == 0 && all;
  return all && !ec;
}

// Where the X server runs beside the program: the cores of each, and whether they share any.
void printPlacement(pid_t server, pid_t program, bool placed) {
  const auto x = coresOf(server), p = coresOf(program);
  if (!x || !p) return;
  cpu_set_t both;
  CPU_AND(&both, &*x, &*p);
  const char* how = CPU_EQUAL(&*x, &*p) ? "with the program, on the same cores"
                    : CPU_COUNT(&both) == 0 ? "apart from the program, no core shared"
                                            : "sharing some cores with the program";
  std::printf("X server (Xvfb, pid %d) on cores %s, the program on cores %s: %s (%s)\n", static_cast<int>(server),
              cpusText(*x).c_str(), cpusText(*p).c_str(), how,
              placed ? "--xserver-cpus" : "the default: where the benchmark runs");
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

long long statusKiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

double mib(long long kib) { return kib / 1024.0; }

// The program's major page faults so far: pages it waited for the disk to read (a library's code
// or a font the system had dropped from its cache), the stalls that are not the program's work.
long long majorFaults(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
  for (int i = 0; i < 10 && fields >> field; ++i) {
  }
  return std::atoll(field.c_str());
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
  std::ofstream(home / "machine.plist", std::ios::trunc)
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string>
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>41</integer><key>bundleIdentifier</key><string>org.example.running</string><key>localizedName</key><string>Running</string></dict>
</array></dict></plist>)";
}

// The exceptions, stored as the program saves them: the first `count` bundles.
void storeExceptions(const std::vector<nv::test::InstalledBundle>& bundles, int count) {
  nv::platform::UserDefaults::resetShared();
  nv::settings::AppMap apps;
  apps[""];
  for (int i = 0; i < count && i < static_cast<int>(bundles.size()); ++i) {
    nv::settings::AnApp entry;
    entry.url = {"file://" + bundles[static_cast<std::size_t>(i)].path.string(), std::nullopt};
    apps[bundles[static_cast<std::size_t>(i)].id] = std::move(entry);
  }
  nv::settings::sharedApps().a.set(std::move(apps));
  if (!nv::settings::saveSettingsToDefaults()) {
    std::fprintf(stderr, "apps_input_bench: cannot store the settings\n");
    std::exit(2);
  }
  nv::platform::UserDefaults::resetShared();
}

struct Lateness {
  std::vector<double> late;  // seconds, one a move that arrived, sorted
  std::vector<std::pair<double, double>> byTime;  // (script time, lateness), in arrival order
  int expected = 0;
};

// A step of the window work, timed by the bench's clock (seconds after the program started).
struct Step {
  std::string what;
  double from = 0, to = 0;
  long long rssKiB = -1;  // the program's resident memory when it ended
  long long peakKiB = -1;  // its peak resident memory (VmHWM) so far
  long long majorFaults = -1;  // its major page faults so far
};
pid_t program = -1;

Lateness readStream(const fs::path& home, double seconds) {
  Lateness out;
  out.expected = static_cast<int>(seconds / kStep);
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
    if (x < kBaseX || x >= kBaseX + kPerRow || i < 0 || i >= out.expected) continue;
    out.late.push_back(time - (kStart + i * kStep));
    out.byTime.emplace_back(kStart + i * kStep, time - (kStart + i * kStep));
  }
  std::sort(out.late.begin(), out.late.end());
  return out;
}

std::vector<Step> steps;
std::chrono::steady_clock::time_point started;
double sinceStart() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

bool step(bool ok, const char* what) {
  const double now = sinceStart();
  steps.push_back({what, steps.empty() ? 0 : steps.back().to, now, statusKiB(program, "VmRSS:"),
                   statusKiB(program, "VmHWM:"), majorFaults(program)});
  std::printf("  %-44s %s\n", what, ok ? "done" : "FAILED");
  std::fflush(stdout);
  return ok;
}

// The session time of the first move seen and when the bench saw it: how the session's clock
// (seconds after the taps went live) sits on the bench's.
std::optional<double> sessionOffset(const fs::path& home) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(home / "run" / "session.jsonl");
    std::string line;
    if (std::getline(in, line)) {
      const auto t = line.find("\"time\":");
      if (t != std::string::npos) return sinceStart() - std::strtod(line.c_str() + t + 7, nullptr);
    }
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// A process spinning on the CPU for each core, for as long as this object lives. Each also dies
// with the benchmark (a crash or a kill included), so none is ever left behind.
class Burners {
 public:
  explicit Burners(bool on) {
    if (!on) return;
    // The cores this benchmark may run on (under taskset, only those), each burned once.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                           ? std::max(1, CPU_COUNT(&allowed))
                           : std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const pid_t parent = ::getpid();
    std::fflush(stdout);  // a child must not hold a copy of what is buffered
    for (long i = 0; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);  // the benchmark ended before the line above
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
    std::printf("burning: %zu processes spinning, one per core\n", pids_.size());
  }
  ~Burners() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Burners(const Burners&) = delete;
  Burners& operator=(const Burners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace

int main(int argc, char** argv) {
  int apps = 20000, big = 20, exceptions = 1000;
  double seconds = 120, idle = 30, lateMs = -1, traceMs = -1, restWait = 120;
  bool burn = false;
  std::optional<cpu_set_t> xserverCpus;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--burn") {
      burn = true;
      --i;  // takes no value
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "apps_input_bench: %s wants a value\n", a.c_str());
      return 2;
    } else if (a == "--program-dir") ::setenv("NV_BINARY_DIR", argv[i + 1], 1);
    else if (a == "--apps") apps = std::atoi(argv[i + 1]);
    else if (a == "--big") big = std::atoi(argv[i + 1]);
    else if (a == "--exceptions") exceptions = std::atoi(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--idle") idle = std::atof(argv[i + 1]);
    else if (a == "--late") lateMs = std::atof(argv[i + 1]);
    else if (a == "--trace") traceMs = std::atof(argv[i + 1]);
    else if (a == "--rest-wait") restWait = std::atof(argv[i + 1]);
    else if (a == "--xserver-cpus") {
      xserverCpus = parseCpus(argv[i + 1]);
      if (!xserverCpus) {
        std::fprintf(stderr, "apps_input_bench: --xserver-cpus wants cores as taskset writes them (2-5,7), not %s\n",
                     argv[i + 1]);
        return 2;
      }
    }
    else {
      std::fprintf(stderr, "apps_input_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::printf("program %s/bin/nimbrevaxon\nloadavg at start: %s\n", nv::test::binaryDir().c_str(), loadavg().c_str());
  nv::test::TempHome home;
  const auto bundles = nv::test::installManyBundles(home.path(), apps, big);
  if (static_cast<int>(bundles.size()) != apps) {
    std::fprintf(stderr, "apps_input_bench: cannot make the bundles\n");
    return 2;
  }
  storeExceptions(bundles, exceptions);
  writeScript(home.path(), seconds);
  std::printf("home: %d bundles (%d with %dx%d icons), %d exceptions, a move every 10 ms for %.0f s\n", apps, big,
              4096, 4096, exceptions, seconds);

  const Burners burners(burn);
  nv::test::XvfbSession x;
  if (!x.ok()) {
    std::fprintf(stderr, "apps_input_bench: %s\n", x.error().c_str());
    return 2;
  }
  if (xserverCpus && !placeProcess(x.serverPid(), *xserverCpus)) {
    std::fprintf(stderr, "apps_input_bench: cannot put the X server on cores %s\n", cpusText(*xserverCpus).c_str());
    return 2;
  }
  started = std::chrono::steady_clock::now();
  const fs::path traceFile = home.path() / "loop-trace.txt";
  std::map<std::string, std::string> env;
  if (traceMs >= 0) env["NIMBREVAXON_LOOP_TRACE"] = std::to_string(traceMs);
  if (!x.startProgram(home, {}, env, traceMs >= 0 ? traceFile.string() : std::string())) {
    std::fprintf(stderr, "apps_input_bench: the program did not start\n");
    return 2;
  }
  const pid_t pid = x.pid();
  program = pid;
  // Threads the X server started since are placed too.
  if (xserverCpus) placeProcess(x.serverPid(), *xserverCpus);
  printPlacement(x.serverPid(), pid, xserverCpus.has_value());
  const auto offset = sessionOffset(home.path());
  // At rest once start-up's work beside the main loop is over: on a busy machine the scan of the
  // installed applications runs seconds after the program answers, and memory measured before it
  // is in would make the closed panel look as if it kept the lists.
  step(x.waitForRest(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(restWait))),
       "started, at rest");
  std::printf("  at rest %.1f s after the program started\n", sinceStart());
  const long long atRest = statusKiB(pid, "VmRSS:");
  const long long anonAtRest = statusKiB(pid, "RssAnon:");
  bool ok = step(x.openPanel(), "panel opened");
  const auto noEffect = [] { return true; };
  for (int tab : {0, 1, 2, 3, 5, 4}) {
    const std::string name = "tab " + std::to_string(tab);
    ok = step(x.clickEntry("tab", std::to_string(tab), noEffect), name.c_str()) && ok;
  }
  ok = step(x.waitForEntry("widget", "addInstalled", 20s).has_value(), "Apps tab shown") && ok;
  // The installed picker: opened once the tab's scan is in (its rows show), then searched.
  bool listed = false;
  for (int attempt = 0; attempt < 5 && !listed; ++attempt) {
    x.clickEntry("widget", "addInstalled", [&] { return x.windowOfClass("nv::ui::apps::AppPicker").has_value(); });
    listed = x.waitForEntry("pickerRow", "App00000", 10s).has_value();
    if (!listed) {
      x.key("Escape");
      x.waitForNoWindowOfClass("nv::ui::apps::AppPicker");
    }
  }
  ok = step(listed, "installed picker open, rows shown") && ok;
  char last[16];
  std::snprintf(last, sizeof last, "App%05d", apps - 1);
  ok = step(nv::test::capture({"xdotool", "type", "--delay", "80", last}, {{"DISPLAY", x.display()}}).has_value() &&
                x.waitForEntry("pickerRow", last, 30s).has_value(),
            "typed the last application's name") && ok;
  ok = step(x.key("Escape") && x.waitForNoWindowOfClass("nv::ui::apps::AppPicker"), "installed picker closed") && ok;
  ok = step(x.clickEntry("widget", "addRunning", [&] { return x.windowOfClass("nv::ui::apps::AppPicker").has_value(); }),
            "running picker open") && ok;
  ok = step(x.key("Escape") && x.waitForNoWindowOfClass("nv::ui::apps::AppPicker"), "running picker closed") && ok;
  for (const char* control : {"scrollButton", "keyButton", "nameArea"}) {
    const std::string what = std::string("popover of ") + control;
    ok = step(x.clickEntry("widget", control, [&] { return x.windowOfClass("nv::ui::apps::AppPopover").has_value(); }) &&
                  x.key("Escape") && x.waitForNoWindowOfClass("nv::ui::apps::AppPopover"),
              what.c_str()) && ok;
  }
  x.settle();
  const long long allShown = statusKiB(pid, "VmRSS:");
  const long long anonAllShown = statusKiB(pid, "RssAnon:");
  const auto item = x.statusItem();
  ok = step(item && x.clickUntil(item->centerX(), item->centerY(), [&] { return !x.hasEntry("window", "Nimbrevaxon"); }),
            "panel closed") && ok;
  // The idle stretch lasts at least as long as the window work, so that its largest lateness is
  // taken over as long a stretch (on a busy machine the largest grows with the length).
  const double workLength = steps.back().to - steps[1].from;
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  const long long afterClose = statusKiB(pid, "VmRSS:");
  const long long anonAfterClose = statusKiB(pid, "RssAnon:");
  if (workLength > idle) std::this_thread::sleep_for(std::chrono::duration<double>(workLength - idle));
  // The rest of the stream, waited out before it is read: reading it meanwhile would take the
  // very cores the program runs on.
  const auto streamEnd = started + std::chrono::duration<double>(seconds + 15);
  steps.push_back(
      {"idle after closing", steps.back().to, sinceStart(), afterClose, statusKiB(pid, "VmHWM:"), majorFaults(pid)});
  if (offset) std::this_thread::sleep_until(started + std::chrono::duration<double>(*offset + kStart + seconds + 0.5));
  while (std::chrono::steady_clock::now() < streamEnd) {
    if (readStream(home.path(), seconds).late.size() >= static_cast<std::size_t>(seconds / kStep)) break;
    std::this_thread::sleep_for(500ms);
  }
  const long long peak = statusKiB(pid, "VmHWM:");
  x.quitProgram();

  const Lateness s = readStream(home.path(), seconds);
  if (s.late.empty()) {
    std::fprintf(stderr, "apps_input_bench: no moves arrived\n");
    return 1;
  }
  const auto at = [&](double q) { return s.late[std::min(s.late.size() - 1, static_cast<std::size_t>(q * s.late.size()))]; };
  std::printf("moves arrived: %zu of %d\n", s.late.size(), s.expected);
  std::printf("lateness: largest %.1f ms, 99th percentile %.1f ms, median %.1f ms\n", s.late.back() * 1000,
              at(0.99) * 1000, at(0.5) * 1000);
  // Each step's largest lateness: the moves due (on the bench's clock) while it ran.
  long long previousFaults = 0;
  if (offset)
    for (const auto& st : steps) {
      double worst = 0;
      for (const auto& [due, late] : s.byTime) {
        const double at = *offset + due;
        if (at >= st.from && at <= st.to) worst = std::max(worst, late);
      }
      std::printf("  %-36s %6.1f s to %6.1f s: largest lateness %7.1f ms, RSS after %6.1f MiB, peak so far %6.1f MiB, "
                  "major faults %lld\n",
                  st.what.c_str(), st.from, st.to, worst * 1000, mib(st.rssKiB), mib(st.peakKiB),
                  st.majorFaults - previousFaults);
      previousFaults = st.majorFaults;
    }
  // The window work against the idle stretch after it, in the same run: the first is the
  // machine's lateness plus the windows', the second the machine's alone.
  if (offset && steps.size() > 2) {
    // Largest and 99th percentile (ms) of the moves due in [from, to].
    const auto within = [&](double from, double to) {
      std::vector<double> in;
      for (const auto& [due, late] : s.byTime)
        if (*offset + due >= from && *offset + due <= to) in.push_back(late * 1000);
      std::sort(in.begin(), in.end());
      if (in.empty()) return std::pair<double, double>{0, 0};
      return std::pair<double, double>{in.back(), in[std::min(in.size() - 1, in.size() * 99 / 100)]};
    };
    const double workFrom = steps[1].from, workTo = steps[steps.size() - 2].to, length = workTo - workFrom;
    const auto [work, work99] = within(workFrom, workTo);
    // Against the last stretch of the idle wait as long as the window work (the closing's own
    // aftermath, the content destroyed and memory handed back, falls before it when the wait is
    // longer), and the spread of the largest over every such stretch of the wait.
    const double idleTo = steps.back().to, idleFrom = std::max(steps.back().from, idleTo - length);
    const auto [rest, rest99] = within(idleFrom, idleTo);
    std::vector<double> slices;
    for (double to = idleTo; to - length >= steps.back().from - 1e-9 && length > 0; to -= length)
      slices.push_back(within(to - length, to).first);
    std::sort(slices.begin(), slices.end());
    // On a slow machine the window work can outlast the stream: then there is nothing to compare.
    if (*offset + kStart + seconds < steps.back().to)
      std::printf("the stream ended %.1f s before the idle stretch did: run it longer (--seconds)\n",
                  steps.back().to - (*offset + kStart + seconds));
    std::printf("largest lateness: window work %.1f ms, idle stretch after it %.1f ms, the window work adds %.1f ms "
                "(budget 17 ms)%s\n",
                work, rest, work - rest, burn ? ", beside the burners" : "");
    // The largest of a stretch grows with its length on a busy machine (a rare long wait for the
    // CPU): the 99th percentiles and the lengths put it in proportion.
    std::printf("  99th percentile: window work %.1f ms over %.1f s, idle stretch %.1f ms over %.1f s\n", work99,
                length, rest99, idleTo - idleFrom);
    if (!slices.empty())
      std::printf("  largest in each %.1f s of the %.1f s idle wait: least %.1f ms, median %.1f ms, most %.1f ms (%zu "
                  "stretches)\n",
                  length, idleTo - steps.back().from, slices.front(), slices[slices.size() / 2], slices.back(),
                  slices.size());
  }
  // The program's trace of its main loop's late servings, on the bench's clock, by step.
  if (traceMs >= 0) {
    const double startedAt = std::chrono::duration<double>(started.time_since_epoch()).count();
    // To lay the lines beside a system trace on the same clock (perf record -k CLOCK_MONOTONIC).
    std::printf("  trace times are seconds after %.6f on the monotonic clock\n", startedAt);
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("loop trace: at ");
      if (at == std::string::npos) continue;
      const double when = std::strtod(line.c_str() + at + 15, nullptr) - startedAt;
      const auto during = std::find_if(steps.begin(), steps.end(), [&](const Step& st) { return when <= st.to; });
      const auto what = line.find(" served");
      std::printf("  trace %.3f s [%s]:%s\n", when, during == steps.end() ? "after" : during->what.c_str(),
                  what == std::string::npos ? line.c_str() : line.c_str() + what);
    }
  }
  if (lateMs >= 0 && offset)
    for (const auto& [due, late] : s.byTime)
      if (late * 1000 > lateMs) std::printf("  late: due %.3f s (bench %.3f s), %.1f ms late\n", due, *offset + due, late * 1000);
  std::printf("peak RSS (VmHWM): %.1f MiB\n", mib(peak));
  std::printf("RSS: at rest %.1f MiB, every tab shown %.1f MiB, %.0f s after closing %.1f MiB\n", mib(atRest),
              mib(allShown), idle, mib(afterClose));
  // The rest of each is pages of files (the libraries' code, fonts): clean, the system's to reclaim.
  std::printf("  of which the program's own (anonymous): %.1f, %.1f, %.1f MiB\n", mib(anonAtRest), mib(anonAllShown),
              mib(anonAfterClose));
  std::printf("loadavg at end: %s\n", loadavg().c_str());
  std::printf("window work %s\n", ok ? "all done" : "NOT all done (see above)");
  std::fflush(stdout);  // before the home, 20,000 bundles, is removed
  return ok ? 0 : 1;
}
