#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>

#include "platform/home/home.h"

extern char** environ;

namespace nv::platform::process {

namespace {

// Written before other threads start, read by spawns afterwards.
std::vector<std::string>& ownVariables() {
  static std::vector<std::string> names;
  return names;
}

bool isSystemPath(const std::string& p) {
  static const char* const kPrograms[] = {"/bin/zsh", "/usr/bin/shortcuts", "/usr/bin/osascript", "/usr/bin/pmset"};
  for (const char* program : kPrograms)
    if (p == program) return true;
  return p.rfind("/System/", 0) == 0;
}

void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
};

// stdinFd / stdoutFd / stderrFd: -1 for the null device.
std::optional<pid_t> spawn(const std::filesystem::path& path, const std::vector<std::string>& arguments, int stdoutFd,
                           int stderrFd, int stdinFd = -1) {
  auto real = resolve(path);
  if (!isExecutableFile(real)) return std::nullopt;
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderrFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Only the three standard descriptors reach the child, whatever else is open here and
  // however it was opened.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts in its own process group, so that signals meant for us do not reach it,
  // with no signal blocked (our quit path blocks the quit signals for its descriptor) and every
  // signal at its default action.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = -1;
  auto env = childEnvironment();
  int rc = ::posix_spawn(&pid, real.c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return pid;
}

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
  double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86'400.0) : 0.0;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Waits until fd is readable or the deadline passes; false at the deadline.
bool pollUntil(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the caller's read see the error
  }
}

// Reads fd to its end or until the deadline; true when the end was reached.
bool readToEnd(int fd, Clock::time_point deadline, std::string& out) {
  char buf[4096];
  for (;;) {
    if (!pollUntil(fd, deadline)) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return true;
    }
  }
}

// Reaps the child, waiting no later than the deadline; false when it was still running then.
bool reapBefore(pid_t pid, Clock::time_point deadline) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = pidfd < 0 || pollUntil(pidfd, deadline);
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

void setForThisProcessOnly(const char* name, const char* value) {
  ::setenv(name, value, 1);
  if (std::find(ownVariables().begin(), ownVariables().end(), name) == ownVariables().end())
    ownVariables().emplace_back(name);
}

std::vector<char*> childEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool own = std::any_of(ownVariables().begin(), ownVariables().end(), [&](const std::string& name) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (!own) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

std::filesystem::path resolve(const std::filesystem::path& path) {
  auto p = path.string();
  if (!isSystemPath(p)) return path;
  return home() / "Root" / p.substr(1);
}

bool isExecutableFile(const std::filesystem::path& path) {
  auto real = resolve(path);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(real.c_str(), X_OK) == 0;
}

bool launchDetached(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  auto pid = spawn(path, arguments, -1, -1);
  if (!pid) return false;
  reapInBackground(*pid);
  return true;
}

std::optional<std::string> runCollectingOutput(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                                               double timeoutSeconds) {
  Pipe p;
  if (!p.open()) return std::nullopt;
  auto pid = spawn(path, arguments, p.fd[1], p.fd[1]);
  if (!pid) return std::nullopt;
  p.closeEnd(1);
  std::string out;
  // Past the time-out the command runs on by itself (it is the user's); only our wait ends.
  readToEnd(p.fd[0], deadlineAfter(timeoutSeconds), out);
  reapInBackground(*pid);
  return out;
}

std::optional<std::string> runReadingOutput(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                                            double timeoutSeconds) {
  Pipe p;
  if (!p.open()) return std::nullopt;
  auto pid = spawn(path, arguments, p.fd[1], -1);
  if (!pid) return std::nullopt;
  p.closeEnd(1);
  std::string out;
  auto deadline = deadlineAfter(timeoutSeconds);
  if (readToEnd(p.fd[0], deadline, out) && reapBefore(*pid, deadline)) return out;
  // A tool that hangs is ended with its whole group; what it printed does not count.
  ::kill(-*pid, SIGKILL);
  reapInBackground(*pid);
  return std::nullopt;
}

std::optional<Connected> startConnected(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  auto pid = spawn(path, arguments, ends[1], STDERR_FILENO, ends[1]);
  ::close(ends[1]);
  if (!pid) {
    ::close(ends[0]);
    return std::nullopt;
  }
  return Connected{*pid, ends[0]};
}

void endConnected(Connected& child) {
  if (child.fd >= 0) ::close(child.fd);
  child.fd = -1;
  if (child.pid > 0) {
    // It has nothing to finish; one that is starved of a core is not waited for.
    ::kill(child.pid, SIGKILL);
    reapInBackground(child.pid);
  }
  child.pid = -1;
}

}  // namespace nv::platform::process
