#include "app/quit_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/runloop/main_loop.h"

namespace nv::app {

namespace {
sigset_t quitSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal or the end of the session: the same orderly quit, not a death with input
  // held and the pointer acceleration not given back.
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

void blockQuitSignals() {
  sigset_t set = quitSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void installQuitSignals(std::function<void()> onQuit) {
  blockQuitSignals();
  sigset_t set = quitSet();
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return;
  platform::mainLoop().addFdSource(fd, [fd, onQuit = std::move(onQuit)] {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == sizeof info) {
    }
    onQuit();
  });
}

}  // namespace nv::app
