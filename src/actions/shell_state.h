#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <optional>

#include "platform/accessibility/ax.h"
#include "platform/inputsources/input_sources.h"
#include "platform/workspace/running_application.h"

namespace nv::actions {

// The running applications by process identifier, kept by the workspace observers; turns a
// window owner's pid into an application. Main thread only. Its version moves on at each change
// (any use of operator[] counts as one) and is never the same for two different lists, so that
// what is derived from an entry can be kept while it is the same.
class RunningApps {
 public:
  using Map = std::unordered_map<std::int32_t, platform::workspace::RunningApplication>;
  RunningApps() : version_(nextVersion()) {}
  // A copy (or the list moved into another) is another list: it has a version of its own, and
  // where entries were found is not carried over.
  RunningApps(const RunningApps& o) : map_(o.map_), version_(nextVersion()) {}
  // The list moved from is left empty.
  RunningApps(RunningApps&& o) noexcept : map_(std::move(o.map_)), version_(nextVersion()) { o.cleared(); }
  RunningApps& operator=(const RunningApps& o) {
    if (this != &o) {
      map_ = o.map_;
      version_ = nextVersion();
    }
    return *this;
  }
  RunningApps& operator=(RunningApps&& o) noexcept {
    if (this != &o) {
      map_ = std::move(o.map_);
      version_ = nextVersion();
      o.cleared();
    }
    return *this;
  }

  Map::const_iterator find(std::int32_t pid) const { return map_.find(pid); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  std::size_t count(std::int32_t pid) const { return map_.count(pid); }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  std::uint64_t version() const { return version_; }
  // The entry under pid, or null. Where a few pids were found is kept while the list is the same:
  // an activation, which each notch on another application's window brings, asks for its pid, and
  // hashing one divides.
  const platform::workspace::RunningApplication* entryOf(std::int32_t pid) const;

  platform::workspace::RunningApplication& operator[](std::int32_t pid) {
    version_ = nextVersion();
    return map_[pid];
  }
  void erase(std::int32_t pid) {
    version_ = nextVersion();
    map_.erase(pid);
  }
  void clear() {
    version_ = nextVersion();
    map_.clear();
  }

 private:
  static std::uint64_t nextVersion();
  void cleared() {
    map_.clear();
    version_ = nextVersion();
  }
  Map map_;
  std::uint64_t version_;
  struct Found {
    std::uint64_t version = 0;  // 0: empty (no list has it)
    std::int32_t pid = 0;
    const platform::workspace::RunningApplication* entry = nullptr;
  };
  mutable std::array<Found, 8> found_{};  // by the pid's last bits
};
inline RunningApps& runningAppsByPid();

// The application under the pointer (or the one last activated): its identifier, pid (-1 or 0:
// none), the window under the pointer, the key of the per-application entry that applies
// ("" for the global entry), the key whose scroll options apply, and the pid of the running
// application the pointer's pid resolved to (-1: none; the raise activates it). appElement is the
// accessibility element of the application whose window under the pointer was last found.
struct CurApp {
  std::string appId;
  std::int32_t pid = -1;
  std::uint32_t windowId = 0;
  std::optional<platform::ax::Element> appElement;
  std::string appKey;
  std::string sclKey;
  std::int32_t runningPid = -1;
};
inline CurApp& curApp();

// The selectable keyboard input sources and the index of the selected one (-1: not listed).
std::vector<platform::inputsources::InputSource>& inputSources();
std::int64_t& currentInputSourceIndex();

namespace detail {
struct ShellState {
  RunningApps running;
  CurApp cur;
  std::vector<platform::inputsources::InputSource> sources;
  std::int64_t currentSource = -1;
};
// Built on first use and never freed (input may still arrive during exit). Made out of line so
// that the accessors below, asked several times at each wheel notch, stay in line.
ShellState* newShellState();
inline ShellState& shellState() {
  static ShellState* const s = newShellState();
  return *s;
}
}  // namespace detail

inline RunningApps& runningAppsByPid() { return detail::shellState().running; }
inline CurApp& curApp() { return detail::shellState().cur; }

// Back to the values at start (tests, each in its own platform home).
void resetShellState();

}  // namespace nv::actions
