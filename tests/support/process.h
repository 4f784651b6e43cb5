#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nv::test {

// This process's environment with env laid over it, as "NAME=value" strings.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env);

// Starts argv[0] with the given arguments (no shell) and extra environment; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
// The same, its standard error written to the file at stderrPath.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& stderrPath);

// Waits for the process to end, up to timeout; its exit status as waitpid gives it, or nullopt.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout);

// Runs a command to its end (killed after timeout); returns its exit code, or -1.
int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Polls condition until it holds or timeout passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A process has ended once it is gone or only a zombie (whoever reaps orphans may be slow to).
bool processEnded(pid_t pid);

// True once the process blocks SIGTERM, which the program does from its first instruction on (a
// SIGTERM from then on takes its quit path).
bool blocksQuitSignal(pid_t pid, int signal = SIGTERM);

}  // namespace nv::test
