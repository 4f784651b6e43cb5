#include "support/thread_scheduling.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nv::test {

std::vector<ThreadScheduling> threadsOf(pid_t pid) {
  std::vector<ThreadScheduling> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    ThreadScheduling t;
    t.tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, t.name);
    std::ifstream in(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold spaces and parentheses: the fields start after the last ')'. Then the
    // state (field 3) is the first; niceness is field 19, the policy field 41.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream fields(stat.substr(close + 2));
    const std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() <= 38) continue;
    t.niceness = std::atoi(f[16].c_str());
    t.policy = std::atoi(f[38].c_str());
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace nv::test
