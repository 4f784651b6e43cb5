/*
 * Answers pid queries from the workspace's State first and from the real process table otherwise.
 * declared() copies, under the State's mutex, what the EventTaps entries and the simulated
 * applications say of a pid. A pid known to either is answered from that record alone, even when
 * the record holds nothing, and only unknown pids read /proc.
 */
#include "platform/workspace/process_info.h"

#include <fstream>
#include <system_error>

#include "platform/workspace/workspace_state.h"

namespace nv::platform::workspace {

namespace {

struct Declared {
  bool known = false;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> name;
};

// What the machine description says about pid; known is false for pids it does not declare.
Declared declared(std::int32_t pid) {
  Declared d;
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  if (auto it = s->tapProcesses.find(pid); it != s->tapProcesses.end()) {
    d.known = true;
    d.path = it->second.path;
    d.name = it->second.name;
  }
  if (s->simulatedPids.count(pid)) {
    d.known = true;
    // A tap's path wins; a simulated application's executablePath fills it only when no tap gave
    // one.
    for (const auto& a : s->simulated)
      if (a.processIdentifier == pid && !d.path) d.path = a.executablePath;
  }
  return d;
}

}  // namespace

std::optional<std::filesystem::path> processExecutablePath(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto d = declared(pid);
  if (d.known) return d.path;
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<std::string> processName(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto d = declared(pid);
  if (d.known) {
    if (d.name && !d.name->empty()) return d.name;
    // Falls back to the path's last component: /opt/x/tool gives tool.
    if (d.path && !d.path->filename().empty()) return d.path->filename().string();
    return std::nullopt;
  }
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

}  // namespace nv::platform::workspace
