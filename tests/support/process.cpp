/*
 * Starts and watches child processes for tests. spawn builds each child's environment by laying
 * extra variables over this process's own. waitExit and run poll waitpid through waitFor, and
 * processEnded and blocksQuitSignal read a pid's state from /proc.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace nv::test {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    // Entries without '=' are dropped; the map sorts the result by name and lets env replace
    // inherited values.
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) all[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  return spawn(argv, env, std::string());
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& stderrPath) {
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The pointers given to posix_spawn point into envStrings and argCopy, so both must stay alive
  // until the call returns.
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the executable.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<int> status;
  waitFor(
      [&] {
        int s = 0;
        // WNOHANG makes each poll return at once; a match also reaps the child.
        if (::waitpid(pid, &s, WNOHANG) == pid) {
          status = s;
          return true;
        }
        return false;
      },
      timeout);
  return status;
}

int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  auto s = waitExit(pid, timeout);
  // On timeout the child is killed and reaped, so it leaves no zombie behind.
  if (!s) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(*s) ? WEXITSTATUS(*s) : -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is checked at least once, even with a zero timeout.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling interval, not a wait for an outcome
  }
}

bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  // The state letter follows the last ')' and a space, because the command name may hold either;
  // an unreadable stat means the process is gone.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool blocksQuitSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // SigBlk is a hex mask with bit n-1 for signal n, so SIGTERM (15) is bit 14.
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

}  // namespace nv::test
