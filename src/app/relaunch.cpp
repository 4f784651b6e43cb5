#include "app/relaunch.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "app/app_delegate.h"
#include "platform/bundle/bundle.h"
#include "platform/process/child_process.h"

namespace nv::app {

namespace {

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void sleepThenExec(const timespec& delay, char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The program ignores broken pipes; the new copy starts as any other.
  ::signal(SIGPIPE, SIG_DFL);
  if (::close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  timespec left = delay;
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

bool launchDetachedAfter(const std::vector<std::string>& argv, double delaySeconds) {
  struct stat st {};
  if (argv.empty() || ::stat(argv[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(argv[0].c_str(), X_OK) != 0)
    return false;
  // Everything the child needs is made before fork.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  // The new copy gets the environment this one was given, and sets its own variables itself.
  auto envp = platform::process::childEnvironment();
  double d = std::isfinite(delaySeconds) && delaySeconds > 0 ? std::min(delaySeconds, 3600.0) : 0.0;
  timespec delay{static_cast<time_t>(d), static_cast<long>((d - std::floor(d)) * 1e9)};

  // Two forks: the middle process ends at once, so the program is no child of ours and nobody
  // has to reap it.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) sleepThenExec(delay, cargs.data(), envp.data());
    ::_exit(grandchild > 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
std::optional<std::filesystem::path>& relaunchProgram() {
  static std::optional<std::filesystem::path> path;
  return path;
}
}  // namespace

void setRelaunchProgramPath(std::optional<std::filesystem::path> path) { relaunchProgram() = std::move(path); }

std::vector<std::string> relaunchArguments() {
  return {relaunchProgram().value_or(platform::bundle::executablePath()).string()};
}

void relaunchApp() {
  if (!launchDetachedAfter(relaunchArguments(), kRelaunchDelay)) {
    std::fprintf(stderr, "nimbrevaxon: could not start a new copy of %s; not quitting\n",
                 relaunchArguments().front().c_str());
    return;
  }
  quitApplication();
}

}  // namespace nv::app
