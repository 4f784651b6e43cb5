/*
 * Starts daemons on demand for named services and stops them. startServiceOnDemand holds a
 * cross-process file lock and returns at once if something already accepts on the service socket.
 * Otherwise, when daemons are approved, it binds the socket for the first registered daemon
 * offering the service, spawns that daemon with the socket as descriptor 3 and its number in
 * NV_LAUNCHD_LISTEN_FD, and records the pid in a file. The daemon claims the socket with
 * takeListenSocket. stopDaemon and runningDaemonPid trust the pid file only when /proc shows that
 * pid still runs the daemon's program.
 */
#include "platform/daemon/launchd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/home/home.h"
#include "platform/xpc/xpc.h"

extern char** environ;

namespace nv::platform::launchd {
namespace {

// The spawner sets this variable and takeListenSocket reads and removes it; both must agree with
// kDaemonListenFd.
constexpr const char* kListenFdVariable = "NV_LAUNCHD_LISTEN_FD";
constexpr int kDaemonListenFd = 3;

// Serialises starts and stops of daemons across processes and threads.
class LaunchLock {
 public:
  // flock blocks until other holders release the lock, and closing the descriptor in the
  // destructor releases it; if the open fails, the work runs without the lock.
  LaunchLock() {
    fd_ = ::open((homeSubdir("run") / "launchd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~LaunchLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

std::filesystem::path pidFile(const std::string& label) { return homeSubdir("run") / (label + ".pid"); }

// connect succeeds only while some process listens, so a leftover socket file with no listener
// gives false, as does a path too long for sun_path including its NUL.
bool hasListener(const std::string& machService) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = xpc::serviceSocketPath(machService).native();
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// An empty path sends the stream to /dev/null; otherwise the file is appended to, and created with
// mode 0600 if needed.
int openOutput(const std::string& path) {
  if (path.empty()) return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Waits for a daemon this process started, so that it leaves no zombie behind when it ends.
void reapWhenEnded(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts the program in a session of its own with the listening socket as descriptor 3. A spawn,
// not a fork: the caller may be a large program with many threads, and copying its address space
// to run another program costs time in proportion to its size. Returns the daemon's pid, or -1.
pid_t spawnDaemon(const daemon::DaemonDefinition& def, int listenFd) {
  std::vector<std::string> args = def.programArguments;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  const std::string prefix = std::string(kListenFdVariable) + "=";
  // Any inherited listen variable is dropped, so the child sees exactly one, naming descriptor 3.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + std::to_string(kDaemonListenFd));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Everything the child takes its descriptors from sits above the standard descriptors and 3.
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = openOutput(def.standardOutPath);
  int err = openOutput(def.standardErrorPath);
  // Each source is moved to 10 or above, so the dup2 actions onto 0 to 3 cannot overwrite a source
  // before it is used; e.g. a listenFd of 1 would otherwise be replaced by stdout before being
  // copied to 3.
  int fds[4] = {fcntl(in, F_DUPFD_CLOEXEC, 10), fcntl(out, F_DUPFD_CLOEXEC, 10),
                fcntl(err, F_DUPFD_CLOEXEC, 10), fcntl(listenFd, F_DUPFD_CLOEXEC, 10)};
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  // An original that failed to open is -1, its fcntl then fails too, and the spawn is skipped.
  const bool ready = fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0 && fds[3] >= 0;

  pid_t daemonPid = -1;
  if (ready) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the targets, so 0 to 3 survive the exec, while every descriptor
    // from 4 up is closed in the child.
    for (int i = 0; i < 4; ++i) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // No signal blocked (the quit path blocks the quit signals) and every one at its default.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // POSIX_SPAWN_SETSID puts the daemon in a new session, away from the caller's terminal and
    // process group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so the first argument must be a path to the program.
    if (::posix_spawn(&pid, args.front().c_str(), &actions, &attr, argv.data(), envp.data()) == 0 && pid > 0) {
      daemonPid = pid;
      reapWhenEnded(pid);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  return daemonPid;
}

// Guards against pid reuse: a recorded pid that now runs some other executable is treated as not
// ours.
bool runsProgram(pid_t pid, const std::string& program) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  auto want = std::filesystem::weakly_canonical(program, ec);
  return !ec && exe == want;
}

std::optional<pid_t> readPid(const std::string& label) {
  std::ifstream in(pidFile(label));
  long pid = 0;
  // A missing file, non-numeric text, zero or a negative number all give nullopt.
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

bool startServiceOnDemand(const std::string& machService) {
  LaunchLock lock;
  // A listener started by another process also counts; the lock keeps two callers from both
  // spawning.
  if (hasListener(machService)) return true;
  if (!daemon::daemonsApproved()) return false;
  for (const auto& [name, def] : daemon::registeredDaemons()) {
    auto it = def.machServices.find(machService);
    // Services that a definition maps to false are skipped.
    if (it == def.machServices.end() || !it->second) continue;
    int fd = xpc::bindServiceSocket(machService);
    if (fd < 0) return false;
    pid_t pid = spawnDaemon(def, fd);
    ::close(fd);
    if (pid <= 0) {
      ::unlink(xpc::serviceSocketPath(machService).c_str());
      return false;
    }
    std::ofstream(pidFile(def.label), std::ios::trunc) << pid << "\n";
    return true;
  }
  // No approved, registered daemon offers the service.
  return false;
}

void stopDaemon(const daemon::DaemonDefinition& def) {
  LaunchLock lock;
  // The socket files go first, so a later hasListener fails and the next start spawns a fresh
  // daemon while the old one may still be ending.
  for (const auto& [service, on] : def.machServices) ::unlink(xpc::serviceSocketPath(service).c_str());
  // Only SIGTERM is sent, and stopDaemon does not wait for the daemon to exit.
  if (auto pid = readPid(def.label); pid && !def.programArguments.empty() && runsProgram(*pid, def.programArguments.front()))
    ::kill(*pid, SIGTERM);
  std::error_code ec;
  std::filesystem::remove(pidFile(def.label), ec);
}

int takeListenSocket() {
  // The variable is unset before the value is checked, so even a rejected value is not passed on
  // to children.
  const char* v = std::getenv(kListenFdVariable);
  if (!v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  ::unsetenv(kListenFdVariable);
  if (!end || *end || fd < 0 || fd > 1024) return -1;
  // The descriptor must be a socket in the listening state; close-on-exec is then set, so programs
  // the daemon runs do not inherit it.
  int accepting = 0;
  socklen_t len = sizeof accepting;
  struct stat st{};
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting)
    return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

// Same check as stopDaemon: a stale pid file, or one naming another program, gives nullopt.
std::optional<pid_t> runningDaemonPid(const daemon::DaemonDefinition& def) {
  auto pid = readPid(def.label);
  if (!pid || def.programArguments.empty() || !runsProgram(*pid, def.programArguments.front())) return std::nullopt;
  return pid;
}

}  // namespace nv::platform::launchd
