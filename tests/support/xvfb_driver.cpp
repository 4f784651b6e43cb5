/*
 * Runs the program on a private Xvfb display and drives it like a user for end-to-end tests.
 * XvfbSession starts Xvfb and launches the program with the test's home and display. It acts
 * through xdotool and finds widgets and windows in the ui map that the program writes to
 * run/ui-map.jsonl. Each input step ends in settle, a handshake in which the driver writes a token
 * and waits for the program to echo it at the head of the map. Every tool runs through capture,
 * whose output counts only on exit status 0.
 */
#include "support/xvfb_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "support/process.h"


namespace nv::test {

namespace {

using namespace std::chrono_literals;

// Reads what is available on fd until EOF or the deadline.
bool readAll(int fd, std::string& out, std::chrono::steady_clock::time_point deadline, bool stopAtNewline) {
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll that times out or fails loops back, so the deadline check above ends the wait with
    // false.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Zero is end of file, which comes once every write end is closed; a read error also ends the
    // read as complete.
    if (n <= 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    // Used for a one-line answer: reading stops once its newline has arrived.
    if (stopAtNewline && out.find('\n') != std::string::npos) return true;
  }
}

std::string programPath() { return (binaryDir() / "bin/nimbrevaxon").string(); }

bool onPath(const char* tool) {
  // command -v exits nonzero for an unknown name, which capture turns into nullopt.
  return capture({"/bin/sh", "-c", std::string("command -v ") + tool}, {}, 5s).has_value();
}

// The value after "key": in one line of the ui map (which the program writes, one flat object
// per line).
std::size_t valueStart(const std::string& line, const char* key) {
  // The quote before the key and the colon after it keep "x" from matching inside "scrollX" and
  // "w" from matching inside "win".
  const std::string needle = std::string("\"") + key + "\":";
  const auto at = line.find(needle);
  return at == std::string::npos ? std::string::npos : at + needle.size();
}

int intField(const std::string& line, const char* key) {
  const auto at = valueStart(line, key);
  if (at == std::string::npos) return 0;
  // atoi stops at the first non-digit, such as the comma after the value.
  return std::atoi(line.c_str() + at);
}

unsigned long windowField(const std::string& line, const char* key) {
  const auto at = valueStart(line, key);
  if (at == std::string::npos) return 0;
  // A missing window yields 0, which viewable takes as no window.
  return std::strtoul(line.c_str() + at, nullptr, 10);
}

// Polls condition every interval until it holds or timeout passes: for conditions that run a
// tool, where polling every few milliseconds would load the machine the test waits on.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 25ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);  // polling interval, not a wait for an outcome
  }
}

// The value of NAME=value in xdotool's --shell output.
std::optional<unsigned long> shellValue(const std::string& text, const std::string& name) {
  const auto at = text.find(name + "=");
  if (at == std::string::npos) return std::nullopt;
  // strtoul reads the digits after the '=' up to the newline.
  return std::strtoul(text.c_str() + at + name.size() + 1, nullptr, 10);
}

std::string textField(const std::string& line, const char* key) {
  auto at = valueStart(line, key);
  if (at == std::string::npos || at >= line.size() || line[at] != '"') return {};
  std::string out;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    // A backslash makes the next character literal: the value a\"b yields a"b, and \n yields the
    // letter n.
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    out += line[at];
  }
  return out;
}

}  // namespace

std::optional<std::string> capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                   std::chrono::milliseconds timeout) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives it only a copy of the
  // write end, as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  auto envStrings = environmentWith(env);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  // The parent closes its write end right after the spawn; otherwise end of file would never come
  // on the read end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  const bool done = readAll(fds[0], out, std::chrono::steady_clock::now() + timeout, false);
  ::close(fds[0]);
  // After a timed-out read the child gets one non-blocking check (0 ms) before it is killed; after
  // end of file it may take the full timeout to exit.
  auto status = waitExit(pid, done ? timeout : 0ms);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  // A nonzero exit or death by a signal counts as failure, so callers can treat has_value as
  // success.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return out;
}

std::vector<UiEntry> readUiMap(const std::filesystem::path& home) {
  std::vector<UiEntry> out;
  // A missing map file gives an empty list.
  std::ifstream in(home / "run" / "ui-map.jsonl");
  for (std::string line; std::getline(in, line);) {
    UiEntry e;
    e.kind = textField(line, "kind");
    e.name = textField(line, "name");
    e.className = textField(line, "class");
    e.value = textField(line, "value");
    e.state = textField(line, "state");
    e.text = textField(line, "text");
    e.scrollX = intField(line, "scrollX");
    e.scrollY = intField(line, "scrollY");
    // A line without an enabled key counts as enabled; only a value of 0 marks the entry disabled.
    e.enabled = valueStart(line, "enabled") == std::string::npos || intField(line, "enabled") != 0;
    e.frame = {intField(line, "x"), intField(line, "y"), intField(line, "w"), intField(line, "h")};
    e.window = windowField(line, "win");
    out.push_back(std::move(e));
  }
  return out;
}

XvfbSession::XvfbSession(int width, int height) : width_(width), height_(height) {
  // A missing tool leaves error_ set and starts no Xvfb.
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import", "identify"})
    if (!onPath(tool)) {
      error_ = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
      return;
    }
  // Xvfb picks a free display itself and writes its number to the descriptor we pass.
  int fds[2];
  if (::pipe(fds) != 0) {
    error_ = "pipe";
    return;
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // Only the read end is close-on-exec, so Xvfb inherits the write end whose number it is given.
  xvfb_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"});
  ::close(fds[1]);
  // With the parent's write end closed, the read sees end of file if Xvfb dies without answering.
  std::string answer;
  readAll(fds[0], answer, std::chrono::steady_clock::now() + 20s, true);
  ::close(fds[0]);
  if (xvfb_ <= 0 || answer.empty() || !std::isdigit(static_cast<unsigned char>(answer[0]))) {
    error_ = "Xvfb did not start";
    return;
  }
  // An answer of 99 followed by a newline makes the display :99.
  display_ = ":" + answer.substr(0, answer.find('\n'));
}

XvfbSession::~XvfbSession() {
  // The program is quit before its display goes away.
  if (program_ > 0) quitProgram();
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    // Xvfb gets 10 s to end on SIGTERM before it is killed.
    if (!waitExit(xvfb_, 10s)) {
      ::kill(xvfb_, SIGKILL);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }
}

bool XvfbSession::startProgram(const TempHome& home, std::vector<std::string> args,
                               const std::map<std::string, std::string>& env, const std::string& stderrPath) {
  if (!ok()) return false;
  home_ = home.path();
  args.insert(args.begin(), programPath());
  // The caller's env is laid over these afterwards, so a test can replace any of them.
  std::map<std::string, std::string> all{{"NIMBREVAXON_HOME", home.path().string()},
                                         {"QT_QPA_PLATFORM", "xcb"},
                                         {"DISPLAY", display_},
                                         {"WAYLAND_DISPLAY", ""},
                                         {"NIMBREVAXON_UI_MAP", "1"},
                                         // The login item and Qt's own settings (a file dialog's
                                         // history) go to the home, not the user's.
                                         {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                         {"LSAN_OPTIONS", "suppressions=" + (fixturesDir() / "lsan-desktop.supp").string()}};
  for (auto& [k, v] : env) all[k] = v;
  program_ = spawn(args, all, stderrPath);
  if (program_ <= 0) return false;
  // Ready means the program has blocked SIGTERM and shows its status item. On a time-out program_
  // stays set, so the destructor still ends the program.
  if (!waitFor([&] { return blocksQuitSignal(program_); }, 30s)) return false;
  return waitForEntry("widget", "statusItem", 30s).has_value();
}

int XvfbSession::quitProgram() {
  if (program_ <= 0) return -1;
  const pid_t pid = program_;
  // Cleared first, so a second call or the destructor does not signal this pid again.
  program_ = -1;
  ::kill(pid, SIGTERM);
  auto status = waitExit(pid, 30s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  // Death by a signal gives 128 plus its number, so a program ended by SIGTERM (15) returns 143.
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::vector<UiEntry> XvfbSession::uiMap() const { return readUiMap(home_); }

std::optional<UiEntry> XvfbSession::entry(const std::string& kind, const std::string& name) const {
  std::optional<UiEntry> found;
  // Only entries with a positive size count; of several matches, the one farthest right wins.
  for (auto& e : uiMap())
    if (e.kind == kind && e.name == name && e.frame.w > 0 && e.frame.h > 0)
      if (!found || e.frame.x > found->frame.x) found = e;
  return found;
}

std::optional<UiEntry> XvfbSession::waitForEntry(const std::string& kind, const std::string& name,
                                                 std::chrono::milliseconds timeout) const {
  std::optional<UiEntry> found;
  waitFor([&] { return (found = entry(kind, name)).has_value(); }, timeout);
  return found;
}

bool XvfbSession::waitForNoEntry(const std::string& kind, const std::string& name,
                                 std::chrono::milliseconds timeout) const {
  return waitFor(
      [&] {
        for (auto& e : uiMap())
          if (e.kind == kind && e.name == name) return false;
        return true;
      },
      timeout);
}

std::optional<UiEntry> XvfbSession::windowOfClass(const std::string& className) const {
  std::optional<UiEntry> found;
  // Of several matching windows with a size, the last in the map wins.
  for (auto& e : uiMap())
    if (e.kind == "window" && e.className == className && e.frame.w > 0 && e.frame.h > 0) found = e;
  return found;
}

std::optional<UiEntry> XvfbSession::waitForWindowOfClass(const std::string& className,
                                                         std::chrono::milliseconds timeout) const {
  std::optional<UiEntry> found;
  waitFor([&] { return (found = windowOfClass(className)).has_value(); }, timeout);
  return found;
}

bool XvfbSession::waitForNoWindowOfClass(const std::string& className, std::chrono::milliseconds timeout) {
  // Settling afterwards lets the program release a closed pop-up's pointer grab before the next
  // click.
  return waitFor([&] { return !windowOfClass(className); }, timeout) && settle();
}

bool XvfbSession::waitForRest(std::chrono::milliseconds timeout) {
  if (program_ <= 0) return false;
  bool ended = false;
  const bool atRest = waitFor(
      [&] {
        for (const auto& e : uiMap())
          if (e.kind == "state" && e.name == "atRest") return true;
        // A program that has ended stops the wait early, and ended then makes the result false.
        return ended = processEnded(program_);
      },
      timeout);
  return atRest && !ended && settle();
}

bool XvfbSession::settle(std::chrono::milliseconds timeout) {
  if (program_ <= 0) return false;
  const auto dir = home_ / "run";
  // Each round writes a fresh token (syncCount_ grows by one) and must see it echoed as the first
  // map entry; two rounds must pass in a row.
  for (int round = 0; round < 2; ++round) {
    const std::string token = std::to_string(++syncCount_);
    {
      std::ofstream f(dir / "ui-map-sync.tmp", std::ios::trunc);
      f << token << "\n";
    }
    std::error_code ec;
    // The rename makes the token file appear whole, so the program never reads half a token.
    std::filesystem::rename(dir / "ui-map-sync.tmp", dir / "ui-map-sync", ec);
    if (ec) return false;
    // A program that has ended answers no more: no need to wait out the timeout.
    bool ended = false;
    const bool echoed = waitFor(
        [&] {
          auto map = uiMap();
          if (!map.empty() && map.front().kind == "sync" && map.front().name == token) return true;
          return ended = processEnded(program_);
        },
        timeout);
    if (!echoed || ended) return false;
  }
  return true;
}

bool XvfbSession::viewable(unsigned long window) const {
  if (window == 0) return false;
  auto info = capture({"xwininfo", "-display", display_, "-id", std::to_string(window)}, {}, 10s);
  // xwininfo reports a window that is mapped and visible as IsViewable.
  return info && info->find("IsViewable") != std::string::npos;
}

std::optional<ScreenRect> XvfbSession::statusItem() const {
  auto e = waitForEntry("widget", "statusItem", 5s);
  if (!e) return std::nullopt;
  return e->frame;
}

bool XvfbSession::openPanel() {
  auto item = statusItem();
  if (!item) return false;
  // The click is repeated until hasEntry finds a window named Nimbrevaxon.
  return clickUntil(item->centerX(), item->centerY(), [&] { return hasEntry("window", "Nimbrevaxon"); });
}

bool XvfbSession::pointAtProgramWindow(int x, int y) {
  std::string lastWhere;
  const bool there = pollUntil(
      [&] {
        std::vector<std::string> argv{"xdotool"};
        // The pointer is moved only when it is elsewhere, and its location is asked for in the
        // same xdotool call. Each try runs a tool, which is why pollUntil waits 25 ms between
        // tries.
        if (!pointerAt(x, y)) argv.insert(argv.end(), {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        argv.insert(argv.end(), {"getmouselocation", "--shell"});
        auto where = capture(argv, xenv());
        if (!where) return false;
        lastWhere = *where;
        const auto under = shellValue(*where, "WINDOW");
        if (!under || shellValue(*where, "X") != static_cast<unsigned long>(x) ||
            shellValue(*where, "Y") != static_cast<unsigned long>(y))
          return false;
        // The pointer counts as there only when X puts it at exactly x,y over a window that the
        // map lists with a frame containing the point.
        for (auto& e : uiMap())
          if (e.kind == "window" && e.window == *under && e.frame.contains(x, y)) return true;
        return false;
      },
      20s);
  if (!there) {
    // What X found against where the program believes its windows are: a failed click says why.
    for (char& c : lastWhere)
      if (c == '\n') c = ' ';
    std::string windows;
    for (auto& e : uiMap())
      if (e.kind == "window")
        windows += " " + std::to_string(e.window) + "@" + std::to_string(e.frame.x) + "," + std::to_string(e.frame.y) +
                   "+" + std::to_string(e.frame.w) + "x" + std::to_string(e.frame.h);
    std::fprintf(stderr, "xvfb driver: no window of the program under the pointer at %d,%d (X: %s; program:%s)\n", x, y,
                 lastWhere.empty() ? "no answer" : lastWhere.c_str(), windows.c_str());
  }
  return there;
}

bool XvfbSession::pointerAt(int x, int y) const {
  auto here = capture({"xdotool", "getmouselocation", "--shell"}, xenv());
  return here && shellValue(*here, "X") == static_cast<unsigned long>(x) &&
         shellValue(*here, "Y") == static_cast<unsigned long>(y);
}

bool XvfbSession::moveTo(int x, int y) {
  // No move is made when the pointer is already there.
  if (pointerAt(x, y)) return true;
  return capture({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, xenv()).has_value();
}

bool XvfbSession::click(int x, int y, int button) {
  if (!pointAtProgramWindow(x, y)) return false;
  if (!capture({"xdotool", "click", std::to_string(button)}, xenv())) {
    std::fprintf(stderr, "xvfb driver: xdotool could not click at %d,%d\n", x, y);
    return false;
  }
  // Settling lets the program handle the click before the caller's next step.
  if (settle()) return true;
  std::fprintf(stderr, "xvfb driver: the program did not settle after the click at %d,%d\n", x, y);
  return false;
}

bool XvfbSession::clickUntil(int x, int y, const std::function<bool()>& effect, int button, int attempts,
                             std::chrono::milliseconds effectTimeout) {
  for (int i = 0; i < attempts; ++i) {
    // A click that cannot be made ends all attempts; only a click without effect is retried.
    if (!click(x, y, button)) return false;
    if (waitFor(effect, effectTimeout)) return true;
    std::fprintf(stderr, "xvfb driver: click at %d,%d showed no effect (attempt %d of %d)\n", x, y, i + 1, attempts);
  }
  return false;
}

bool XvfbSession::clickEntry(const std::string& kind, const std::string& name, const std::function<bool()>& effect,
                             int button, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    // Looked up afresh each time: a lost click may have been lost because the frame moved.
    auto e = waitForEntry(kind, name);
    // Gone after a click: the click took, and its effect came after the wait (a loaded machine).
    if (!e) {
      // Before the first click, a missing entry is a failure whatever effect says.
      if (i > 0 && effect()) return true;
      std::fprintf(stderr, "xvfb driver: %s %s is not on screen (before attempt %d of %d)\n", kind.c_str(), name.c_str(),
                   i + 1, attempts);
      return false;
    }
    if (!click(e->frame.centerX(), e->frame.centerY(), button)) return false;
    if (waitFor(effect, 5s)) return true;
    std::fprintf(stderr, "xvfb driver: click on %s %s showed no effect (attempt %d of %d)\n", kind.c_str(),
                 name.c_str(), i + 1, attempts);
  }
  return false;
}

bool XvfbSession::drag(int x0, int y0, int x1, int y1, int button) {
  if (!pointAtProgramWindow(x0, y0)) return false;
  std::vector<std::string> argv{"xdotool", "mousedown", std::to_string(button)};
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    // Eight points with integer division: from x 0 to 5 the steps are 0, 1, 1, 2, 3, 3, 4, 5, and
    // the last is always the target.
    argv.insert(argv.end(), {"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * i / kSteps),
                             std::to_string(y0 + (y1 - y0) * i / kSteps)});
  }
  argv.insert(argv.end(), {"mouseup", std::to_string(button)});
  // Press, moves and release go in one xdotool call.
  if (!capture(argv, xenv())) return false;
  return settle();
}

bool XvfbSession::dragUntil(int x0, int y0, int x1, int y1, const std::function<bool()>& effect, int button,
                            int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (!drag(x0, y0, x1, y1, button)) return false;
    if (waitFor(effect, 5s)) return true;
    std::fprintf(stderr, "xvfb driver: drag from %d,%d showed no effect (attempt %d of %d)\n", x0, y0, i + 1,
                 attempts);
  }
  return false;
}

bool XvfbSession::key(const std::string& keysyms) {
  return capture({"xdotool", "key", keysyms}, xenv()).has_value() && settle();
}

bool XvfbSession::type(const std::string& text) {
  // --delay 20 puts 20 ms between typed characters.
  return capture({"xdotool", "type", "--delay", "20", text}, xenv()).has_value() && settle();
}

bool XvfbSession::programEnded(int* status) {
  if (program_ <= 0) return true;
  int raw = 0;
  // WNOHANG checks without waiting; a match reaps the program and clears program_.
  if (::waitpid(program_, &raw, WNOHANG) != program_) return false;
  program_ = -1;
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

std::optional<std::filesystem::path> XvfbSession::grabScreen(const std::filesystem::path& png,
                                                              const std::vector<UiEntry>& mustShow) {
  // A window id of 0 is never viewable, so such an entry fails the grab after 20 s.
  for (auto& e : mustShow)
    if (!pollUntil([&] { return viewable(e.window); }, 20s)) return std::nullopt;
  if (!settle()) return std::nullopt;
  const auto dir = home_ / "grabs";
  std::filesystem::create_directories(dir);
  // A running number keeps each grab's own copy under home/grabs distinct.
  const auto own = dir / (std::to_string(++grabCount_) + "-" + png.filename().string());
  const std::string size = std::to_string(width_) + " " + std::to_string(height_);
  bool grabbed = false;
  for (int attempt = 0; attempt < 3 && !grabbed; ++attempt) {
    std::filesystem::remove(own);
    // A grab counts only when identify reports the session's width and height; up to three tries
    // are made.
    grabbed = capture({"import", "-display", display_, "-window", "root", own.string()}, {}, 30s) &&
              capture({"identify", "-format", "%w %h", own.string()}, {}, 30s) == size;
  }
  if (!grabbed) return std::nullopt;
  // Published under its name by a rename, so that a reader never sees half a picture.
  std::filesystem::create_directories(png.parent_path());
  const auto tmp = png.parent_path() / (png.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  std::error_code ec;
  std::filesystem::copy_file(own, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(tmp, png, ec);
  if (ec) return std::nullopt;
  // The numbered copy in the home is returned, not png.
  return own;
}

}  // namespace nv::test
