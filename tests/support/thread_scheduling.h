#pragma once
// The threads of a process as the system schedules them, read from /proc/PID/task.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nv::test {

struct ThreadScheduling {
  pid_t tid = 0;
  std::string name;  // comm
  int policy = -1;   // SCHED_OTHER, SCHED_BATCH, SCHED_IDLE...
  int niceness = 0;
};

// Every thread of pid (empty when it is gone).
std::vector<ThreadScheduling> threadsOf(pid_t pid);

}  // namespace nv::test
