// A second copy of the program for the instance-registry tests: registers itself under the
// platform home of its environment, says so on stdout, and quits cleanly on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "platform/workspace/instance_registry.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  nv::platform::workspace::InstanceRegistration registration;
  if (!registration.registered()) return 2;
  std::printf("registered\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
