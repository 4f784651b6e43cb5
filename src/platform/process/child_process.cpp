#include "platform/process/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/home/home.h"

extern char** environ;

namespace nv::platform::process {

namespace {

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

// stdoutFd / stderrFd: -1 for the null device.
std::optional<pid_t> spawn(const std::filesystem::path& path, const std::vector<std::string>& arguments, int stdoutFd,
                           int stderrFd) {
  auto real = resolve(path);
  if (!isExecutableFile(real)) return std::nullopt;
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderrFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts in its own process group, so that signals meant for us do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, real.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return pid;
}

std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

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

std::optional<std::string> runCollectingOutput(const std::filesystem::path& path,
                                               const std::vector<std::string>& arguments) {
  Pipe p;
  if (!p.open()) return std::nullopt;
  auto pid = spawn(path, arguments, p.fd[1], p.fd[1]);
  if (!pid) return std::nullopt;
  p.closeEnd(1);
  auto out = readToEnd(p.fd[0]);
  reapInBackground(*pid);
  return out;
}

std::optional<std::string> runReadingOutput(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  Pipe p;
  if (!p.open()) return std::nullopt;
  auto pid = spawn(path, arguments, p.fd[1], -1);
  if (!pid) return std::nullopt;
  p.closeEnd(1);
  auto out = readToEnd(p.fd[0]);
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

}  // namespace nv::platform::process
